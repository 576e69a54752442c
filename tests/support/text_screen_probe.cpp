#include "support/text_screen_probe.hpp"

#include <string>

#include "platform/text.hpp"

namespace {

int lines = 0;  // written so far

// A line of exactly this many cells, unlike every other: its number and
// length, then letters (code page 866's Cyrillic ones where asked, one byte a
// cell) up to the length.
std::string line(int length, bool cyrillic = false) {
    std::string s = "line " + std::to_string(++lines) + " of " + std::to_string(length) + ":";
    for (int i = 0; static_cast<int>(s.size()) < length; ++i)
        s += static_cast<char>(cyrillic ? 0x80 + i % 32 : 'a' + i % 26);
    s.resize(static_cast<std::size_t>(length));
    return s;
}

}  // namespace

void run_text_screen_probe() {
    screen_clear();
    // Wait 1, the screen not yet full: a line one short of the width, one as
    // wide (the cursor wraps, and the line break then leaves a blank row),
    // one over it, an empty one, lines of two rows and over, and one past
    // the width in code page 866.
    for (int length : {79, 80, 81, 0, 159, 160, 161, 1}) screen_put(line(length) + "\r\n");
    screen_put(line(100, true) + "\r\n");
    wait_key();
    // Wait 2: lines of growing length, one statement each, until the screen
    // has scrolled by many rows, wrapped ones among them.
    for (int i = 0; i < 24; ++i) {
        screen_put(line(10 + 7 * i) + "\r\n");
        screen_flush();
    }
    wait_key();
    // Wait 3: three whole rows with no line break, from the start of the last
    // row: the cursor's wrap at its last column scrolls the screen each time,
    // and the last row is left blank.
    screen_put(line(3 * 80));
    wait_key();
    // Wait 4: a backspace at the first column stays there, and a carriage
    // return goes back over what the row holds.
    screen_put("\b");
    screen_put(line(30));
    screen_put("\rover");
    wait_key();
}
