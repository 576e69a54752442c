// The run for a file (--batch): the terminal's mode untouched, no key waits,
// the graphics screen only its framebuffer, the text as UTF-8 with LF line
// ends and no escape sequence.
#pragma once

#include <cstddef>

// From here on the backend runs for a file. Before the unit starts, so that
// its own line is written the same way. Without show_text nothing of the
// text is written: standard output holds the plot alone.
void batch_start(bool show_text = true);
bool batch_active();
// Code-page-866 text onto standard output: CR dropped, LF kept, every other
// byte as its glyph. A reader gone ends the program as a filter ends.
// Async-signal-safe.
void batch_write(const unsigned char* bytes, std::size_t count);
// 0, or the errno of the write that failed; nothing is written after it.
int batch_write_error();
