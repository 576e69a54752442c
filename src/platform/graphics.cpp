/*
 * Opens and closes the backend's graphics screen and keeps the outcome of the last start for
 * graph_result. init_graph closes a screen still open, asks the backend for a new one and blanks
 * the framebuffer only once that succeeds.
 */
#include "platform/graphics.hpp"

#include "platform/backend.hpp"

namespace {

struct GraphicsState {
    bool active = false;
    std::int16_t result = graph::ok;
    char cause[256] = "";  // why the display could not be opened
} g;

}  // namespace

void init_graph(std::int16_t& driver, std::int16_t& mode, const char*) {
    if (g.active) backend_graphics_close();
    g.active = false;
    g.cause[0] = '\0';
    backend_interrupt_at_once(true);  // a display may take the start and never answer
    bool opened = backend_graphics_open(g.cause, sizeof g.cause);
    backend_interrupt_at_once(false);
    if (!opened) {
        // On failure driver and mode keep the caller's values.
        g.result = graph::not_detected;
        return;
    }
    driver = graph::vga;
    mode = graph::vga_hi;
    framebuffer_reset();
    g.active = true;
    g.result = graph::ok;
}

std::int16_t graph_result() {
    std::int16_t r = g.result;
    // The cause text is kept, so graph_error_msg can still give it after this reset.
    g.result = graph::ok;
    return r;
}

std::string graph_error_msg(std::int16_t code) {
    switch (code) {
        case graph::ok:
            return "No error";
        case graph::not_detected:
            return g.cause[0] ? std::string(g.cause) : "Graphics hardware not detected";
        default:
            return "Graphics error (" + std::to_string(code) + ")";
    }
}

void close_graph() {
    if (!g.active) return;
    g.active = false;
    backend_graphics_close();
}
