// The picture on the terminal. libchafa is loaded when graphics start, like
// SDL, so that the text stages run where it is missing and start-up stays
// fast. The framebuffer goes to chafa as RGBA: scaled here by whole pixels
// for sixel, so that an image at twice the size is the framebuffer exactly;
// chafa itself reduces it to symbols. chafa sends kitty and iTerm2 images
// uncompressed, megabytes each: those two are encoded here, compressed with
// zlib (loaded the same way), row by row from the framebuffer.
//
// Whatever sizes the terminal reports, the picture stays within bounds: a
// cell or text area no screen has counts as unknown, and the picture is at
// most max_picture_width x max_picture_height.

#include "screens/picture.hpp"

#include <chafa.h>
#include <pthread.h>
#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dynamic_library.hpp"
#include "platform/framebuffer.hpp"
#include "platform/memory.hpp"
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

#define ZLIB_FUNCTIONS(X) \
    X(deflateInit_)       \
    X(deflate)            \
    X(deflateEnd)         \
    X(crc32)

LAZY_LIBRARY(ZlibLibrary, ZLIB_FUNCTIONS, "libz.so.1", "zlib") zlib;

constexpr int default_cell_width = 8, default_cell_height = 16;
// Beyond these no screen goes: a terminal that says more is not believed.
constexpr int max_cell_width = 256, max_cell_height = 512;
constexpr int max_text_area = 32768;
// The largest picture, whatever the terminal; sixel goes through chafa,
// which keeps copies of its own, so it is smaller, and a terminal that does
// not say how large a sixel image it takes gets xterm's default limit.
constexpr int max_picture_width = 4096, max_picture_height = 3072;
constexpr int max_sixel_width = 2048, max_sixel_height = 1536;
constexpr int default_sixel_limit = 1000;
// Symbols: chafa works on 8 x 8 pixels a cell.
constexpr int max_symbol_columns = 400, max_symbol_rows = 160;

bool plausible_cell(int width, int height) {
    return width >= 2 && width <= max_cell_width && height >= 2 && height <= max_cell_height;
}

struct PictureState {
    bool active = false;
    PictureMode mode = PictureMode::none;
    ChafaTermInfo* info = nullptr;
    ChafaCanvasMode colours = CHAFA_CANVAS_MODE_TRUECOLOR;
    int reply_cell_width = 0, reply_cell_height = 0;  // what the terminal said
    int text_width = 0, text_height = 0;
    int text_columns = 0, text_rows = 0;    // the cells the text area was measured at
    TerminalSize asked{};                   // the window the terminal was last asked at
    int sixel_width = 0, sixel_height = 0;  // the terminal's largest sixel image
    PictureLayout shown{};                  // the layout last drawn
    bool kitty_sent = false;                // kitty holds the image of the framebuffer
    PictureLayout kitty_layout{};           // at this layout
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

// Where a block of the framebuffer becomes one pixel, which of its colours
// shows: any colour over black, and among the plot's the one drawn later,
// the curve over the circles over the line. So no line one pixel wide breaks
// when the picture is smaller than the framebuffer.
int rank(std::uint8_t c) {
    switch (c) {
        case colour::black:
            return 0;
        case colour::yellow:
            return 2;
        case colour::light_green:
            return 3;
        case colour::light_red:
            return 4;
        default:
            return 1;
    }
}

// The framebuffer scaled to width x height, a row at a time: each pixel the
// one of highest rank in its block, which is a single pixel when enlarging.
class Scaler {
   public:
    Scaler(int width, int height) : width_(width), height_(height) {
        for (int c = 0; c < 16; ++c) rank_[c] = rank(static_cast<std::uint8_t>(c));
        x0_.resize(static_cast<std::size_t>(width));
        x1_.resize(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) {
            x0_[x] = static_cast<int>(std::int64_t{x} * screen_width / width);
            x1_[x] =
                std::max(x0_[x] + 1, static_cast<int>(std::int64_t{x + 1} * screen_width / width));
        }
    }

