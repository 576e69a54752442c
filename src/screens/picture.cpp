// The picture on the terminal. libchafa is loaded when graphics start, like
// SDL, so that the text stages run where it is missing and start-up stays
// fast. The framebuffer goes to chafa as RGBA: scaled here by whole pixels
// for the pixel protocols, so that an image at twice the size is the
// framebuffer exactly; chafa itself reduces it to symbols.

#include "screens/picture.hpp"

#include <chafa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/framebuffer.hpp"
#include "screens/dynamic_library.hpp"
#include "screens/tty.hpp"

extern char** environ;

namespace {

#define CHAFA_FUNCTIONS(X)                   \
    X(chafa_canvas_config_new)               \
    X(chafa_canvas_config_unref)             \
    X(chafa_canvas_config_set_geometry)      \
    X(chafa_canvas_config_set_cell_geometry) \
    X(chafa_canvas_config_set_canvas_mode)   \
    X(chafa_canvas_config_set_pixel_mode)    \
    X(chafa_canvas_config_set_dither_mode)   \
    X(chafa_canvas_config_set_symbol_map)    \
    X(chafa_symbol_map_new)                  \
    X(chafa_symbol_map_unref)                \
    X(chafa_symbol_map_add_by_tags)          \
    X(chafa_canvas_new)                      \
    X(chafa_canvas_unref)                    \
    X(chafa_canvas_draw_all_pixels)          \
    X(chafa_canvas_print)                    \
    X(chafa_term_db_get_default)             \
    X(chafa_term_db_detect)                  \
    X(chafa_term_info_have_seq)              \
    X(chafa_term_info_supplement)            \
    X(chafa_term_info_unref)                 \
    X(g_string_free)

LAZY_LIBRARY(ChafaLibrary, CHAFA_FUNCTIONS, "libchafa.so.0", "libchafa") chafa;

constexpr int default_cell_width = 8, default_cell_height = 16;

struct PictureState {
    bool active = false;
    PictureMode mode = PictureMode::none;
    ChafaTermInfo* info = nullptr;
    ChafaCanvasMode colours = CHAFA_CANVAS_MODE_TRUECOLOR;
    int reply_cell_width = 0, reply_cell_height = 0;  // what the terminal said
    int text_width = 0, text_height = 0;
    PictureLayout shown{};  // the layout last drawn
    std::vector<unsigned char> rgba;
} pic;

// The sequences of a protocol the user's terminal entry lacks (a terminal
// that answered for sixel under an unfamiliar TERM) come from chafa's entry
// of a terminal known to speak it.
void supplement(const char* variable) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "%s", variable);
    char* env[] = {entry, nullptr};
    ChafaTermInfo* known = chafa.chafa_term_db_detect(chafa.chafa_term_db_get_default(), env);
    chafa.chafa_term_info_supplement(pic.info, known);
    chafa.chafa_term_info_unref(known);
}

void cell_size(const TerminalSize& t, int& width, int& height) {
    width = default_cell_width;
    height = default_cell_height;
    if (t.columns > 0 && t.rows > 0 && t.width > 0 && t.height > 0) {
        width = t.width / t.columns;
        height = t.height / t.rows;
    } else if (pic.reply_cell_width > 0 && pic.reply_cell_height > 0) {
        width = pic.reply_cell_width;
        height = pic.reply_cell_height;
    } else if (t.columns > 0 && t.rows > 0 && pic.text_width > 0 && pic.text_height > 0) {
        width = pic.text_width / t.columns;
        height = pic.text_height / t.rows;
    }
    if (width <= 0 || height <= 0) {
        width = default_cell_width;
        height = default_cell_height;
    }
}

PictureLayout current_layout() {
    TerminalSize t = terminal_size();
    int cw, ch;
    cell_size(t, cw, ch);
    return picture_layout(t.columns > 0 ? t.columns : 80, t.rows > 0 ? t.rows : 24, cw, ch,
                          pic.mode != PictureMode::symbols);
}

