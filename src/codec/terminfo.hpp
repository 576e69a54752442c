// What the user's terminal can do, from the terminfo entry its TERM names.
#pragma once

#include <cstddef>

// Writes the sequence that clears the screen and homes the cursor on the
// terminal `term` (the value of TERM, possibly null) to out and returns its
// length: the terminfo entry's clear capability; nothing for a terminal that
// has none, such as dumb; the ANSI sequence for a terminal terminfo does not
// know. fd is the terminal's output, for the entry's start-up checks.
std::size_t clear_sequence(const char* term, int fd, char* out, std::size_t room);
