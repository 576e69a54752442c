#include "screens/choice.hpp"

#include <cstring>

GraphicsWish graphics_wish(const char* value) {
    static const struct {
        const char* name;
        GraphicsWish wish;
    } names[] = {{"window", GraphicsWish::window}, {"none", GraphicsWish::none},
                 {"sixel", GraphicsWish::sixel},   {"kitty", GraphicsWish::kitty},
                 {"iterm", GraphicsWish::iterm},   {"symbols", GraphicsWish::symbols}};
    if (value)
        for (const auto& n : names)
            if (std::strcmp(value, n.name) == 0) return n.wish;
    return GraphicsWish::automatic;
}

PictureMode choose_picture(const TerminalReplies& replies, bool iterm) {
    if (!replies.answered) return PictureMode::none;
    if (replies.kitty) return PictureMode::kitty;
    if (replies.sixel) return PictureMode::sixel;
    if (iterm) return PictureMode::iterm;
    return PictureMode::symbols;
}
