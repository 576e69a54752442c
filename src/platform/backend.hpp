// What a backend (the real terminal and window, or the scripted one the tests
// use) provides to the shared text and graphics code. Exactly one backend is
// linked into a program.
#pragma once

#include <cstddef>

// Acts on a pending interrupt request (Ctrl-C / Ctrl-Break): discards the
// type-ahead, writes "^C", restores the terminal and ends the run with 255.
void backend_check_interrupt();

// While a call that may never return runs (a display that does not answer),
// an interrupt request ends the run from the signal handler at once.
void backend_interrupt_at_once(bool on);

void backend_clear();
// Writes code-page-866 bytes; must be async-signal-safe.
void backend_write(const unsigned char* bytes, std::size_t count);
// One character of the keyboard, blocking; presents the graphics screen first
// when it is shown and has changed.
unsigned char backend_read_key();
// Puts the terminal back as it was, for good: every way out calls it, and a
// stop after it suspends and resumes with the user's mode. Async-signal-safe,
// idempotent.
void backend_restore();

// The graphics screen: a window, or a picture on the terminal. open fills
// message with a line naming the cause and returns false when none can be
// shown; close leaves the text screen blank.
bool backend_graphics_open(char* message, std::size_t size);
void backend_graphics_close();
