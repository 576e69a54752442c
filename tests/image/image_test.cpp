// The encoders, each checked by decoding its bytes: sixel by the decoder
// below, PNG by libpng's reader, the half blocks by reading their attributes
// and glyphs back into cells. Every decoded picture must be the framebuffer
// scaled by the lit-pixel rule (worked out here pixel by pixel, by the rule's
// words), colour for colour, at sizes that enlarge, shrink and do neither.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "image/half_blocks.hpp"
#include "image/inline_images.hpp"
#include "image/png.hpp"
#include "image/scale.hpp"
#include "image/sixel.hpp"

#if LSQFIT_PNG
#include <png.h>
#endif

namespace {

// Black, with the plot's colours over each other, every other colour of the
// palette, and a patch of noise: shrunk, each block keeps what the rule says.
std::unique_ptr<Framebuffer> fixture() {
    auto fb = std::make_unique<Framebuffer>();
    for (auto& row : fb->pixel)
        for (auto& p : row) p = colour::black;
    std::mt19937 noise(12345);  // the same patch on every run
    auto next = [&noise] { return noise(); };
    for (int x = 0; x < screen_width; ++x) {
        fb->pixel[240][x] = colour::yellow;  // a line one pixel high
        fb->pixel[(x * 3 / 4 + 17) % screen_height][x] = colour::light_red;  // the curve
    }
    for (int y = 0; y < screen_height; ++y) fb->pixel[y][321] = colour::light_green;
    for (int c = 0; c < 16; ++c)
        for (int y = 20; y < 40; ++y)
            for (int x = 20 + 30 * c; x < 40 + 30 * c; ++x)
                fb->pixel[y][x] = static_cast<std::uint8_t>(c);
    for (int y = 300; y < 360; ++y)
        for (int x = 400; x < 520; ++x) fb->pixel[y][x] = static_cast<std::uint8_t>(next() % 16);
    fb->pixel[479][639] = 15;  // the last pixel, which a picture's edge must keep
    return fb;
}

// The rule, by its words: the block of the framebuffer under a pixel of a
// picture of width x height, and of its colours the one of highest rank
// (black lowest, then the other colours, the line, the circles, the curve);
// where ranks tie, the first in the block's columns from the left, each
// from the top.
int rule_rank(int c) { return c == 0 ? 0 : c == 14 ? 2 : c == 10 ? 3 : c == 12 ? 4 : 1; }
std::vector<std::vector<int>> expected_canvas(const Framebuffer& fb, const Canvas& canvas) {
    std::vector<std::vector<int>> out(canvas.height, std::vector<int>(canvas.width, 0));
    const int w = std::min(canvas.picture_width, canvas.width);
    const int h = std::min(canvas.picture_height, canvas.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int y0 = y * 480 / h, y1 = std::max(y0 + 1, (y + 1) * 480 / h);
            const int x0 = x * 640 / w, x1 = std::max(x0 + 1, (x + 1) * 640 / w);
            int best = fb.pixel[y0][x0];
            for (int sx = x0; sx < x1; ++sx)
                for (int sy = y0; sy < y1; ++sy)
                    if (rule_rank(fb.pixel[sy][sx]) > rule_rank(best)) best = fb.pixel[sy][sx];
            out[y][x] = best;
        }
    return out;
}

// Enlarged twice and by no whole number, the framebuffer's own size, shrunk,
// odd sizes, a picture taller than its canvas, and the smallest.
const Canvas canvases[] = {
    {1280, 960, 1280, 960}, {1264, 944, 1258, 944}, {640, 480, 640, 480}, {496, 366, 490, 368},
    {627, 469, 618, 464},   {97, 31, 90, 60},       {7, 6, 5, 4},         {1, 1, 1, 1},
};

std::string name(const Canvas& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + " picture " +
           std::to_string(c.picture_width) + "x" + std::to_string(c.picture_height);
}

// ---- sixel ----

struct SixelImage {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;                          // from the raster attributes
    std::map<int, std::vector<int>> defined;            // register -> its colour, RGB in percent
    std::vector<std::vector<std::vector<int>>> pixels;  // the colour each pixel was painted
};

// A sixel decoder of the parts of the format the images use (raster
// attributes, colours in RGB, repeats, carriage return and new line), strict
// about everything else, as the standard describes them.
SixelImage decode_sixel(const std::string& data) {
    SixelImage im;
    auto fail = [&im](const std::string& why) {
        im.ok = false;
        im.error = why;
        return im;
    };
    std::size_t at = 0;
    auto number = [&](int& v) {
        if (at >= data.size() || data[at] < '0' || data[at] > '9') return false;
        v = 0;
        while (at < data.size() && data[at] >= '0' && data[at] <= '9')
            v = v * 10 + (data[at++] - '0');
        return true;
    };
    if (data.compare(0, 2, "\x1bP") != 0) return fail("no DCS");
    at = data.find('q');
    if (at == std::string::npos) return fail("no q");
    ++at;
    int pan, pad;
    if (data[at++] != '"' || !number(pan) || data[at++] != ';' || !number(pad) ||
        data[at++] != ';' || !number(im.width) || data[at++] != ';' || !number(im.height))
        return fail("no raster attributes");
    if (pan != 1 || pad != 1) return fail("pixels not square");
    im.pixels.assign(im.height, std::vector<std::vector<int>>(im.width));
    int x = 0, band = 0;
    std::vector<int> current;
    bool selected = false, painted = false;
    for (;;) {
        if (at >= data.size()) return fail("no string terminator");
        const char c = data[at];
        if (c == '\x1b') {
            if (data.compare(at, 2, "\x1b\\") != 0 || at + 2 != data.size())
                return fail("bytes after the image");
            break;
        }
        ++at;
        if (c == '#') {
            int reg, kind, r, g, b;
            if (!number(reg)) return fail("# without a register");
            if (at < data.size() && data[at] == ';') {
                ++at;
                if (!number(kind) || kind != 2 || data[at++] != ';' || !number(r) ||
                    data[at++] != ';' || !number(g) || data[at++] != ';' || !number(b))
                    return fail("a colour not in RGB");
                if (r > 100 || g > 100 || b > 100) return fail("a percentage over 100");
                if (im.defined.count(reg)) return fail("a register defined twice");
                // xterm shows the colours of a register defined once the
                // data has begun wrongly: all come first.
                if (painted) return fail("a colour defined after the data began");
                im.defined[reg] = {r, g, b};
            }
            if (!im.defined.count(reg)) return fail("a register used before it is defined");
            current = im.defined[reg];
            selected = true;
        } else if (c == '$') {
            x = 0;
        } else if (c == '-') {
            x = 0;
            ++band;
        } else if (c == '!' || (c >= '?' && c <= '~')) {
            int count = 1;
            char s = c;
            if (c == '!') {
                if (!number(count) || at >= data.size()) return fail("! without a count");
                s = data[at++];
                if (s < '?' || s > '~') return fail("! without a sixel");
            }
            if (!selected) return fail("sixels before a colour");
            painted = true;
            for (int n = 0; n < count; ++n, ++x) {
                const int bits = s - '?';
                for (int k = 0; k < 6; ++k) {
                    if (!(bits >> k & 1)) continue;
                    const int y = band * 6 + k;
                    if (x >= im.width || y >= im.height) return fail("a sixel off the image");
                    im.pixels[y][x] = current;
                }
            }
        } else {
            return fail(std::string("an unexpected byte ") + c);
        }
    }
    im.ok = true;
    return im;
}

std::vector<int> percent_of(std::uint32_t rgb) {
    // The nearest whole percentage, worked out in exact integers: 100 v / 255
    // rounded half up.
    std::vector<int> p;
    for (int shift : {16, 8, 0}) {
        const int v = static_cast<int>(rgb >> shift & 255);
        p.push_back((v * 100 * 2 + 255) / (255 * 2));
    }
    return p;
}

TEST(Sixel, PercentagesNearestThePalette) {
    // 0x55 is 33.3 %, 0xAA 66.7 %, 0xFF 100 %: not 37 %, which shows as 0x5E.
    const int cases[][2] = {{0x00, 0},  {0x55, 33}, {0xAA, 67}, {0xFF, 100},
                            {0x80, 50}, {0x01, 0},  {0x02, 1},  {0xFE, 100}};
    for (const auto& c : cases) EXPECT_EQ(sixel_percent(c[0]), c[1]) << c[0];
}

TEST(Sixel, DecodesToTheScaledFramebufferInTheNearestPercentages) {
    const auto fb = fixture();
    for (const Canvas& canvas : canvases) {
        std::string data;
        encode_sixel(*fb, canvas, data);
        const SixelImage im = decode_sixel(data);
        ASSERT_TRUE(im.ok) << name(canvas) << ": " << im.error;
        const int bands = canvas.height - canvas.height % 6;
        ASSERT_EQ(im.width, canvas.width) << name(canvas);
        ASSERT_EQ(im.height, bands) << name(canvas);
        const auto expected = expected_canvas(*fb, canvas);
        std::set<int> used;
        int wrong = 0;
        for (int y = 0; y < bands; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                const int want = expected[y][x];
                used.insert(want);
                if (im.pixels[y][x] != percent_of(palette_rgb[want]) && wrong++ < 5)
                    ADD_FAILURE() << name(canvas) << ": pixel " << x << "," << y
                                  << " is not colour " << want
                                  << (im.pixels[y][x].empty() ? " (not painted)" : "");
            }
        EXPECT_EQ(wrong, 0) << name(canvas);
        std::set<int> defined;
        for (const auto& [reg, rgb] : im.defined) defined.insert(reg);
        EXPECT_EQ(defined.size(), used.size())
            << name(canvas) << ": only the colours used are defined";
    }
}

// ---- PNG ----

#if LSQFIT_PNG
struct PngRead {
    bool ok = false;
    png_uint_32 width = 0, height = 0;
    std::vector<std::uint32_t> palette;
    std::vector<std::vector<std::uint8_t>> rows;
};

struct Reader {
    const std::string* data;
    std::size_t at;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (r->at + length > r->data->size()) png_error(png, "past the end");
    std::memcpy(out, r->data->data() + r->at, length);
    r->at += length;
}

// libpng's reader over the bytes, each index unpacked to a byte.
PngRead read_png(const std::string& data) {
    PngRead im;
    Reader reader{&data, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngRead{};
    }
    png_set_read_fn(png, &reader, read_bytes);
    png_read_info(png, info);
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &im.width, &im.height, &depth, &type, &interlace, nullptr, nullptr);
    if (type != PNG_COLOR_TYPE_PALETTE) png_error(png, "not indexed");
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count; ++i)
        im.palette.push_back(std::uint32_t{colours[i].red} << 16 |
                             std::uint32_t{colours[i].green} << 8 | colours[i].blue);
    if (depth < 8) png_set_packing(png);
    png_read_update_info(png, info);
    im.rows.assign(im.height, std::vector<std::uint8_t>(png_get_rowbytes(png, info)));
    for (auto& row : im.rows) png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);  // reads the checksums of the data to the end
    png_destroy_read_struct(&png, &info, nullptr);
    im.ok = reader.at == data.size();
    return im;
}

