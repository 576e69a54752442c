// Text from outside the program (an argument, a path, an environment
// variable, a library's message) as a message may show it: on one line, and
// with nothing in it that a terminal would take for a control. A control
// character is shown as its escape (\e, \a, \n, \r, \t, \b, \f, \v, \xHH for
// the other C0 ones and DEL, \uHHHH for the C1 ones and for the characters
// that break a line or turn the text's direction), a byte that is no UTF-8 as
// \xHH, and a backslash as \\; every other character stays as it is, so the
// result reads back through a shell's $'...'.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// At most limit bytes, cut between two characters or escapes.
std::string visible_text(std::string_view text, std::size_t limit = std::string::npos);

// The same in place, for a message in a buffer of size bytes.
void make_visible(char* message, std::size_t size);
