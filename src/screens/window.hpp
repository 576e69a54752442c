// The SDL window that shows the graphics screen; the chooser waits on it and
// on the terminal's input together.
#pragma once

#include <cstddef>

// Opens the window; false with the cause in message when no display can be
// opened.
bool window_open(char* message, std::size_t size);
void window_close();
bool window_active();

// Loads SDL and starts its video ahead of window_open, which then has only the
// window to make: nothing is shown, and a failure is kept for window_open to
// report. key_waiting is asked between the steps; once it says yes, the rest
// is left to window_open. False when window_open is known to fail.
bool window_prepare(bool (*key_waiting)());

enum class WindowWake {
    keys,      // characters from the window were stored
    terminal,  // the terminal's input, the wake pipe or the screen needs a look
};

// Presents the framebuffer if it changed, then blocks until the window gives
// a key (its characters go to chars, *count of them), one of the first two
// file descriptors becomes readable or the third reports an error. A negative
// descriptor is not watched.
// Closing the window or Ctrl-C / Ctrl-Break in it is an interrupt request,
// reported through on_interrupt.
WindowWake window_wait(int terminal_fd, int wake_fd, int screen_fd, unsigned char* chars,
                       int* count, void (*on_interrupt)());