struct Pixels {
    std::vector<std::vector<int>> rows;
};

void pixels_row(void* context, int y, std::uint8_t* out) {
    const auto& rows = static_cast<Pixels*>(context)->rows;
    for (std::size_t x = 0; x < rows[y].size(); ++x) out[x] = static_cast<std::uint8_t>(rows[y][x]);
}

bool append(void* context, const unsigned char* data, std::size_t size) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
    return true;
}

using Encoder = bool (*)(const PngImage&, const PngSink&);
bool through_libpng(const PngImage& image, const PngSink& sink) {
    bool loaded = false;
    const bool written = png_encode_libpng(image, sink, loaded);
    return loaded && written;
}
const std::pair<const char*, Encoder> encoders[] = {{"built-in", png_encode_builtin},
                                                    {"libpng", through_libpng}};

void expect_decodes_to(const std::string& png, const std::vector<std::vector<int>>& want,
                       const std::string& what) {
    const PngRead im = read_png(png);
    ASSERT_TRUE(im.ok) << what << ": libpng cannot read it";
    ASSERT_EQ(im.width, want.empty() ? 0 : want[0].size()) << what;
    ASSERT_EQ(im.height, want.size()) << what;
    ASSERT_EQ(im.palette, std::vector<std::uint32_t>(palette_rgb, palette_rgb + 16)) << what;
    int wrong = 0;
    for (std::size_t y = 0; y < want.size(); ++y)
        for (std::size_t x = 0; x < want[y].size(); ++x)
            if (im.rows[y][x] != want[y][x] && wrong++ < 5)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << int{im.rows[y][x]}
                              << ", not " << want[y][x];
    EXPECT_EQ(wrong, 0) << what;
}

