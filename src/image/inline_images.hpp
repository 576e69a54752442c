// The picture as a PNG inside the terminal's own escape: kitty's graphics
// protocol or iTerm2's inline file. Both are the indexed PNG of the canvas in
// the palette's exact colours.
#pragma once

#include <string>

#include "image/scale.hpp"

// Appends data in base64.
void append_base64(std::string& out, const unsigned char* data, std::size_t size);

// The canvas as an indexed PNG, appended to out; false when it is beyond the
// encoder's range.
bool encode_png(const Framebuffer& fb, const Canvas& canvas, std::string& out);

// kitty: transmitted and shown at the cursor as image id, in chunks of 4096
// bytes of base64, with q=2 so that the terminal sends no answer (which would
// arrive as keys).
bool encode_kitty(const Framebuffer& fb, const Canvas& canvas, int id, std::string& out);

// iTerm2: shown at the cursor, stretched over columns x rows cells.
bool encode_iterm(const Framebuffer& fb, const Canvas& canvas, int columns, int rows,
                  std::string& out);
