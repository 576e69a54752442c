// The SDL window that shows the graphics screen, as the terminal backend's
// keyboard sees it.
#pragma once

#include <cstddef>

bool window_active();

enum class WindowWake {
    keys,      // characters from the window were stored
    terminal,  // the terminal's input or the wake pipe is ready
};

// Presents the framebuffer if it changed, then blocks until the window gives
// a key (its characters go to chars, *count of them) or one of the two file
// descriptors becomes readable. A negative descriptor is not watched.
// Closing the window or Ctrl-C / Ctrl-Break in it is an interrupt request,
// reported through on_interrupt.
WindowWake window_wait(int terminal_fd, int wake_fd, unsigned char* chars, int* count,
                       void (*on_interrupt)());