TEST(Png, EachEncoderDecodesToItsPixelsAndThePalette) {
    // Noise (no repeats), runs longer than one match, rows repeated, odd
    // widths, the widest row, and a single pixel.
    std::mt19937 noise(99);
    auto next = [&noise] { return static_cast<int>(noise() >> 1); };
    auto image = [&](int w, int h, int kind) {
        std::vector<std::vector<int>> rows(h, std::vector<int>(w));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                rows[y][x] = kind == 0   ? next() % 16
                             : kind == 1 ? (x / 700 + y) % 16
                             : kind == 2 ? (y % 3 == 0 ? next() % 16 : rows[y - 1][x])
                                         : 15;
        return rows;
    };
    const std::pair<const char*, std::vector<std::vector<int>>> cases[] = {
        {"noise 33x17", image(33, 17, 0)},
        {"runs 4096x3", image(png_max_side, 3, 1)},
        {"repeated rows 301x40", image(301, 40, 2)},
        {"one pixel", image(1, 1, 3)},
        {"one column", image(1, 300, 0)},
        {"noise 640x480", image(640, 480, 0)},
    };
    for (const auto& [encoder, encode] : encoders)
        for (const auto& [what, rows] : cases) {
            Pixels pixels{rows};
            const PngImage im{static_cast<int>(rows[0].size()),
                              static_cast<int>(rows.size()),
                              palette_rgb,
                              16,
                              pixels_row,
                              &pixels};
            std::string png;
            ASSERT_TRUE(encode(im, PngSink{append, &png})) << encoder << " " << what;
            expect_decodes_to(png, rows, std::string(encoder) + " " + what);
        }
}