    // Row y into out, width colour indices.
    void row(int y, std::uint8_t* out) {
        const Framebuffer& fb = graph_framebuffer();
        const int y0 = static_cast<int>(std::int64_t{y} * screen_height / height_);
        const int y1 =
            std::max(y0 + 1, static_cast<int>(std::int64_t{y + 1} * screen_height / height_));
        const std::uint8_t* line = fb.pixel[y0];
        if (y1 > y0 + 1) {
            std::copy(line, line + screen_width, merged_);
            for (int sy = y0 + 1; sy < y1; ++sy)
                for (int sx = 0; sx < screen_width; ++sx)
                    merged_[sx] = pick(merged_[sx], fb.pixel[sy][sx]);
            line = merged_;
        }
        for (int x = 0; x < width_; ++x) {
            std::uint8_t best = line[x0_[x]] & 15;
            for (int sx = x0_[x] + 1; sx < x1_[x]; ++sx) best = pick(best, line[sx]);
            out[x] = best;
        }
    }

   private:
    std::uint8_t pick(std::uint8_t a, std::uint8_t b) const {
        b &= 15;
        return rank_[b] > rank_[a & 15] ? b : static_cast<std::uint8_t>(a & 15);
    }
    int width_, height_;
    int rank_[16];
    std::vector<int> x0_, x1_;
    std::uint8_t merged_[screen_width];
};

// For sixel the framebuffer is scaled to the picture and padded with black
// to the whole canvas. A sixel image is a whole number of six-pixel bands:
// chafa makes the canvas that high, and the picture at most that high, so
// that chafa need not resample it.
void fill_pixels_rgba(const PictureLayout& l, int& width, int& height) {
    width = l.columns * l.cell_width;
    height = l.rows * l.cell_height;
    height -= height % 6;
    const int picture_height = std::max(1, std::min(l.height, height));
    pic.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    Scaler scaler(l.width, picture_height);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width), colour::black);
    for (int y = 0; y < height; ++y) {
        unsigned char* out = &pic.rgba[static_cast<std::size_t>(y) * width * 4];
        if (y < picture_height) scaler.row(y, row.data());
        for (int x = 0; x < width; ++x, out += 4)
            put_rgb(out, y < picture_height ? row[x] : colour::black);
    }
}