ChafaPixelMode pixel_mode() {
    switch (pic.mode) {
        case PictureMode::sixel:
            return CHAFA_PIXEL_MODE_SIXELS;
        case PictureMode::kitty:
            return CHAFA_PIXEL_MODE_KITTY;
        case PictureMode::iterm:
            return CHAFA_PIXEL_MODE_ITERM2;
        default:
            return CHAFA_PIXEL_MODE_SYMBOLS;
    }
}

void put_rgb(unsigned char* out, std::uint8_t index) {
    const std::uint32_t rgb = palette_rgb[index & 15];
    out[0] = static_cast<unsigned char>(rgb >> 16);
    out[1] = static_cast<unsigned char>(rgb >> 8);
    out[2] = static_cast<unsigned char>(rgb);
    out[3] = 255;
}

// For symbols each cell shows two half cells, upper and lower, each coloured
// by its part of the framebuffer: any colour other than black there, the one
// rarest in the whole picture first. Averaged, lines one pixel wide would fade
// into the black around them, and the small marks under the long lines. Each
// half goes to chafa as a block of its glyph cell (8 x 8 pixels), so that
// with the half blocks every half shows its colour exactly.
constexpr int glyph_size = 8;

void fill_symbols_rgba(const PictureLayout& l, int& width, int& height) {
    const Framebuffer& fb = graph_framebuffer();
    const int half_columns = l.width / l.cell_width;  // the halves the picture covers
    const int half_rows = l.height * 2 / l.cell_height;
    width = l.columns * glyph_size;
    height = l.rows * glyph_size;
    pic.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    for (std::size_t i = 3; i < pic.rgba.size(); i += 4) pic.rgba[i] = 255;
    long total[16] = {};
    for (const auto& row : fb.pixel)
        for (std::uint8_t p : row) ++total[p & 15];
    for (int y = 0; y < half_rows && y < l.rows * 2; ++y)
        for (int x = 0; x < half_columns && x < l.columns; ++x) {
            const int x0 = x * screen_width / half_columns;
            const int x1 = (x + 1) * screen_width / half_columns;
            const int y0 = y * screen_height / half_rows;
            const int y1 = (y + 1) * screen_height / half_rows;
            std::uint8_t best = colour::black;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const std::uint8_t c = fb.pixel[sy][sx] & 15;
                    if (c != colour::black && (best == colour::black || total[c] < total[best]))
                        best = c;
                }
            for (int py = 0; py < glyph_size / 2; ++py) {
                const std::size_t row = static_cast<std::size_t>(y * glyph_size / 2 + py) * width;
                for (int px = 0; px < glyph_size; ++px)
                    put_rgb(&pic.rgba[(row + x * glyph_size + px) * 4], best);
            }
        }
}

// For the pixel protocols the framebuffer is scaled to the picture and padded
// with black to the whole canvas.
// A sixel image is a whole number of six-pixel bands: chafa makes the canvas
// that high, and the picture at most that high, so that chafa need not
// resample it.
void fill_pixels_rgba(const PictureLayout& l, int& width, int& height) {
    const Framebuffer& fb = graph_framebuffer();
    width = l.columns * l.cell_width;
    height = l.rows * l.cell_height;
    if (pic.mode == PictureMode::sixel) height -= height % 6;
    const int picture_height = std::min(l.height, height);
    pic.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    std::vector<int> source_x(static_cast<std::size_t>(l.width));
    for (int x = 0; x < l.width; ++x) source_x[x] = x * screen_width / l.width;
    for (int y = 0; y < height; ++y) {
        unsigned char* out = &pic.rgba[static_cast<std::size_t>(y) * width * 4];
        if (y >= picture_height) {
            for (int x = 0; x < width; ++x) out[4 * x + 3] = 255;
            continue;
        }
        const std::uint8_t* row = fb.pixel[y * screen_height / picture_height];
        for (int x = 0; x < width; ++x, out += 4)
            put_rgb(out, x < l.width ? row[source_x[x]] : colour::black);
    }
}

