// Writes the framebuffer the graphics stage should show, after the samples
// and after the curve, as binary PPM files: plot_reference SAMPLES CURVE.
// The window test compares screenshots of the real window with them.
#include <cstdio>

#include "platform/graphics.hpp"
#include "plot/plot.hpp"
#include "support/fixtures.hpp"
#include "support/scripted.hpp"

namespace {

bool write_ppm(const char* path) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", screen_width, screen_height);
    const Framebuffer& fb = graph_framebuffer();
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            std::uint32_t rgb = palette_rgb[fb.pixel[y][x]];
            unsigned char px[3] = {static_cast<unsigned char>(rgb >> 16),
                                   static_cast<unsigned char>(rgb >> 8),
                                   static_cast<unsigned char>(rgb)};
            std::fwrite(px, 1, 3, f);
        }
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: plot_reference SAMPLES.ppm CURVE.ppm\n");
        return 2;
    }
    scripted::reset();
    auto w = fitted_workspace();
    if (!start_graphics(*w)) return 1;
    plot_samples(*w);
    if (!write_ppm(argv[1])) return 1;
    plot_curve(*w);
    if (!write_ppm(argv[2])) return 1;
    return 0;
}
