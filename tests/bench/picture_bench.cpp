// The program's picture encoders against plain encoders of the same images
// written here, in one interleaved run: sixel, half blocks, kitty and iTerm2,
// bytes and time per draw, on the plot's curve at 200 x 60 and 80 x 24 cells
// of 8 x 16 pixels. The plain ones get the picture already scaled (so their
// times leave the scaling out) and compress with zlib at its default level.
// Prints JSON: for each figure the program's and the floor's median.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/half_blocks.hpp"
#include "image/inline_images.hpp"
#include "image/sixel.hpp"
#include "platform/graphics.hpp"
#include "plot/plot.hpp"
#include "support/fixtures.hpp"
#include "support/scripted.hpp"

namespace {

using Grid = std::vector<std::vector<int>>;

// Precedence within a block of canvas pixels: black gives way to anything, then come the colours
// with no rank of their own, then 14, 10 and 12, so that a single pixel of 12 survives being
// scaled down.
int rank_of(int c) { return c == 0 ? 0 : c == 14 ? 2 : c == 10 ? 3 : c == 12 ? 4 : 1; }

// The canvas's colour indices by the lit-pixel rule, the simple way.
Grid scaled(const Framebuffer& fb, int width, int height, int pw, int ph) {
    Grid g(height, std::vector<int>(width, 0));
    // Clamped before the scale is worked out, so a picture taller than the grid is squeezed, not
    // cut: 944 lines asked of a 942-line grid still span all 480 canvas lines.
    pw = std::min(pw, width);
    ph = std::min(ph, height);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            const int y0 = y * 480 / ph, y1 = std::max(y0 + 1, (y + 1) * 480 / ph);
            const int x0 = x * 640 / pw, x1 = std::max(x0 + 1, (x + 1) * 640 / pw);
            int best = fb.pixel[y0][x0];
            for (int sx = x0; sx < x1; ++sx)
                for (int sy = y0; sy < y1; ++sy)
                    if (rank_of(fb.pixel[sy][sx]) > rank_of(best)) best = fb.pixel[sy][sx];
            g[y][x] = best;
        }
    return g;
}

// v * 100 / 255 rounded to the nearest in whole numbers: 170 gives 34255 / 510 = 67, where plain
// division would give 66.
int percent(int v) { return (v * 200 + 255) / 510; }

// Sixel: the colours used, then band by band each colour's sixels with runs.
std::string plain_sixel(const Grid& g) {
    // Cut to whole bands: the band loop reads six rows at a time and would run past the grid on a
    // partial one.
    const int h = static_cast<int>(g.size()) / 6 * 6, w = static_cast<int>(g[0].size());
    char text[64];
    // The second parameter, 1, leaves a pixel that no sixel sets as it was. Black is sent like the
    // other colours, so every pixel of the picture is still painted.
    std::snprintf(text, sizeof text, "\x1bP0;1;0q\"1;1;%d;%d", w, h);
    std::string out = text;
    bool used[16] = {};
    for (int y = 0; y < h; ++y)
        for (int v : g[y]) used[v] = true;
    for (int c = 0; c < 16; ++c)
        if (used[c]) {
            std::snprintf(text, sizeof text, "#%d;2;%d;%d;%d", c,
                          percent(palette_rgb[c] >> 16 & 255), percent(palette_rgb[c] >> 8 & 255),
                          percent(palette_rgb[c] & 255));
            out += text;
        }
    // Each band in one pass: every pixel sets its bit in its colour's line.
    std::vector<unsigned char> lines(static_cast<std::size_t>(w) * 16);
    for (int top = 0; top < h; top += 6) {
        if (top) out += '-';
        std::fill(lines.begin(), lines.end(), 0);
        bool any_of[16] = {};
        for (int k = 0; k < 6; ++k)
            for (int x = 0; x < w; ++x) {
                const int c = g[top + k][x];
                // The band's top row is the lowest bit: a colour in rows 0 and 2 only makes 1 + 4
                // = 5, sent below as '?' + 5 = 'D'.
                lines[static_cast<std::size_t>(c) * w + x] |= static_cast<unsigned char>(1 << k);
                any_of[c] = true;
            }
        bool first = true;
        for (int c = 0; c < 16; ++c) {
            if (!any_of[c]) continue;
            const unsigned char* six = &lines[static_cast<std::size_t>(c) * w];
            // '$' returns to the band's left edge, so that the next colour is laid over the same
            // six rows; the first colour is there already.
            if (!first) out += '$';
            first = false;
            std::snprintf(text, sizeof text, "#%d", c);
            out += text;
            // Blank sixels at a line's end need no bytes, as '$' and '-' both go back to the left
            // edge. The colour has a pixel in this band, so end stays at least 1.
            int end = w;
            while (end > 0 && !six[end - 1]) --end;
            for (int x = 0; x < end;) {
                int n = 1;
                while (x + n < end && six[x + n] == six[x]) ++n;
                const char ch = static_cast<char>('?' + six[x]);
                // A repeat takes at least three bytes ("!4D"), so it saves nothing on a run of
                // three or fewer.
                if (n > 3) {
                    std::snprintf(text, sizeof text, "!%d%c", n, ch);
                    out += text;
                } else {
                    out.append(static_cast<std::size_t>(n), ch);
                }
                x += n;
            }
        }
    }
    out += "\x1b\\";
    return out;
}

