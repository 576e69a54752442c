#include "codec/terminal_replies.hpp"

#include <cstring>
#include <vector>

// A terminal that does not know APC prints its payload: the cursor is saved
// before and the line cleared after, so that nothing of it stays.
const char kitty_query[] =
    "\x1b"
    "7"
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b"
    "8\x1b[J";
const char size_and_attributes_queries[] = "\x1b[16t\x1b[14t\x1b[c";

namespace {

constexpr unsigned char esc = 0x1B;

// The numeric parameters of a CSI sequence body ("?62;4" gives 62, 4).
std::vector<int> parameters(const std::string& body) {
    std::vector<int> out;
    int value = 0;
    bool any = false;
    for (char c : body) {
        if (c >= '0' && c <= '9') {
            if (value < 100000) value = value * 10 + (c - '0');
            any = true;
        } else if (c == ';') {
            out.push_back(any ? value : 0);
            value = 0;
            any = false;
        }
    }
    if (any) out.push_back(value);
    return out;
}

}  // namespace

void ReplyParser::feed(unsigned char byte, std::string& typed) {
    switch (state_) {
        case State::ground:
            if (byte == esc) {
                pending_.assign(1, static_cast<char>(byte));
                state_ = State::escape;
            } else {
                typed.push_back(static_cast<char>(byte));
            }
            return;
        case State::escape:
            if (byte == esc) {  // the first was a lone Escape
                typed.push_back(static_cast<char>(esc));
                return;
            }
            pending_.push_back(static_cast<char>(byte));
            if (byte == '[') {
                state_ = State::csi;
            } else if (byte == '_') {
                state_ = State::apc;
            } else {
                typed += pending_;  // Alt with a key, SS3
                pending_.clear();
                state_ = State::ground;
            }
            return;
        case State::csi:
            pending_.push_back(static_cast<char>(byte));
            if (byte >= 0x40 && byte <= 0x7E)
                finish_csi(typed);
            else if (byte < 0x20 || pending_.size() > 64)
                flush(typed);
            return;
        case State::apc:
            if (byte == esc) {
                state_ = State::apc_escape;
            } else if (byte == 0x07) {
                finish_apc();
            } else if (pending_.size() < 512) {
                pending_.push_back(static_cast<char>(byte));
            }
            return;
        case State::apc_escape:
            if (byte == '\\') {
                finish_apc();
            } else {
                state_ = State::apc;
            }
            return;
    }
}

void ReplyParser::flush(std::string& typed) {
    if (state_ == State::csi || state_ == State::escape) typed += pending_;
    pending_.clear();
    state_ = State::ground;
}

void ReplyParser::finish_csi(std::string& typed) {
    // pending_ is ESC [ body final.
    const char final = pending_.back();
    const std::string body = pending_.substr(2, pending_.size() - 3);
    const std::vector<int> p = parameters(body);
    if (final == 'c' && !body.empty() && body[0] == '?') {
        replies_.answered = true;
        for (std::size_t i = 1; i < p.size(); ++i)
            if (p[i] == 4) replies_.sixel = true;
    } else if (final == 't' && p.size() == 3 && p[0] == 6) {
        replies_.cell_height = p[1];
        replies_.cell_width = p[2];
    } else if (final == 't' && p.size() == 3 && p[0] == 4) {
        replies_.text_height = p[1];
        replies_.text_width = p[2];
    } else {
        typed += pending_;  // a key: an arrow, a function key
    }
    pending_.clear();
    state_ = State::ground;
}

void ReplyParser::finish_apc() {
    // pending_ is ESC _ then the payload; the kitty reply is "Gi=31;OK".
    const std::string payload = pending_.substr(2);
    if (payload.rfind("Gi=31", 0) == 0) {
        const auto semicolon = payload.find(';');
        if (semicolon != std::string::npos && payload.compare(semicolon + 1, 2, "OK") == 0)
            replies_.kitty = true;
    }
    pending_.clear();
    state_ = State::ground;
}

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
