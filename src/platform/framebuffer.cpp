/*
 * Draws into one shared grid of colour indices, kept with a current position, a current colour and
 * a changed flag. Lines, circles and single pixels all reach the grid through plot, which clips
 * and raises the flag. A line starts where the last operation left the position;
 * graph_take_changed hands the flag over and lowers it.
 */
#include "platform/framebuffer.hpp"

#include <cstdlib>
#include <cstring>

const std::uint32_t palette_rgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

struct FramebufferState {
    Framebuffer screen;
    bool changed = false;
    std::int32_t x = 0, y = 0;  // current position
    std::uint8_t colour = 15;
} g;

// Takes 32-bit coordinates so that a centre plus a radius beyond the 16-bit range is clipped
// rather than wrapped.
void plot(std::int32_t x, std::int32_t y, std::uint8_t index) {
    if (x < 0 || y < 0 || x >= screen_width || y >= screen_height) return;
    g.screen.pixel[y][x] = index;
    g.changed = true;
}

}  // namespace

void framebuffer_reset() {
    std::memset(g.screen.pixel, colour::black, sizeof g.screen.pixel);
    g.changed = true;
    g.x = g.y = 0;
    g.colour = 15;
}

void move_to(std::int16_t x, std::int16_t y) {
    g.x = x;
    g.y = y;
}

void line_to(std::int16_t x, std::int16_t y) {
    // Bresenham over the whole segment, clipping pixel by pixel.
    std::int32_t x0 = g.x, y0 = g.y;
    const std::int32_t dx = std::abs(x - x0), dy = -std::abs(y - y0);
    const std::int32_t sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    // err weighs both axes: from (0, 0) to (3, 1) it starts at 2 and the pixels are (0, 0), (1,
    // 0), (2, 1), (3, 1).
    std::int32_t err = dx + dy;
    for (;;) {
        plot(x0, y0, g.colour);
        if (x0 == x && y0 == y) break;
        const std::int32_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    g.x = x;
    g.y = y;
}

void set_color(std::uint8_t index) { g.colour = static_cast<std::uint8_t>(index & 15); }

void circle(std::int16_t cx, std::int16_t cy, std::uint16_t radius) {
    // Midpoint circle: the eight symmetric points of each step.
    std::int32_t x = radius, y = 0, err = 1 - x;
    // Walks one octant and mirrors it: radius 3 steps through (3, 0), (3, 1), (2, 2) and stops;
    // radius 0 plots just the centre.
    while (x >= y) {
        const std::int32_t px[] = {x, y, -y, -x, -x, -y, y, x};
        const std::int32_t py[] = {y, x, x, y, -y, -x, -x, -y};
        for (int i = 0; i < 8; ++i) plot(cx + px[i], cy + py[i], g.colour);
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
    g.x = cx;
    g.y = cy;
}

void put_pixel(std::int16_t x, std::int16_t y, std::uint8_t index) {
    plot(x, y, static_cast<std::uint8_t>(index & 15));
}

const Framebuffer& graph_framebuffer() { return g.screen; }

bool graph_take_changed() {
    bool c = g.changed;
    g.changed = false;
    return c;
}