void draw(const PictureLayout& l, bool clear) {
    ChafaCanvasConfig* config = chafa.chafa_canvas_config_new();
    chafa.chafa_canvas_config_set_geometry(config, l.columns, l.rows);
    chafa.chafa_canvas_config_set_cell_geometry(config, l.cell_width, l.cell_height);
    chafa.chafa_canvas_config_set_pixel_mode(config, pixel_mode());
    chafa.chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    // Sixel: the fixed 256-colour palette holds the 16 colours closely; the
    // palette chafa would compute from samples of the image loses the thin
    // lines' colours.
    if (pic.mode == PictureMode::sixel)
        chafa.chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_256);
    ChafaSymbolMap* symbols = nullptr;
    if (pic.mode == PictureMode::symbols) {
        chafa.chafa_canvas_config_set_canvas_mode(config, pic.colours);
        symbols = chafa.chafa_symbol_map_new();
        chafa.chafa_symbol_map_add_by_tags(
            symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                  CHAFA_SYMBOL_TAG_VHALF));
        chafa.chafa_canvas_config_set_symbol_map(config, symbols);
    }
    int width, height;
    if (pic.mode == PictureMode::symbols) {
        fill_symbols_rgba(l, width, height);
    } else {
        fill_pixels_rgba(l, width, height);
    }
    ChafaCanvas* canvas = chafa.chafa_canvas_new(config);
    chafa.chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pic.rgba.data(),
                                       width, height, width * 4);
    GString* text = chafa.chafa_canvas_print(canvas, pic.info);
    std::string out;
    out.reserve(text->len + 32);
    if (clear) {
        if (pic.mode == PictureMode::kitty) out += kitty_delete_images;
        out += "\x1b[0m\x1b[2J";
    }
    out += "\x1b[H";
    out.append(text->str, text->len);
    out += "\x1b[0m";
    chafa.g_string_free(text, TRUE);
    chafa.chafa_canvas_unref(canvas);
    if (symbols) chafa.chafa_symbol_map_unref(symbols);
    chafa.chafa_canvas_config_unref(config);
    terminal_write_picture(out.data(), out.size());
}

}  // namespace

PictureLayout picture_layout(int columns, int rows, int cell_width, int cell_height, bool pixels) {
    const int usable_rows = std::max(1, pixels ? rows - 1 : rows);
    const int available_width = std::max(1, columns) * cell_width;
    const int available_height = usable_rows * cell_height;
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

bool picture_open(PictureMode mode, const TerminalReplies& replies, char* message,
                  std::size_t size) {
    if (pic.active) picture_close();
    if (!chafa.load(message, size)) return false;
    pic.mode = mode;
    pic.reply_cell_width = replies.cell_width;
    pic.reply_cell_height = replies.cell_height;
    pic.text_width = replies.text_width;
    pic.text_height = replies.text_height;
    if (!pic.info) {
        pic.info = chafa.chafa_term_db_detect(chafa.chafa_term_db_get_default(), environ);
        if (mode == PictureMode::sixel) supplement("TERM=mlterm");
        if (mode == PictureMode::kitty) supplement("TERM=xterm-kitty");
        if (mode == PictureMode::iterm) supplement("TERM_PROGRAM=iTerm.app");
    }
    // The symbols' colours: as many as the terminal's entry in chafa's
    // database (which reads TERM and COLORTERM) says it shows.
    pic.colours = chafa.chafa_term_info_have_seq(pic.info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)
                      ? CHAFA_CANVAS_MODE_TRUECOLOR
                  : chafa.chafa_term_info_have_seq(pic.info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)
                      ? CHAFA_CANVAS_MODE_INDEXED_256
                      : CHAFA_CANVAS_MODE_INDEXED_16;
    terminal_enter_picture_screen(mode == PictureMode::kitty);
    pic.active = true;
    pic.shown = PictureLayout{};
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
    pic.rgba.clear();
    pic.rgba.shrink_to_fit();
}

bool picture_active() { return pic.active; }

void picture_present(bool redraw) {
    if (!pic.active) return;
    const bool changed = graph_take_changed();
    if (!changed && !redraw) return;
    terminal_enter_picture_screen(pic.mode == PictureMode::kitty);  // again after a resume
    const PictureLayout l = current_layout();
    const bool moved = l.columns != pic.shown.columns || l.rows != pic.shown.rows ||
                       l.width != pic.shown.width || l.height != pic.shown.height;
    draw(l, redraw || moved);
    pic.shown = l;
}
