/*
 * Stands in for the terminal behind the backend_ functions, with one shared state that tests set
 * up and inspect through the scripted namespace. Bytes given to backend_write are drawn into a
 * grid of cells by put and also kept raw, so a test can check either the screen or the stream.
 * Keys flow the other way, from set_keys through backend_read_key, which runs the wait hook first.
 * Call reset before anything else: until then the cells hold zero bytes, not blanks.
 */
#include "support/scripted.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/backend.hpp"

namespace {

struct State {
    char cells[scripted::rows][scripted::columns];
    int row = 0, column = 0;
    std::deque<int> keys;
    int waits = 0, clears = 0;
    bool interrupt_pending = false;
    bool echo = false;
    std::string written;
    bool display = true;
    std::string display_message;
    bool window = false;
    void (*wait_hook)() = nullptr;
    void (*interrupt_hook)() = nullptr;
} state;

void blank() {
    std::memset(state.cells, ' ', sizeof state.cells);
    state.row = state.column = 0;
}

// Keeps the column, so only a carriage return or a wrap goes back to column 0. On the last row the
// text scrolls instead: rows 1 to 24 (1920 bytes) move up one, with memmove because the ranges
// overlap.
void line_feed() {
    if (++state.row < scripted::rows) return;
    std::memmove(state.cells[0], state.cells[1], sizeof state.cells - scripted::columns);
    std::memset(state.cells[scripted::rows - 1], ' ', scripted::columns);
    state.row = scripted::rows - 1;
}

void put(unsigned char b) {
    switch (b) {
        case '\r':
            state.column = 0;
            break;
        case '\n':
            line_feed();
            break;
        case '\b':
            if (state.column > 0) --state.column;
            break;
        case '\a':
            break;
        default:
            state.cells[state.row][state.column] = static_cast<char>(b);
            // The wrap comes with the 80th character, not the 81st, so a full row followed by
            // "\r\n" leaves a blank row below it.
            if (++state.column == scripted::columns) {
                state.column = 0;
                line_feed();
            }
    }
}

}  // namespace

namespace scripted {

void reset() {
    blank();
    state.keys.clear();
    state.waits = state.clears = 0;
    state.interrupt_pending = false;
    state.echo = false;
    state.written.clear();
    state.display = true;
    state.display_message = "no display";
    state.window = false;
    state.wait_hook = nullptr;
    state.interrupt_hook = nullptr;
}

void set_keys(std::vector<int> keys) { state.keys.assign(keys.begin(), keys.end()); }
void echo_to_stderr(bool on) { state.echo = on; }
void set_wait_hook(void (*hook)()) { state.wait_hook = hook; }
void set_interrupt_hook(void (*hook)()) { state.interrupt_hook = hook; }
int waits() { return state.waits; }
int clears() { return state.clears; }
const std::string& written() { return state.written; }
int cursor_row() { return state.row; }
int cursor_column() { return state.column; }

std::string row(int r) {
    std::string s(state.cells[r], columns);
    // On a blank row the search gives npos, and npos + 1 is 0, so the whole string is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

void set_display(bool available, std::string message) {
    state.display = available;
    state.display_message = std::move(message);
}

bool window_shown() { return state.window; }

}  // namespace scripted

// Does not return once an interrupt is pending; _Exit skips destructors and atexit handlers, so
// the hook is the last chance to save anything.
void backend_check_interrupt() {
    if (!state.interrupt_pending) return;
    state.keys.clear();
    static const unsigned char caret_c[] = {'^', 'C', '\r', '\n'};
    backend_write(caret_c, sizeof caret_c);
    if (state.interrupt_hook) state.interrupt_hook();
    std::_Exit(255);
}

void backend_interrupt_at_once(bool) {}

void backend_clear() {
    ++state.clears;
    blank();
}

void backend_write(const unsigned char* bytes, std::size_t count) {
    if (state.echo) (void)!write(STDERR_FILENO, bytes, count);
    for (std::size_t i = 0; i < count; ++i) put(bytes[i]);
    state.written.append(reinterpret_cast<const char*>(bytes), count);
}

unsigned char backend_read_key() {
    // Counted before the hook runs, so the hook sees the first wait as number 1.
    ++state.waits;
    if (state.wait_hook) state.wait_hook();
    if (state.keys.empty()) return 0x1A;  // the script has ended: waits return at once
    int k = state.keys.front();
    state.keys.pop_front();
    // Tested while still an int: cast to unsigned char, -1 would become the ordinary key 255.
    if (k == scripted::interrupt) {
        state.interrupt_pending = true;
        backend_check_interrupt();
    }
    return static_cast<unsigned char>(k);
}

void backend_restore() {}

bool backend_graphics_open(char* message, std::size_t size) {
    if (!state.display) {
        std::strncpy(message, state.display_message.c_str(), size - 1);
        // strncpy adds no terminator when it cuts the message short; size must be at least 1.
        message[size - 1] = '\0';
        return false;
    }
    state.window = true;
    return true;
}

void backend_graphics_close() {
    state.window = false;
    backend_clear();
}
