// A 16-colour graphics screen of 640 x 480 pixels with its origin top-left.
// Drawing goes into a framebuffer of colour indices; the backend only shows
// it. Coordinates are signed 16-bit; whatever falls off the screen is clipped.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int screen_width = 640;
inline constexpr int screen_height = 480;

namespace colour {
inline constexpr std::uint8_t black = 0, light_green = 10, light_red = 12, yellow = 14;
}

// The standard 16-colour palette, as 0xRRGGBB.
extern const std::uint32_t palette_rgb[16];

struct Framebuffer {
    std::uint8_t pixel[screen_height][screen_width];  // colour indices
};

namespace graph {
inline constexpr std::int16_t ok = 0;
inline constexpr std::int16_t not_detected = -2;
inline constexpr std::int16_t detect = 0;  // driver selector: find the hardware
inline constexpr std::int16_t vga = 9;     // what detection reports
inline constexpr std::int16_t vga_hi = 2;  // 640 x 480, 16 colours
}  // namespace graph

// Starts graphics. With driver = detect the display is found and its best mode
// chosen; driver and mode then name the choice. An empty path means the
// current directory. The outcome is read with graph_result().
void init_graph(std::int16_t& driver, std::int16_t& mode, const char* path);
// The result of the last start: 0 or a negative code. Reading it resets it.
std::int16_t graph_result();
// One line describing a result code.
std::string graph_error_msg(std::int16_t code);

void move_to(std::int16_t x, std::int16_t y);
void line_to(std::int16_t x, std::int16_t y);  // both ends drawn; ends at (x, y)
void set_color(std::uint8_t index);
void circle(std::int16_t x, std::int16_t y,
            std::uint16_t radius);  // leaves the position at the centre
void put_pixel(std::int16_t x, std::int16_t y,
               std::uint8_t index);  // position and colour unchanged
void close_graph();                  // back to the text screen: blank, cursor top-left

// For the backend and for tests.
const Framebuffer& graph_framebuffer();
bool graph_take_changed();  // true once after every change
