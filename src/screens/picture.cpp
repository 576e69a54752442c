// The picture on the terminal. The framebuffer is encoded here by the
// encoders of the image layer: sixel and half blocks straight from its
// indices, kitty and iTerm2 as its indexed PNG. libchafa's database of
// terminals, loaded when graphics start like SDL, tells how many colours the
// half blocks may use.
//
// Whatever sizes the terminal reports, the picture stays within bounds: a
// cell or text area no screen has counts as unknown, and the picture is at
// most max_picture_width x max_picture_height.

#include "screens/picture.hpp"

#include <chafa.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/half_blocks.hpp"
#include "image/inline_images.hpp"
#include "image/png.hpp"
#include "image/sixel.hpp"
#include "platform/dynamic_library.hpp"
#include "platform/framebuffer.hpp"
#include "platform/memory.hpp"
#include "screens/tty.hpp"

extern char** environ;

namespace {

#define CHAFA_FUNCTIONS(X)       \
    X(chafa_term_db_get_default) \
    X(chafa_term_db_detect)      \
    X(chafa_term_info_have_seq)  \
    X(chafa_term_info_unref)

LAZY_LIBRARY(ChafaLibrary, CHAFA_FUNCTIONS, "libchafa.so.0", "libchafa") chafa;

constexpr int default_cell_width = 8, default_cell_height = 16;
// Beyond these no screen goes: a terminal that says more is not believed.
constexpr int max_cell_width = 256, max_cell_height = 512;
constexpr int max_text_area = 32768;
// The largest picture, whatever the terminal; sixel's is smaller, and a
// terminal that does not say how large a sixel image it takes gets xterm's
// default limit.
constexpr int max_picture_width = 4096, max_picture_height = 3072;
constexpr int max_sixel_width = 2048, max_sixel_height = 1536;
constexpr int default_sixel_limit = 1000;
// Symbols: the most cells drawn.
constexpr int max_symbol_columns = 400, max_symbol_rows = 160;

bool plausible_cell(int width, int height) {
    return width >= 2 && width <= max_cell_width && height >= 2 && height <= max_cell_height;
}

struct PictureState {
    bool active = false;
    PictureMode mode = PictureMode::none;
    ChafaTermInfo* info = nullptr;
    ColourDepth colours = ColourDepth::direct;        // of the half blocks
    int reply_cell_width = 0, reply_cell_height = 0;  // what the terminal said
    int text_width = 0, text_height = 0;
    int text_columns = 0, text_rows = 0;    // the cells the text area was measured at
    TerminalSize asked{};                   // the window the terminal was last asked at
    int sixel_width = 0, sixel_height = 0;  // the terminal's largest sixel image
    PictureLayout shown{};                  // the layout last drawn
    bool kitty_sent = false;                // kitty holds the image of the framebuffer
    PictureLayout kitty_layout{};           // at this layout
} pic;

bool plausible_area(const TerminalReplies& r, int columns, int rows) {
    return columns > 0 && rows > 0 && r.text_width > 0 && r.text_height > 0 &&
           r.text_width <= max_text_area && r.text_height <= max_text_area &&
           plausible_cell(r.text_width / columns, r.text_height / rows);
}

bool window_cells_known(const TerminalSize& t) {
    return t.columns > 0 && t.rows > 0 && t.width > 0 && t.height > 0 && t.width <= max_text_area &&
           t.height <= max_text_area && plausible_cell(t.width / t.columns, t.height / t.rows);
}

// The cell's size comes from the text area the terminal told in pixels.
bool cells_from_text_area(const TerminalSize& t) {
    return !window_cells_known(t) && !plausible_cell(pic.reply_cell_width, pic.reply_cell_height) &&
           pic.text_columns > 0;
}

// What the terminal told at the start may no longer hold: one that tells
// only its text area in pixels (VTE's) tells it for the cells it had then,
// and xterm and foot give their current window as the largest sixel image.
// So it is asked again after a resize, once for each size, and for sixel on
// a resume too, all in one wait of the usual bound; until it answers, what
// was known stays.
void ask_again(const TerminalSize& t, bool resumed) {
    const bool moved = t.columns != pic.asked.columns || t.rows != pic.asked.rows ||
                       t.width != pic.asked.width || t.height != pic.asked.height;
    const bool text_area_stale = cells_from_text_area(t) && t.columns > 0 && t.rows > 0 &&
                                 (t.columns != pic.text_columns || t.rows != pic.text_rows);
    const bool sixel = pic.mode == PictureMode::sixel;
    if (!(moved && (sixel || text_area_stale)) && !(resumed && sixel)) return;
    pic.asked = t;
    const TerminalReplies again = terminal_ask(terminal_answer_timeout_ms, false);
    if (again.sixel_width > 0 && again.sixel_height > 0) {
        pic.sixel_width = again.sixel_width;
        pic.sixel_height = again.sixel_height;
    }
    if (text_area_stale && plausible_area(again, t.columns, t.rows)) {
        pic.text_width = again.text_width;
        pic.text_height = again.text_height;
        pic.text_columns = t.columns;
        pic.text_rows = t.rows;
    }
}

// The first of the window's pixels, the terminal's answer and its text area
// that gives a cell some screen could have.
void cell_size(const TerminalSize& t, int& width, int& height) {
    width = default_cell_width;
    height = default_cell_height;
    if (window_cells_known(t)) {
        width = t.width / t.columns;
        height = t.height / t.rows;
    } else if (plausible_cell(pic.reply_cell_width, pic.reply_cell_height)) {
        width = pic.reply_cell_width;
        height = pic.reply_cell_height;
    } else if (pic.text_columns > 0) {
        width = pic.text_width / pic.text_columns;
        height = pic.text_height / pic.text_rows;
    }
}

// resumed: the picture's screen was entered again after a stop.
PictureLayout current_layout(bool resumed) {
    const TerminalSize t = terminal_size();
    ask_again(t, resumed);
    int cw, ch;
    cell_size(t, cw, ch);
    int max_width = max_picture_width, max_height = max_picture_height;
    if (pic.mode == PictureMode::sixel) {
        const bool told = pic.sixel_width > 0 && pic.sixel_height > 0;
        max_width = std::min(told ? pic.sixel_width : default_sixel_limit, max_sixel_width);
        max_height = std::min(told ? pic.sixel_height : default_sixel_limit, max_sixel_height);
    } else if (pic.mode == PictureMode::symbols) {
        max_width = std::min(max_width, max_symbol_columns * cw);
        max_height = std::min(max_height, max_symbol_rows * ch);
    }
    return picture_layout(t.columns > 0 ? t.columns : 80, t.rows > 0 ? t.rows : 24, cw, ch,
                          pic.mode != PictureMode::symbols, max_width, max_height);
}

// The canvas of the kitty and iTerm2 images: the picture, black around it.
Canvas image_canvas(const PictureLayout& l) {
    return Canvas{l.columns * l.cell_width, l.rows * l.cell_height, l.width, l.height};
}

// A sixel image is a whole number of six-pixel bands: the canvas is that high,
// and the picture at most that high.
Canvas sixel_canvas(const PictureLayout& l) {
    const int height = l.rows * l.cell_height;
    return Canvas{l.columns * l.cell_width, height - height % 6, l.width, l.height};
}

constexpr int kitty_image_id = 7031;
// kitty keeps an image sent: a redraw at the same layout places it again,
// its placements deleted first and its data kept (d=a, not d=A).
constexpr char kitty_delete_placements[] = "\x1b_Ga=d,d=a\x1b\\";
constexpr char kitty_place_again[] = "\x1b_Ga=p,i=7031,q=2\x1b\\";

void append_picture(std::string& out, const PictureLayout& l) {
    const Framebuffer& fb = graph_framebuffer();
    switch (pic.mode) {
        case PictureMode::kitty:
            encode_kitty(fb, image_canvas(l), kitty_image_id, out);
            break;
        case PictureMode::iterm:
            encode_iterm(fb, image_canvas(l), l.columns, l.rows, out);
            break;
        case PictureMode::sixel:
            encode_sixel(fb, sixel_canvas(l), out);
            break;
        default:
            // Each cell shows two halves of its glyph cell, upper and lower.
            encode_half_blocks(fb, l.columns, l.rows, l.width / l.cell_width,
                               l.height * 2 / l.cell_height, pic.colours, out);
            break;
    }
}

bool same_layout(const PictureLayout& a, const PictureLayout& b) {
    return a.columns == b.columns && a.rows == b.rows && a.width == b.width &&
           a.height == b.height && a.cell_width == b.cell_width && a.cell_height == b.cell_height;
}

void draw(const PictureLayout& l, bool clear) {
    const bool kitty = pic.mode == PictureMode::kitty;
    const bool place_again = kitty && pic.kitty_sent && same_layout(l, pic.kitty_layout);
    std::string out;
    if (clear) {
        if (kitty) out += place_again ? kitty_delete_placements : kitty_delete_images;
        out += "\x1b[0m\x1b[2J";
    }
    out += "\x1b[H";
    if (place_again) {
        out += kitty_place_again;
    } else {
        append_picture(out, l);
    }
    out += "\x1b[0m";
    // An image cut short by an interrupt is not kitty's to place again.
    pic.kitty_sent = terminal_write_picture(out.data(), out.size()) && kitty;
    pic.kitty_layout = l;
}

}  // namespace