// zlib's stream into a string, fed a piece at a time.
class Deflater {
   public:
    Deflater() {
        ok_ = zlib.deflateInit_(&stream_, Z_DEFAULT_COMPRESSION, ZLIB_VERSION,
                                static_cast<int>(sizeof stream_)) == Z_OK;
    }
    ~Deflater() {
        if (ok_) zlib.deflateEnd(&stream_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void add(const unsigned char* data, std::size_t count, bool last) {
        if (!ok_) return;
        stream_.next_in = const_cast<unsigned char*>(data);
        stream_.avail_in = static_cast<uInt>(count);
        unsigned char buffer[1 << 14];
        int result;
        do {
            stream_.next_out = buffer;
            stream_.avail_out = sizeof buffer;
            result = zlib.deflate(&stream_, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - stream_.avail_out);
        } while (stream_.avail_out == 0 || (last && result == Z_OK));
    }
    bool ok() const { return ok_; }
    std::string out;

   private:
    z_stream stream_{};
    bool ok_ = false;
};

void append_base64(std::string& out, const std::string& data) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    out.reserve(out.size() + (n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        for (int shift : {18, 12, 6, 0}) out.push_back(digits[(v >> shift) & 63]);
    }
    if (i < n) {
        const std::uint32_t v = (p[i] << 16) | (i + 1 < n ? p[i + 1] << 8 : 0);
        out.push_back(digits[(v >> 18) & 63]);
        out.push_back(digits[(v >> 12) & 63]);
        out.push_back(i + 1 < n ? digits[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
}

// The canvas of the kitty and iTerm2 images: the picture, black around it.
// Each row goes to the encoder as it is made: one row of memory, however
// large the picture.
template <typename EachRow>
void canvas_rows(const PictureLayout& l, EachRow each_row) {
    const int width = l.columns * l.cell_width, height = l.rows * l.cell_height;
    Scaler scaler(l.width, l.height);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width), colour::black);
    for (int y = 0; y < height; ++y) {
        if (y < l.height) {
            scaler.row(y, row.data());
        } else if (y == l.height) {
            std::fill(row.begin(), row.end(), colour::black);
        }
        each_row(row.data(), width, y + 1 == height);
    }
}

constexpr int kitty_image_id = 7031;
// kitty keeps an image sent: a redraw at the same layout places it again,
// its placements deleted first and its data kept (d=a, not d=A).
constexpr char kitty_delete_placements[] = "\x1b_Ga=d,d=a\x1b\\";
constexpr char kitty_place_again[] = "\x1b_Ga=p,i=7031,q=2\x1b\\";
constexpr std::size_t kitty_chunk = 4096;  // base64 bytes a chunk, at most

// kitty: RGB, zlib-compressed (o=z), in chunks; q=2 so that the terminal
// sends no answer, which would arrive as keys.
void append_kitty(std::string& out, const PictureLayout& l) {
    Deflater z;
    std::vector<unsigned char> rgb;
    canvas_rows(l, [&](const std::uint8_t* row, int width, bool last) {
        rgb.resize(static_cast<std::size_t>(width) * 3);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = palette_rgb[row[x]];
            rgb[3 * x] = static_cast<unsigned char>(v >> 16);
            rgb[3 * x + 1] = static_cast<unsigned char>(v >> 8);
            rgb[3 * x + 2] = static_cast<unsigned char>(v);
        }
        z.add(rgb.data(), rgb.size(), last);
    });
    std::string encoded;
    append_base64(encoded, z.out);
    char head[128];
    std::snprintf(head, sizeof head, "\x1b_Ga=T,f=24,o=z,s=%d,v=%d,i=%d,q=2,m=1\x1b\\",
                  l.columns * l.cell_width, l.rows * l.cell_height, kitty_image_id);
    out += head;
    for (std::size_t at = 0; at < encoded.size(); at += kitty_chunk) {
        out += "\x1b_Gm=1;";
        out.append(encoded, at, kitty_chunk);
        out += "\x1b\\";
    }
    out += "\x1b_Gm=0\x1b\\";
}

void append_be32(std::string& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>(v >> shift));
}

void append_png_chunk(std::string& png, const char* type, const std::string& data) {
    append_be32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.append(type, 4);
    png += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(png.data() + start);
    append_be32(png, static_cast<std::uint32_t>(zlib.crc32(zlib.crc32(0, nullptr, 0), bytes,
                                                           static_cast<uInt>(png.size() - start))));
}

// iTerm2: a PNG of the 16 colours' indices, each row unfiltered.
void append_iterm(std::string& out, const PictureLayout& l) {
    const int width = l.columns * l.cell_width, height = l.rows * l.cell_height;
    Deflater z;
    std::vector<unsigned char> line;
    canvas_rows(l, [&](const std::uint8_t* row, int w, bool last) {
        line.assign(1, 0);  // filter type: none
        line.insert(line.end(), row, row + w);
        z.add(line.data(), line.size(), last);
    });
    std::string png("\x89PNG\r\n\x1a\n", 8), header, palette;
    append_be32(header, static_cast<std::uint32_t>(width));
    append_be32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, indexed, no interlace
    for (std::uint32_t rgb : palette_rgb)
        for (int shift : {16, 8, 0}) palette.push_back(static_cast<char>(rgb >> shift));
    append_png_chunk(png, "IHDR", header);
    append_png_chunk(png, "PLTE", palette);
    append_png_chunk(png, "IDAT", z.out);
    append_png_chunk(png, "IEND", std::string());
    char head[160];
    std::snprintf(head, sizeof head,
                  "\x1b]1337;File=inline=1;size=%zu;width=%d;height=%d;preserveAspectRatio=0:",
                  png.size(), l.columns, l.rows);
    out += head;
    append_base64(out, png);
    out += "\a";
}

// The picture by chafa: sixel, or symbols. chafa starts a pool of threads
// of its own, which would take signals meant for the main thread and leave
// it drawing after the way out: they are created with the asynchronous
// signals blocked, and those wait for the main thread meanwhile.
void append_chafa(std::string& out, const PictureLayout& l) {
    sigset_t asynchronous, old;
    sigfillset(&asynchronous);
    for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigdelset(&asynchronous, signo);
    pthread_sigmask(SIG_BLOCK, &asynchronous, &old);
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
    out.append(text->str, text->len);
    chafa.g_string_free(text, TRUE);
    chafa.chafa_canvas_unref(canvas);
    if (symbols) chafa.chafa_symbol_map_unref(symbols);
    chafa.chafa_canvas_config_unref(config);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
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
    } else if (kitty) {
        append_kitty(out, l);
    } else if (pic.mode == PictureMode::iterm) {
        append_iterm(out, l);
    } else {
        append_chafa(out, l);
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
    return !((mode == PictureMode::kitty || mode == PictureMode::iterm) &&
             !zlib.load(message, size));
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
    pic.rgba.clear();
    pic.rgba.shrink_to_fit();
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
