// Writes the framebuffer the graphics stage should show, after the samples
// and after the curve, as binary PPM files: plot_reference SAMPLES CURVE.
// The window test compares screenshots of the real window with them.
#include <cstdio>

#include "platform/graphics.hpp"
#include "plot/plot.hpp"
#include "support/fixtures.hpp"
#include "support/framebuffer_ppm.hpp"
#include "support/scripted.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: plot_reference SAMPLES.ppm CURVE.ppm\n");
        return 2;
    }
    scripted::reset();
    auto w = fitted_workspace();
    if (!start_graphics(*w)) return 1;
    plot_samples(*w);
    if (!write_framebuffer_ppm(argv[1])) return 1;
    plot_curve(*w);
    if (!write_framebuffer_ppm(argv[2])) return 1;
    return 0;
}