PictureLayout picture_layout(int columns, int rows, int cell_width, int cell_height, bool pixels,
                             int max_width, int max_height) {
    // The cells within the limit; every product below is then within it.
    const int fit_columns = std::max(1, std::min(std::max(1, columns), max_width / cell_width));
    const int usable_rows = std::max(1, pixels ? rows - 1 : rows);
    const int fit_rows = std::max(1, std::min(usable_rows, max_height / cell_height));
    const int available_width = fit_columns * cell_width;
    const int available_height = fit_rows * cell_height;
    PictureLayout l{};
    l.cell_width = cell_width;
    l.cell_height = cell_height;
    if (available_width * 3 <= available_height * 4) {
        l.width = available_width;
        l.height = available_width * 3 / 4;
    } else {
        l.height = available_height;
        l.width = available_height * 4 / 3;
    }
    l.width = std::max(1, l.width);
    l.height = std::max(1, l.height);
    l.columns = (l.width + cell_width - 1) / cell_width;
    l.rows = (l.height + cell_height - 1) / cell_height;
    return l;
}

bool picture_load(PictureMode mode, char* message, std::size_t size) {
    if (!chafa.load(message, size)) return false;
    // kitty's and iTerm2's PNG: libpng opened now, not in the first draw;
    // where it cannot be, the image layer's own encoder writes them.
    if (mode == PictureMode::kitty || mode == PictureMode::iterm) png_prepare();
    return true;
}