TEST(Png, KittyAndItermCarryTheScaledFramebuffer) {
    const auto fb = fixture();
    for (const Canvas& canvas : canvases) {
        const auto want = expected_canvas(*fb, canvas);
        std::string png;
        ASSERT_TRUE(encode_png(*fb, canvas, png)) << name(canvas);
        expect_decodes_to(png, want, name(canvas));
    }
}

TEST(Png, OutOfRangeAndAStoppedSinkFail) {
    Pixels pixels{{{0}}};
    const PngImage wide{png_max_side + 1, 1, palette_rgb, 16, pixels_row, &pixels};
    const PngImage empty{0, 1, palette_rgb, 16, pixels_row, &pixels};
    const PngImage one{1, 1, palette_rgb, 16, pixels_row, &pixels};
    std::string png;
    auto refuse = [](void*, const unsigned char*, std::size_t) { return false; };
    for (const auto& [encoder, encode] : encoders) {
        EXPECT_FALSE(encode(wide, PngSink{append, &png})) << encoder;
        EXPECT_FALSE(encode(empty, PngSink{append, &png})) << encoder;
        EXPECT_FALSE(encode(one, PngSink{refuse, nullptr})) << encoder;
    }
}
#endif

// The kitty and iTerm2 escapes around the PNG.
TEST(InlineImages, EscapesAroundThePng) {
    const auto fb = fixture();
    const Canvas canvas{496, 368, 490, 368};
    std::string png, kitty, iterm, encoded;
    ASSERT_TRUE(encode_png(*fb, canvas, png));
    append_base64(encoded, reinterpret_cast<const unsigned char*>(png.data()), png.size());
    ASSERT_TRUE(encode_kitty(*fb, canvas, 7031, kitty));
    ASSERT_TRUE(encode_iterm(*fb, canvas, 62, 23, iterm));
    std::string chunks;
    const std::string head = "\x1b_Ga=T,f=100,i=7031,q=2,m=1\x1b\\";
    ASSERT_EQ(kitty.compare(0, head.size(), head), 0);
    std::size_t at = head.size();
    while (kitty.compare(at, 7, "\x1b_Gm=1;") == 0) {
        const std::size_t end = kitty.find("\x1b\\", at);
        EXPECT_LE(end - at - 7, 4096u);
        chunks += kitty.substr(at + 7, end - at - 7);
        at = end + 2;
    }
    EXPECT_EQ(kitty.substr(at), "\x1b_Gm=0\x1b\\");
    EXPECT_EQ(chunks, encoded);
    EXPECT_EQ(iterm, "\x1b]1337;File=inline=1;size=" + std::to_string(png.size()) +
                         ";width=62;height=23;preserveAspectRatio=0:" + encoded + "\a");
    // base64 by its definition, on the three lengths of a last group.
    std::string b;
    append_base64(b, reinterpret_cast<const unsigned char*>("Man"), 3);
    append_base64(b, reinterpret_cast<const unsigned char*>("Ma"), 2);
    append_base64(b, reinterpret_cast<const unsigned char*>("M"), 1);
    EXPECT_EQ(b, "TWFuTWE=TQ==");
}

