// Starting and closing the graphics screen: the backend is asked for a screen
// (a window, or a picture on the terminal) and shows the framebuffer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framebuffer.hpp"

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

void close_graph();  // back to the text screen: blank, cursor top-left
