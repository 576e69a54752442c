// Text screen and keyboard. Text is code-page-866 bytes; CR returns to column
// 1, LF moves down a line, BS moves left without erasing, BEL sounds the bell
// and every other byte is shown as its glyph. An output statement is built
// with screen_put and reaches the screen in one piece at screen_flush.
#pragma once

#include <string_view>

void screen_clear();                     // blank screen, cursor top-left
void screen_put(std::string_view text);  // add to the pending statement
void screen_flush();                     // end of an output statement
unsigned char wait_key();                // block for one character and consume it

// Writes whatever statement is pending; safe in a signal handler.
void screen_flush_for_stop();
