// The graphics screen as a picture on the terminal: sixel, kitty graphics,
// iTerm2 inline images, or coloured half blocks. It fills as much of the
// terminal as it can at 4:3, on the alternate screen.
#pragma once

#include <cstddef>

#include "screens/choice.hpp"

// Loads what picture_open needs for mode (libchafa, and libpng where it is
// there for kitty's and iTerm2's images); false with the cause in message
// when it cannot.
bool picture_load(PictureMode mode, char* message, std::size_t size);
// Loads libchafa and shows the blank picture; false with the cause in
// message when it cannot. replies are what the terminal answered.
bool picture_open(PictureMode mode, const TerminalReplies& replies, char* message,
                  std::size_t size);
// Loads libchafa ahead of picture_open; silent, a failure is found again there.
void picture_prepare();
void picture_close();
bool picture_active();
// Draws the framebuffer if it changed, or always with redraw (the terminal
// was resized, or the program resumed).
void picture_present(bool redraw);

// The picture's place on the terminal, in cells and in pixels.
struct PictureLayout {
    int columns, rows;  // cells the canvas covers
    int width, height;  // the picture's pixels: 4:3, within the canvas
    int cell_width, cell_height;
};
// For a terminal of columns x rows cells of cell_width x cell_height pixels
// (each at least 1), the canvas within max_width x max_height pixels; pixel
// modes keep the last row free, so that the image never scrolls.
PictureLayout picture_layout(int columns, int rows, int cell_width, int cell_height, bool pixels,
                             int max_width, int max_height);
