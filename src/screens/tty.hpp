// The terminal as the other screens see it: the picture draws on it, the
// window and the chooser wait on its input beside their own. The terminal
// (terminal.cpp) owns the tty and knows none of them.
#pragma once

#include <cstddef>

#include "codec/keys.hpp"
#include "codec/terminal_replies.hpp"

// For the picture.
bool terminal_output_is_tty();
// Sends the queries (kitty's too with kitty) and takes the answers off the
// input for at most timeout_ms; keys typed meanwhile stay for the keyboard.
// Nothing is asked unless input and output are both the terminal.
TerminalReplies terminal_ask(int timeout_ms, bool kitty);
// How long a terminal is given to answer.
inline constexpr int terminal_answer_timeout_ms = 100;
struct TerminalSize {
    int columns, rows;  // 0 when unknown
    int width, height;  // the text area's pixels, 0 when unknown
};
TerminalSize terminal_size();
// The alternate screen, cursor hidden, for the picture; every way out leaves
// it, the picture gone. kitty: images are deleted on the way out too. True
// when the screen is entered anew, nothing of an earlier picture on it.
bool terminal_enter_picture_screen(bool kitty);
void terminal_leave_picture_screen();
// kitty's command that deletes every image it shows.
inline constexpr char kitty_delete_images[] = "\x1b_Ga=d,d=A\x1b\\";
// Writes a picture; gives up (false) when an interrupt request comes while
// the terminal is not reading.
bool terminal_write_picture(const char* data, std::size_t count);
// After a resize, or on resuming, the terminal calls redraw from its key wait;
// null while no picture is shown.
void terminal_on_redraw(void (*redraw)());

// For the one key wait over every screen.
struct TerminalWatch {
    int input;   // the keys
    int wake;    // readable when a signal wants a look
    int screen;  // the standard output to watch for errors, or -1
};
TerminalWatch terminal_watch();
// The input has ended: no key will ever come.
bool terminal_input_ended();
// A key can be had from the terminal without waiting (or its input has ended).
bool terminal_key_waiting();
// After a wake-up: acts on an interrupt, and tells whether a key byte waits.
bool terminal_ready();
// An interrupt request from another screen (Ctrl-C in the window, or closing
// it): acted on at once.
void terminal_interrupt();
// The next key from the terminal, blocking; count 0 when the input has ended.
Key terminal_read_key();
