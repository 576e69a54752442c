/*
 * Writes a P6 header, then the palette colour of each pixel as three bytes, row by row.
 */
#include "support/framebuffer_ppm.hpp"

#include <cstdio>

#include "platform/graphics.hpp"

bool write_framebuffer_ppm(const char* path) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", screen_width, screen_height);
    const Framebuffer& fb = graph_framebuffer();
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            std::uint32_t rgb = palette_rgb[fb.pixel[y][x]];
            // Red is the third byte from the bottom: 0x123456 gives 12, 34, 56 in hex.
            unsigned char px[3] = {static_cast<unsigned char>(rgb >> 16),
                                   static_cast<unsigned char>(rgb >> 8),
                                   static_cast<unsigned char>(rgb)};
            std::fwrite(px, 1, 3, f);
        }
    // Closing writes out what is still buffered, and a failure there returns false.
    return std::fclose(f) == 0;
}
