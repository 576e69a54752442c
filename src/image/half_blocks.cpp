#include "image/half_blocks.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The xterm palette's entry n (16 to 255): a 6 x 6 x 6 cube, then 24 greys.
std::uint32_t rgb_256(int n) {
    if (n >= 232) {
        const std::uint32_t v = static_cast<std::uint32_t>(8 + 10 * (n - 232));
        return v << 16 | v << 8 | v;
    }
    static const std::uint32_t level[6] = {0, 95, 135, 175, 215, 255};
    n -= 16;
    return level[n / 36] << 16 | level[n / 6 % 6] << 8 | level[n % 6];
}

// The terminal's number for palette entry i: the same colours in the order
// red, green, blue of the terminal's bits, not blue, green, red.
int ansi_16(int i) { return (i & 8) | (i & 1) << 2 | (i & 2) | (i & 4) >> 2; }

// The attributes that make colour c the foreground (or the background).
void put_colour(std::string& out, int c, bool background, ColourDepth depth) {
    char text[32];
    const std::uint32_t rgb = palette_rgb[c & 15];
    int n = 0;
    switch (depth) {
        case ColourDepth::direct:
            n = std::snprintf(text, sizeof text, "%d;2;%u;%u;%u", background ? 48 : 38,
                              rgb >> 16 & 255, rgb >> 8 & 255, rgb & 255);
            break;
        case ColourDepth::indexed_256:
            n = std::snprintf(text, sizeof text, "%d;5;%d", background ? 48 : 38, nearest_256(rgb));
            break;
        case ColourDepth::indexed_16: {
            const int a = ansi_16(c & 15);
            n = std::snprintf(text, sizeof text, "%d",
                              (a < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + (a & 7));
            break;
        }
    }
    out.append(text, static_cast<std::size_t>(n));
}

}  // namespace

int nearest_256(std::uint32_t rgb) {
    int best = 16;
    long best_distance = -1;
    for (int n = 16; n < 256; ++n) {
        const std::uint32_t p = rgb_256(n);
        long d = 0;
        for (int shift : {16, 8, 0}) {
            const long e =
                static_cast<long>(rgb >> shift & 255) - static_cast<long>(p >> shift & 255);
            d += e * e;
        }
        if (best_distance < 0 || d < best_distance) {
            best = n;
            best_distance = d;
        }
    }
    return best;
}

void encode_half_blocks(const Framebuffer& fb, int columns, int rows, int half_columns,
                        int half_rows, ColourDepth depth, std::string& out) {
    // How many pixels of each colour, counted in four tallies so that one
    // count need not wait for the one before.
    long tally[4][16] = {};
    for (const auto& row : fb.pixel)
        for (int x = 0; x < screen_width; x += 4)
            for (int k = 0; k < 4; ++k) ++tally[k][row[x + k] & 15];
    long total[16];
    for (int c = 0; c < 16; ++c) total[c] = tally[0][c] + tally[1][c] + tally[2][c] + tally[3][c];
    // The colours from the rarest. Where no two colours drawn are as common,
    // a block's colour follows from the set of colours in it alone; where two
    // are, the first of them found in the block is taken, as the scan finds it.
    int rarest[16], count = 0;
    bool tie = false;
    for (int c = 1; c < 16; ++c)
        if (total[c] > 0) rarest[count++] = c;
    std::sort(rarest, rarest + count, [&total](int a, int b) { return total[a] < total[b]; });
    for (int i = 1; i < count; ++i) tie = tie || total[rarest[i]] == total[rarest[i - 1]];
    half_columns = std::min(half_columns, columns);
    half_rows = std::min(half_rows, rows * 2);
    // The colour of each half of the picture, row of halves after row.
    std::vector<std::uint8_t> half(static_cast<std::size_t>(columns) * rows * 2, colour::black);
    for (int y = 0; y < half_rows; ++y)
        for (int x = 0; x < half_columns; ++x) {
            const int x0 = x * screen_width / half_columns;
            const int x1 = (x + 1) * screen_width / half_columns;
            const int y0 = y * screen_height / half_rows;
            const int y1 = (y + 1) * screen_height / half_rows;
            std::uint8_t best = colour::black;
            if (!tie) {
                unsigned present = 0;
                for (int sy = y0; sy < y1; ++sy)
                    for (int sx = x0; sx < x1; ++sx) present |= 1u << (fb.pixel[sy][sx] & 15);
                for (int i = 0; i < count; ++i)
                    if (present >> rarest[i] & 1) {
                        best = static_cast<std::uint8_t>(rarest[i]);
                        break;
                    }
            } else {
                for (int sy = y0; sy < y1; ++sy)
                    for (int sx = x0; sx < x1; ++sx) {
                        const std::uint8_t c = fb.pixel[sy][sx] & 15;
                        if (c != colour::black && (best == colour::black || total[c] < total[best]))
                            best = c;
                    }
            }
            half[static_cast<std::size_t>(y) * columns + x] = best;
        }
    for (int r = 0; r < rows; ++r) {
        int fg = -1, bg = -1;  // what the terminal has, -1 when not set on this row
        for (int x = 0; x < columns; ++x) {
            const int upper = half[static_cast<std::size_t>(2 * r) * columns + x];
            const int lower = half[static_cast<std::size_t>(2 * r + 1) * columns + x];
            // One colour: a space on it; two: the lower half block on the upper.
            const bool set_bg = bg != upper, set_fg = upper != lower && fg != lower;
            if (set_bg || set_fg) {
                out += "\x1b[";
                if (set_fg) put_colour(out, lower, false, depth);
                if (set_fg && set_bg) out.push_back(';');
                if (set_bg) put_colour(out, upper, true, depth);
                out.push_back('m');
                if (set_fg) fg = lower;
                bg = upper;
            }
            out += upper == lower ? " " : "\xe2\x96\x84";
        }
        out += r + 1 < rows ? "\x1b[0m\r\n" : "\x1b[0m";
    }
}
