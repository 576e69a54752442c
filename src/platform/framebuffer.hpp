// The 640 x 480 framebuffer of the 16-colour graphics screen, origin top-left,
// and the drawing operations on it. Drawing goes into colour indices; a
// backend only shows them. Coordinates are signed 16-bit; whatever falls off
// the screen is clipped.
#pragma once

#include <cstdint>

inline constexpr int screen_width = 640;
inline constexpr int screen_height = 480;

namespace colour {
inline constexpr std::uint8_t black = 0, light_green = 10, light_cyan = 11, light_red = 12,
                              light_magenta = 13, yellow = 14;
}

// The standard 16-colour palette, as 0xRRGGBB.
extern const std::uint32_t palette_rgb[16];

struct Framebuffer {
    std::uint8_t pixel[screen_height][screen_width];  // colour indices
};

void move_to(std::int16_t x, std::int16_t y);
void line_to(std::int16_t x, std::int16_t y);  // both ends drawn; ends at (x, y)
void set_color(std::uint8_t index);
void circle(std::int16_t x, std::int16_t y,
            std::uint16_t radius);  // leaves the position at the centre
void put_pixel(std::int16_t x, std::int16_t y,
               std::uint8_t index);  // position and colour unchanged
// For the backends and for tests.
const Framebuffer& graph_framebuffer();
bool graph_take_changed();  // true once after every change

// Black all over, the position top-left, the colour white: a new graphics
// screen.
void framebuffer_reset();
