// The text screen, the graphics screen and the keyboard of the page. The
// text screen is kept here as an 80 x 25 PC screen of code-page-866 cells;
// the page is given it as Unicode text, and the framebuffer as it is, only
// when the run stops for a key (nothing can be painted while it computes).
// Keys come from the page's queue; a wait with none queued suspends the run
// (Asyncify) until the page has one.

#include <emscripten.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/cp866.hpp"
#include "codec/keys.hpp"
#include "codec/utf8.hpp"
#include "platform/backend.hpp"
#include "platform/framebuffer.hpp"
#include "unit/unit.hpp"
#include "web/page.hpp"

namespace {

constexpr int columns = 80;
constexpr int rows = 25;

// What the page's key calls answer besides a character.
constexpr int no_key = -1;
constexpr int interrupted = -2;

struct Screen {
    unsigned char cells[rows][columns];
    int row = 0, column = 0;
    bool changed = true;
    bool bell = false;
} screen;

bool graphics_shown = false;
int waits = 0;           // key waits so far, the page's numbering of them
int graphics_waits = 0;  // of them, with the graphics screen shown
// For a file, as --batch writes it: every byte as UTF-8, CR left out; no
// wait, and the plot handed over as it is kept, once the curve is drawn.
bool batch = false;
std::string batch_text;

// The page's side, in web/runtime.js: the module's imports from "page". A wait
// for a key suspends the run there (Asyncify) until the page has one.
#define PAGE_IMPORT(name) extern "C" __attribute__((import_module("page"), import_name(#name)))
PAGE_IMPORT(start)
void page_start_js(const char32_t* glyphs, const std::uint32_t* palette, const char* scan_codes);
PAGE_IMPORT(show_text) void page_show_text(const char* utf8, int length, int bell);
PAGE_IMPORT(show_graphics) void page_show_graphics(int on);
PAGE_IMPORT(draw) void page_draw(const std::uint8_t* pixels, int count);
PAGE_IMPORT(take_key) int page_take_key();
PAGE_IMPORT(interrupted) int page_interrupted();
PAGE_IMPORT(discard_keys) void page_discard_keys();
PAGE_IMPORT(wait_key) int page_wait_key(int wait);
PAGE_IMPORT(text_length) int page_text_length(int which);
PAGE_IMPORT(text_copy) void page_text_copy(int which, char* out, int room);
PAGE_IMPORT(output) void page_output_js(const char* utf8, int length);
PAGE_IMPORT(describe)
void page_describe_js(int points, double least, double greatest, int degree, int given);
PAGE_IMPORT(keep) void page_keep_js(const std::uint8_t* pixels, int count);
#undef PAGE_IMPORT

void blank() {
    std::memset(screen.cells, ' ', sizeof screen.cells);
    screen.row = screen.column = 0;
    screen.changed = true;
}

void line_feed() {
    if (++screen.row < rows) return;
    std::memmove(screen.cells[0], screen.cells[1], sizeof screen.cells - columns);
    std::memset(screen.cells[rows - 1], ' ', columns);
    screen.row = rows - 1;
}

void put(unsigned char b) {
    switch (b) {
        case '\r':
            screen.column = 0;
            break;
        case '\n':
            line_feed();
            break;
        case '\b':
            if (screen.column > 0) --screen.column;
            break;
        case '\a':
            screen.bell = true;
            break;
        default:
            screen.cells[screen.row][screen.column] = b;
            if (++screen.column == columns) {
                screen.column = 0;
                line_feed();
            }
    }
}

// The rows as UTF-8, trailing blanks left out, one line feed between rows.
void present_text() {
    if (!screen.changed && !screen.bell) return;
    static char text[rows * (columns * 3 + 1)];
    std::size_t n = 0;
    for (int r = 0; r < rows; ++r) {
        int end = columns;
        while (end > 0 && screen.cells[r][end - 1] == ' ') --end;
        for (int c = 0; c < end; ++c) n += utf8_encode(cp866_glyph[screen.cells[r][c]], text + n);
        if (r + 1 < rows) text[n++] = '\n';
    }
    page_show_text(text, static_cast<int>(n), screen.bell ? 1 : 0);
    screen.changed = screen.bell = false;
}

void present() {
    if (graphics_shown && graph_take_changed())
        page_draw(&graph_framebuffer().pixel[0][0], screen_width * screen_height);
    present_text();
}

[[noreturn]] void act_on_interrupt() {
    page_discard_keys();
    static const unsigned char caret_c[] = {'^', 'C', '\r', '\n'};
    backend_write(caret_c, sizeof caret_c);
    backend_restore();
    _exit(255);
}

}  // namespace