// ---- half blocks ----

// The cells read back: each the colour of its upper and its lower half, as
// the terminal was told it (RGB, an entry of 256, or one of the 16 named).
struct Cells {
    bool ok = false;
    std::string error;
    std::vector<std::vector<std::pair<long, long>>> rows;
};

Cells read_cells(const std::string& data, int columns) {
    Cells cells;
    auto fail = [&cells](const std::string& why) {
        cells.ok = false;
        cells.error = why;
        return cells;
    };
    long fg = -1, bg = -1;
    cells.rows.emplace_back();
    for (std::size_t at = 0; at < data.size();) {
        if (data.compare(at, 2, "\x1b[") == 0) {
            const std::size_t end = data.find('m', at);
            if (end == std::string::npos) return fail("an escape without m");
            std::vector<long> p;
            for (std::size_t i = at + 2; i < end;) {
                char* stop = nullptr;
                p.push_back(std::strtol(data.c_str() + i, &stop, 10));
                i = static_cast<std::size_t>(stop - data.c_str());
                if (i < end && data[i] != ';') return fail("not a number in the attributes");
                if (i < end) ++i;
            }
            for (std::size_t i = 0; i < p.size(); ++i) {
                if (p[i] == 0) {
                    fg = bg = -1;
                } else if ((p[i] == 38 || p[i] == 48) && i + 4 < p.size() + 0 && p[i + 1] == 2) {
                    (p[i] == 38 ? fg : bg) = p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4];
                    i += 4;
                } else if ((p[i] == 38 || p[i] == 48) && i + 2 < p.size() + 0 && p[i + 1] == 5) {
                    (p[i] == 38 ? fg : bg) = p[i + 2];
                    i += 2;
                } else if (p[i] >= 30 && p[i] <= 37) {
                    fg = p[i] - 30;
                } else if (p[i] >= 90 && p[i] <= 97) {
                    fg = p[i] - 90 + 8;
                } else if (p[i] >= 40 && p[i] <= 47) {
                    bg = p[i] - 40;
                } else if (p[i] >= 100 && p[i] <= 107) {
                    bg = p[i] - 100 + 8;
                } else {
                    return fail("an attribute not of colour: " + std::to_string(p[i]));
                }
            }
            at = end + 1;
        } else if (data.compare(at, 2, "\r\n") == 0) {
            if (static_cast<int>(cells.rows.back().size()) != columns) return fail("a short row");
            cells.rows.emplace_back();
            at += 2;
        } else if (data[at] == ' ') {
            if (bg < 0) return fail("a space on no background");
            cells.rows.back().push_back({bg, bg});
            ++at;
        } else if (data.compare(at, 3, "\xe2\x96\x84") == 0) {  // lower half block
            if (bg < 0 || fg < 0) return fail("a half block without its colours");
            cells.rows.back().push_back({bg, fg});
            at += 3;
        } else {
            return fail("an unexpected byte");
        }
    }
    if (static_cast<int>(cells.rows.back().size()) != columns) return fail("a short last row");
    if (data.size() < 4 || data.compare(data.size() - 4, 4, "\x1b[0m") != 0)
        return fail("the attributes are not reset at the end");
    cells.ok = true;
    return cells;
}