bool picture_open(PictureMode mode, const TerminalReplies& replies, char* message,
                  std::size_t size) {
    if (pic.active) picture_close();
    if (!picture_load(mode, message, size)) return false;
    pic.mode = mode;
    pic.reply_cell_width = replies.cell_width;
    pic.reply_cell_height = replies.cell_height;
    pic.text_width = replies.text_width;
    pic.text_height = replies.text_height;
    const TerminalSize start = terminal_size();
    const bool area = plausible_area(replies, start.columns, start.rows);
    pic.text_columns = area ? start.columns : 0;
    pic.text_rows = area ? start.rows : 0;
    pic.asked = start;
    pic.sixel_width = replies.sixel_width;
    pic.sixel_height = replies.sixel_height;
    // Memory that runs out while the library finds the terminal's entry is
    // the opening's failure.
    sigjmp_buf no_memory;
    if (sigsetjmp(no_memory, 0)) {
        std::snprintf(message, size, "out of memory");
        return false;
    }
    out_of_memory_returns_to(&no_memory);
    if (!pic.info) {
        pic.info = chafa.chafa_term_db_detect(chafa.chafa_term_db_get_default(), environ);
    }
    // The symbols' colours: as many as the terminal's entry in chafa's
    // database (which reads TERM and COLORTERM) says it shows.
    pic.colours = chafa.chafa_term_info_have_seq(pic.info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)
                      ? ColourDepth::direct
                  : chafa.chafa_term_info_have_seq(pic.info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)
                      ? ColourDepth::indexed_256
                      : ColourDepth::indexed_16;
    out_of_memory_returns_to(nullptr);
    terminal_enter_picture_screen(mode == PictureMode::kitty);
    pic.active = true;
    pic.shown = PictureLayout{};
    pic.kitty_sent = false;
    return true;
}

void picture_prepare() {
    char missing[256];
    chafa.load(missing, sizeof missing);
}

void picture_close() {
    if (!pic.active) return;
    pic.active = false;
    terminal_leave_picture_screen();
}

bool picture_active() { return pic.active; }

void picture_present(bool redraw) {
    if (!pic.active) return;
    const bool changed = graph_take_changed();
    if (!changed && !redraw) return;
    // Entered again after a resume, the way out having deleted kitty's images.
    const bool resumed = terminal_enter_picture_screen(pic.mode == PictureMode::kitty);
    if (resumed || changed) pic.kitty_sent = false;
    const PictureLayout l = current_layout(resumed);
    const bool moved = l.columns != pic.shown.columns || l.rows != pic.shown.rows ||
                       l.width != pic.shown.width || l.height != pic.shown.height;
    draw(l, redraw || moved);
    pic.shown = l;
}
