// Which graphics screen to show: what the user asked for in LSQFIT_GRAPHICS,
// and the picture a terminal's answers allow. Pure rules, for the chooser.
#pragma once

#include <string>

#include "codec/terminal_replies.hpp"

enum class PictureMode { none, sixel, kitty, iterm, symbols };

// What the user asked for in LSQFIT_GRAPHICS.
enum class GraphicsWish { automatic, window, none, sixel, kitty, iterm, symbols };
GraphicsWish graphics_wish(const char* value);
// The names LSQFIT_GRAPHICS takes, "window, sixel, ...", for messages.
std::string graphics_wish_names();

// The picture for a terminal that answered (or did not); iterm says whether
// the environment names iTerm2.
PictureMode choose_picture(const TerminalReplies& replies, bool iterm);