void page_start() {
    // The keys the page sends as two characters, by their names in the
    // browser's key events. Not by snprintf: it is the first call of all of
    // printf's code, which the browser would compile before the first wait.
    static const struct {
        const char* name;
        int code;
    } twice[] = {
        {"ArrowUp", scan::up},       {"ArrowDown", scan::down},     {"ArrowLeft", scan::left},
        {"ArrowRight", scan::right}, {"Home", scan::home},          {"End", scan::end},
        {"PageUp", scan::page_up},   {"PageDown", scan::page_down}, {"Insert", scan::insert},
        {"Delete", scan::del},       {"ShiftTab", scan::shift_tab}, {"F11", scan::f11},
        {"F12", scan::f12}};
    std::string scan_codes;
    auto number = [&](int n) {
        char digits[12];
        scan_codes.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
    };
    for (const auto& key : twice) {
        scan_codes.append(scan_codes.empty() ? "" : " ").append(key.name).append(" ");
        number(key.code);
    }
    for (int f = 1; f <= 10; ++f) {
        scan_codes.append(" F");
        number(f);
        scan_codes.append(" ");
        number(scan::f1 + f - 1);
    }
    page_start_js(cp866_glyph, palette_rgb, scan_codes.c_str());
    blank();
}

// A trap of the WebAssembly machine (unreachable code, an access outside
// memory) ends the run as a fault does, once the page has caught it.
extern "C" EMSCRIPTEN_KEEPALIVE void page_fault_stop() {
    runtime_error_stop(fault::access_violation, nullptr);
}

void backend_check_interrupt() {
    if (page_interrupted()) act_on_interrupt();
}

// Nothing in the page blocks without coming back.
void backend_interrupt_at_once(bool) {}

void backend_clear() { blank(); }

namespace {

std::string page_text(int which) {
    std::string text(static_cast<std::size_t>(page_text_length(which)) + 1, '\0');
    page_text_copy(which, text.data(), static_cast<int>(text.size()));
    text.pop_back();
    return text;
}

}  // namespace

std::vector<std::string> page_arguments() {
    const std::string text = page_text(0);
    std::vector<std::string> words;
    if (text.empty()) return words;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        words.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return words;
        start = end + 1;
    }
}

std::string page_data() { return page_text(1); }

void page_for_a_file() { batch = true; }

void page_describe(int points, double least_x, double greatest_x, int degree, bool given) {
    page_describe_js(points, least_x, greatest_x, degree, given ? 1 : 0);
}

void page_output(const std::string& text) {
    page_output_js(text.data(), static_cast<int>(text.size()));
}

void backend_write(const unsigned char* bytes, std::size_t count) {
    if (batch) {
        for (std::size_t i = 0; i < count; ++i) {
            char utf8[4];
            if (bytes[i] == '\n')
                batch_text += '\n';
            else if (bytes[i] != '\r')
                batch_text.append(utf8, utf8_encode(cp866_glyph[bytes[i]], utf8));
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) put(bytes[i]);
    if (count > 0) screen.changed = true;
}

unsigned char backend_read_key() {
    ++waits;
    if (batch) {
        if (graphics_shown && ++graphics_waits == 2)
            page_keep_js(&graph_framebuffer().pixel[0][0], screen_width * screen_height);
        return ' ';
    }
    int key = page_take_key();
    if (key == no_key) {
        present();
        key = page_wait_key(waits);
    }
    if (key == interrupted) act_on_interrupt();
    return static_cast<unsigned char>(key);
}

// The text screen, as the run leaves it; the page is told the run's end by
// the exit that follows.
void backend_restore() {
    if (batch) {
        graphics_shown = false;
        if (!batch_text.empty()) page_output(batch_text);
        batch_text.clear();
        return;
    }
    if (graphics_shown) {
        graphics_shown = false;
        page_show_graphics(0);
    }
    present_text();
}

bool backend_graphics_open(char*, std::size_t) {
    graphics_shown = true;
    if (!batch) page_show_graphics(1);
    return true;
}

void backend_graphics_close() {
    graphics_shown = false;
    if (!batch) page_show_graphics(0);
    blank();
}