// How each depth names palette entry i. The 256-colour palette as xterm
// documents it: a cube of the levels 0, 95, 135, ... 255 from 16, then greys
// 8, 18, ... 238 from 232; the nearest entry by the squared distance.
long named(int i, ColourDepth depth) {
    if (depth == ColourDepth::direct) return palette_rgb[i];
    if (depth == ColourDepth::indexed_16) {
        static const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
        return ansi[i];
    }
    const int levels[6] = {0, 95, 135, 175, 215, 255};
    long best = -1, best_distance = 0;
    for (int n = 16; n < 256; ++n) {
        int rgb[3];
        if (n < 232) {
            rgb[0] = levels[(n - 16) / 36], rgb[1] = levels[(n - 16) / 6 % 6],
            rgb[2] = levels[(n - 16) % 6];
        } else {
            rgb[0] = rgb[1] = rgb[2] = 8 + 10 * (n - 232);
        }
        long d = 0;
        for (int k = 0; k < 3; ++k) {
            const long e = static_cast<long>(palette_rgb[i] >> (16 - 8 * k) & 255) - rgb[k];
            d += e * e;
        }
        if (best < 0 || d < best_distance) best = n, best_distance = d;
    }
    return best;
}

TEST(HalfBlocks, TheNearest256ColoursOfThePlot) {
    // As a terminal of 256 colours has been shown them: black, the circles,
    // the curve, the line, and white.
    const std::pair<std::uint32_t, int> cases[] = {
        {0x000000, 16},  {0x55FF55, 83},  {0xFF5555, 203}, {0xFFFF55, 227},
        {0xFFFFFF, 231}, {0x555555, 240}, {0xAAAAAA, 248}};
    for (auto [rgb, n] : cases) EXPECT_EQ(nearest_256(rgb), n) << std::hex << rgb;
}

// Two colours as common as each other, in blocks that meet them in either
// order: the first found in the block shows.
std::unique_ptr<Framebuffer> tie_fixture() {
    auto fb = std::make_unique<Framebuffer>();
    for (auto& row : fb->pixel)
        for (auto& p : row) p = colour::black;
    fb->pixel[3][10] = 2;
    fb->pixel[3][11] = 1;
    fb->pixel[200][100] = 1;
    fb->pixel[200][101] = 2;
    return fb;
}

TEST(HalfBlocks, EachHalfIsItsBlocksRarestColour) {
    for (const auto& fb : {fixture(), tie_fixture()}) {
        long total[16] = {};
        for (const auto& row : fb->pixel)
            for (auto p : row) ++total[p];
        struct Case {
            int columns, rows, half_columns, half_rows;
        };
        // 80 x 24 cells of 8 x 16, 200 x 60, the most, odd halves, a single cell.
        const Case cases[] = {{64, 24, 64, 48},
                              {200, 60, 160, 120},
                              {400, 160, 400, 300},
                              {7, 3, 5, 5},
                              {1, 1, 1, 2}};
        for (ColourDepth depth :
             {ColourDepth::direct, ColourDepth::indexed_256, ColourDepth::indexed_16})
            for (const Case& c : cases) {
                const std::string what = std::to_string(c.columns) + "x" + std::to_string(c.rows) +
                                         " depth " + std::to_string(static_cast<int>(depth));
                std::string data;
                encode_half_blocks(*fb, c.columns, c.rows, c.half_columns, c.half_rows, depth,
                                   data);
                const Cells cells = read_cells(data, c.columns);
                ASSERT_TRUE(cells.ok) << what << ": " << cells.error;
                ASSERT_EQ(static_cast<int>(cells.rows.size()), c.rows) << what;
                int wrong = 0;
                for (int y = 0; y < c.rows * 2; ++y)
                    for (int x = 0; x < c.columns; ++x) {
                        // Black, or of the colours in the block the one with the
                        // fewest pixels in the whole framebuffer, the first found.
                        int want = 0;
                        if (x < c.half_columns && y < c.half_rows)
                            for (int sy = y * 480 / c.half_rows; sy < (y + 1) * 480 / c.half_rows;
                                 ++sy)
                                for (int sx = x * 640 / c.half_columns;
                                     sx < (x + 1) * 640 / c.half_columns; ++sx) {
                                    const int p = fb->pixel[sy][sx];
                                    if (p != 0 && (want == 0 || total[p] < total[want])) want = p;
                                }
                        const auto& cell = cells.rows[y / 2][x];
                        const long got = y % 2 == 0 ? cell.first : cell.second;
                        if (got != named(want, depth) && wrong++ < 5)
                            ADD_FAILURE() << what << ": half " << x << "," << y << " is " << got
                                          << ", not colour " << want;
                    }
                EXPECT_EQ(wrong, 0) << what;
            }
    }
}

}  // namespace