// Half blocks: each cell's two colours straight to background and foreground.
std::string plain_half_blocks(const Grid& halves) {
    std::string out;
    const int rows = static_cast<int>(halves.size()) / 2,
              columns = static_cast<int>(halves[0].size());
    char text[32];
    auto set = [&](int kind, int c) {
        const std::uint32_t v = palette_rgb[c];
        std::snprintf(text, sizeof text, "\x1b[%d;2;%u;%u;%um", kind, v >> 16 & 255, v >> 8 & 255,
                      v & 255);
        out += text;
    };
    for (int r = 0; r < rows; ++r) {
        // No colour is in force: each row ends with a reset, so the next must set its own.
        int fg = -1, bg = -1;
        for (int x = 0; x < columns; ++x) {
            const int up = halves[2 * r][x], down = halves[2 * r + 1][x];
            // The background paints the upper half and the glyph, a lower half block, the other.
            // Equal halves go out as a space, which needs no foreground; the last one set stays
            // good for a later cell.
            if (up != bg) set(48, bg = up);
            if (up != down && down != fg) set(38, fg = down);
            out += up == down ? " " : "\xe2\x96\x84";
        }
        // The reset comes before the line break, so that the background cannot spill into the new
        // line; the last row has no break, which could scroll the picture up.
        out += r + 1 < rows ? "\x1b[0m\r\n" : "\x1b[0m";
    }
    return out;
}

// Appends one PNG chunk. The length counts the data alone, while the CRC covers the type and the
// data; type must have four characters. Empty data is valid, as for IEND.
void chunk(std::string& png, const char* type, const std::string& data) {
    auto be32 = [&png](std::uint32_t v) {
        for (int s : {24, 16, 8, 0}) png.push_back(static_cast<char>(v >> s));
    };
    be32(static_cast<std::uint32_t>(data.size()));
    // An offset, not a pointer: the appends that follow may move the string's storage.
    const std::size_t start = png.size();
    png.append(type, 4);
    png += data;
    be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + start),
                                          static_cast<uInt>(png.size() - start))));
}

