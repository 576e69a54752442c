/*
 * Maps the user's graphics word to a wish, and a terminal's answers to a picture mode. Both are
 * plain decisions without input or output.
 */
#include "screens/choice.hpp"

#include <cstring>

namespace {

// In the order the usage and the warning give them.
const struct {
    const char* name;
    GraphicsWish wish;
} wish_names[] = {{"window", GraphicsWish::window},   {"sixel", GraphicsWish::sixel},
                  {"kitty", GraphicsWish::kitty},     {"iterm", GraphicsWish::iterm},
                  {"symbols", GraphicsWish::symbols}, {"none", GraphicsWish::none}};

}  // namespace

// The match is exact, case included. No value and an unknown word both give automatic, so a caller
// that wants to warn has to tell them apart itself.
GraphicsWish graphics_wish(const char* value) {
    if (value)
        for (const auto& n : wish_names)
            if (std::strcmp(value, n.name) == 0) return n.wish;
    return GraphicsWish::automatic;
}

std::string graphics_wish_names() {
    std::string names;
    for (const auto& n : wish_names) {
        if (!names.empty()) names += ", ";
        names += n.name;
    }
    return names;
}

PictureMode choose_picture(const TerminalReplies& replies, bool iterm) {
    // The order is the preference. Without an answer even a named iTerm gets no picture; symbols
    // are the fallback for a terminal that answers but offers nothing better.
    if (!replies.answered) return PictureMode::none;
    if (replies.kitty) return PictureMode::kitty;
    if (replies.sixel) return PictureMode::sixel;
    if (iterm) return PictureMode::iterm;
    return PictureMode::symbols;
}
