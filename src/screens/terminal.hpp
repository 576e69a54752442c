// The Linux terminal as the program's text screen and keyboard.
#pragma once

#include <cstddef>

#include "codec/terminal_replies.hpp"

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, before
// anything else can take their numbers: a closed input is then an ended one.
// Comes first of all.
void claim_standard_descriptors();

// Ends the run with status 1 when standard output was closed. Otherwise puts
// the terminal into the program's mode (no line editing, no echo) and installs the signal handling
// that restores it on every way out.
void terminal_start();

// What the picture on the terminal needs of the tty, which this file owns.
bool terminal_output_is_tty();
// Sends the queries (kitty's too with kitty) and takes the answers off the
// input for at most timeout_ms; keys typed meanwhile stay for the keyboard.
// Nothing is asked unless input and output are both the terminal.
TerminalReplies terminal_ask(int timeout_ms, bool kitty);
struct TerminalSize {
    int columns, rows;  // 0 when unknown
    int width, height;  // the text area's pixels, 0 when unknown
};
TerminalSize terminal_size();
// The alternate screen, cursor hidden, for the picture; every way out leaves
// it, the picture gone. kitty: images are deleted on the way out too.
void terminal_enter_picture_screen(bool kitty);
void terminal_leave_picture_screen();
// Writes a picture; gives up (false) when an interrupt request comes while
// the terminal is not reading.
bool terminal_write_picture(const char* data, std::size_t count);