// The indexed PNG, 4 bits a pixel, each row unfiltered, zlib's default level.
std::string plain_png(const Grid& g) {
    const int h = static_cast<int>(g.size()), w = static_cast<int>(g[0].size());
    // A filter byte, then two pixels to a byte, rounded up: 1264 pixels take 1 + 632 = 633. The
    // filter bytes keep the 0 that raw starts with (no filter), and the left pixel of a pair takes
    // the high four bits: x = 5 lands in the low half of byte 3.
    const std::size_t stride = 1 + (static_cast<std::size_t>(w) + 1) / 2;
    std::vector<unsigned char> raw(stride * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            raw[y * stride + 1 + x / 2] |= static_cast<unsigned char>(g[y][x] << (x % 2 ? 0 : 4));
    // Going in, the room compress2 has; coming out, the bytes it wrote, to which z is then cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string z(size, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &size, raw.data(), static_cast<uLong>(raw.size()),
              Z_DEFAULT_COMPRESSION);
    z.resize(size);
    std::string png("\x89PNG\r\n\x1a\n", 8), header, palette;
    for (int v : {w, h})
        for (int s : {24, 16, 8, 0}) header.push_back(static_cast<char>(v >> s));
    // Four bits a pixel, indexed colour, and zeros for compression, filter and interlace. The
    // explicit length keeps those zeros, the first of which would otherwise end the string.
    header += std::string("\x04\x03\x00\x00\x00", 5);
    for (std::uint32_t c : palette_rgb)
        for (int s : {16, 8, 0}) palette.push_back(static_cast<char>(c >> s));
    chunk(png, "IHDR", header);
    chunk(png, "PLTE", palette);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

// The opening command carries the keys and no data, every piece says that more follows, and an
// empty m=0 closes, so the loop needs no test for the last piece.
std::string plain_kitty(const Grid& g) {
    std::string encoded, out = "\x1b_Ga=T,f=100,i=7031,q=2,m=1\x1b\\";
    const std::string png = plain_png(g);
    append_base64(encoded, reinterpret_cast<const unsigned char*>(png.data()), png.size());
    // 4096 is the protocol's limit for a piece and a multiple of four, so no base64 group is
    // split; append stops at the text's end when the last piece is shorter.
    for (std::size_t at = 0; at < encoded.size(); at += 4096) {
        out += "\x1b_Gm=1;";
        out.append(encoded, at, 4096);
        out += "\x1b\\";
    }
    out += "\x1b_Gm=0\x1b\\";
    return out;
}

// The size is the PNG's before base64. Width and height without a unit are in cells, and with the
// aspect ratio not preserved the picture fills exactly that box.
std::string plain_iterm(const Grid& g, int columns, int rows) {
    const std::string png = plain_png(g);
    char head[128];
    std::snprintf(head, sizeof head,
                  "\x1b]1337;File=inline=1;size=%zu;width=%d;height=%d;preserveAspectRatio=0:",
                  png.size(), columns, rows);
    std::string out = head;
    append_base64(out, reinterpret_cast<const unsigned char*>(png.data()), png.size());
    out += "\a";
    return out;
}

// Each half: any colour over black in its block, the rarest first.
Grid halves_of(const Framebuffer& fb, int columns, int rows, int hc, int hr) {
    // Counted over the whole canvas, not the block, so that a colour rare in the picture wins even
    // where it fills most of a block.
    long total[16] = {};
    for (const auto& row : fb.pixel)
        for (auto p : row) ++total[p];
    Grid g(rows * 2, std::vector<int>(columns, 0));
    // Unlike in scaled, the bounds are clipped but the scale keeps the full hc and hr: a layout
    // too large would be cut off, not squeezed.
    for (int y = 0; y < std::min(hr, rows * 2); ++y)
        for (int x = 0; x < std::min(hc, columns); ++x) {
            int best = 0;
            for (int sy = y * 480 / hr; sy < (y + 1) * 480 / hr; ++sy)
                for (int sx = x * 640 / hc; sx < (x + 1) * 640 / hc; ++sx) {
                    const int p = fb.pixel[sy][sx];
                    // Black never competes; between equally rare colours the first found stays.
                    if (p && (!best || total[p] < total[best])) best = p;
                }
            g[y][x] = best;
        }
    return g;
}

double now_us() {
    return std::chrono::duration<double, std::micro>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sorts its own copy. The 41 rounds give v[20], the true middle; an even count would give the
// upper of the middle two, and v must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    scripted::reset();
    auto w = fitted_workspace();
    if (!start_graphics(*w)) return 1;
    plot_samples(*w);
    plot_curve(*w);
    // Taken after both plot calls, so that the points and the curve are in it; every encoder then
    // reads this one picture.
    auto fb = std::make_unique<Framebuffer>(graph_framebuffer());

    struct Size {
        const char* name;
        int columns, rows;                      // the terminal's cells of 8 x 16
        // 944 * 4 / 3 rounds down to a width of 1258, which needs 158 columns, as 157 hold only
        // 1256 pixels.
        int image_columns, image_rows, pw, ph;  // the pixel pictures' layout
        // Two halves to a row: 60 rows make 120, and 120 * 4 / 3 = 160 columns.
        int half_columns, half_rows, hc, hr;    // the half blocks' layout
    };
    // As the program lays them out: the pixel pictures above the last row at
    // 4:3, the half blocks on every row.
    const Size sizes[] = {{"200x60", 200, 60, 158, 59, 1258, 944, 160, 60, 160, 120},
                          {"80x24", 80, 24, 62, 23, 490, 368, 64, 24, 64, 48}};
    constexpr int rounds = 41;
    std::printf("{");
    bool first = true;
    for (const Size& s : sizes) {
        const Canvas image{s.image_columns * 8, s.image_rows * 16, s.pw, s.ph};
        // Whole bands only: 944 becomes 942, and 368 becomes 366.
        const int sixel_height = image.height - image.height % 6;
        const Canvas sixel{image.width, sixel_height, s.pw, s.ph};
        const Grid image_grid = scaled(*fb, image.width, image.height, s.pw, s.ph);
        const Grid sixel_grid = scaled(*fb, sixel.width, sixel.height, s.pw, s.ph);
        // Plain function pointers, so the lambdas below can capture nothing; what they need
        // reaches them through the untyped pointer, which must point to an Inputs.
        struct Figure {
            const char* name;
            std::string (*ours)(const Framebuffer&, const void*);
            std::string (*floor)(const void*);
        };
        struct Inputs {
            Canvas image, sixel;
            const Grid *image_grid, *sixel_grid;
            const Size* size;
            const Framebuffer* fb;
        } in{image, sixel, &image_grid, &sixel_grid, &s, fb.get()};
        const Figure figures[] = {
            {"sixel",
             [](const Framebuffer& f, const void* p) {
                 std::string out;
                 encode_sixel(f, static_cast<const Inputs*>(p)->sixel, out);
                 return out;
             },
             [](const void* p) { return plain_sixel(*static_cast<const Inputs*>(p)->sixel_grid); }},
            {"half_blocks",
             [](const Framebuffer& f, const void* p) {
                 const Size& z = *static_cast<const Inputs*>(p)->size;
                 std::string out;
                 encode_half_blocks(f, z.half_columns, z.half_rows, z.hc, z.hr, ColourDepth::direct,
                                    out);
                 return out;
             },
             [](const void* p) {
                 // This floor does its scaling inside the timed call; the other three get a grid
                 // made beforehand.
                 const Inputs& i = *static_cast<const Inputs*>(p);
                 const Size& z = *i.size;
                 return plain_half_blocks(
                     halves_of(*i.fb, z.half_columns, z.half_rows, z.hc, z.hr));
             }},
            {"kitty",
             [](const Framebuffer& f, const void* p) {
                 std::string out;
                 encode_kitty(f, static_cast<const Inputs*>(p)->image, 7031, out);
                 return out;
             },
             [](const void* p) { return plain_kitty(*static_cast<const Inputs*>(p)->image_grid); }},
            {"iterm",
             [](const Framebuffer& f, const void* p) {
                 const Inputs& i = *static_cast<const Inputs*>(p);
                 std::string out;
                 encode_iterm(f, i.image, i.size->image_columns, i.size->image_rows, out);
                 return out;
             },
             [](const void* p) {
                 const Inputs& i = *static_cast<const Inputs*>(p);
                 return plain_iterm(*i.image_grid, i.size->image_columns, i.size->image_rows);
             }},
        };
        for (const Figure& f : figures) {
            std::vector<double> ours, floor;
            // One untimed call of each first, to keep first-use costs out of the rounds.
            std::size_t our_bytes = f.ours(*fb, &in).size(), floor_bytes = f.floor(&in).size();
            for (int r = 0; r < rounds; ++r) {
                double t = now_us();
                // The string is also freed before the clock is read again, here and for the floor,
                // so both times include their allocation and release.
                our_bytes = f.ours(*fb, &in).size();
                ours.push_back(now_us() - t);
                t = now_us();
                floor_bytes = f.floor(&in).size();
                floor.push_back(now_us() - t);
            }
            std::printf(
                "%s\"%s_%s\": {\"us\": %.1f, \"floor_us\": %.1f, \"bytes\": %zu, \"floor_bytes\": "
                "%zu}",
                first ? "" : ", ", f.name, s.name, median(ours), median(floor), our_bytes,
                floor_bytes);
            // Cleared once for all sizes, so that only the very first figure goes without a comma.
            first = false;
        }
    }
    std::printf(", \"rounds\": %d}\n", rounds);
    return 0;
}
