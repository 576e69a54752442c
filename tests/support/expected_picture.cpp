// Writes the pictures the graphics stage must show, after the samples and
// after the curve, as binary PPM files: expected_picture SAMPLES CURVE. Worked
// out without the program's plot or graphics code: the sample positions and
// the curve's pixels come from the MPFR reference of the run, each circle of
// radius 1 is the four pixels next to its centre, and each segment is the
// pixel nearest to the exact line at every step along its longer axis, a
// tie (the line exactly midway between two pixels) going towards the
// segment's end.
// Each further WIDTHxHEIGHT FILE is the curve's picture as a window of that
// size shows it: scaled by the largest whole number that fits (at least 1),
// each pixel a square block, centred on black, the odd pixel of a border
// going right and below. After "--", the fit's options as lsqfit takes them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>  // labs
#include <cstring>
#include <vector>

#include "support/reference_choice.hpp"
#include "support/reference_run.hpp"

namespace {

constexpr int plot_width = 640, plot_height = 480;

// The standard 16-colour palette's entries the picture uses.
enum Colour : std::uint32_t {
    black = 0x000000,
    light_green = 0x55FF55,
    light_red = 0xFF5555,
    yellow = 0xFFFF55,
};

struct Picture {
    int width = plot_width, height = plot_height;
    std::vector<std::uint32_t> rgb = std::vector<std::uint32_t>(width * height, black);

    void put(int x, int y, std::uint32_t c) {
        if (x >= 0 && x < width && y >= 0 && y < height) rgb[y * width + x] = c;
    }

    bool write(const char* path) const {
        std::FILE* f = std::fopen(path, "wb");
        if (!f) return false;
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        for (std::uint32_t v : rgb) {
            const unsigned char px[3] = {static_cast<unsigned char>(v >> 16),
                                         static_cast<unsigned char>(v >> 8),
                                         static_cast<unsigned char>(v)};
            std::fwrite(px, 1, 3, f);
        }
        return std::fclose(f) == 0;
    }
};

// The integer nearest to n / d (d > 0); a tie goes away from 0.
int nearest(long n, long d) {
    const long q = (2 * std::labs(n) + d) / (2 * d);
    return static_cast<int>(n < 0 ? -q : q);
}

void segment(Picture& p, std::pair<int, int> from, std::pair<int, int> to) {
    const long dx = to.first - from.first, dy = to.second - from.second;
    const long steps = std::labs(dx) > std::labs(dy) ? std::labs(dx) : std::labs(dy);
    if (steps == 0) return p.put(from.first, from.second, yellow);
    for (long k = 0; k <= steps; ++k)
        p.put(from.first + nearest(k * dx, steps), from.second + nearest(k * dy, steps), yellow);
}

void circle(Picture& p, std::pair<int, int> c) {
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        p.put(c.first + dx, c.second + dy, light_green);
}

Picture framed(const Picture& p, int window_width, int window_height) {
    Picture f;
    f.width = window_width;
    f.height = window_height;
    f.rgb.assign(static_cast<std::size_t>(f.width) * f.height, black);
    int scale = std::min(window_width / p.width, window_height / p.height);
    if (scale < 1) scale = 1;
    const int left = (window_width - p.width * scale) / 2;
    const int top = (window_height - p.height * scale) / 2;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    f.put(left + x * scale + dx, top + y * scale + dy, p.rgb[y * p.width + x]);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int files = argc;  // the fit's options follow "--"
    ReferenceChoice choice;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0) {
            files = i;
            if (!read_reference_choice(argc, argv, i + 1, choice)) return 2;
            break;
        }
    if (files < 3 || files % 2 == 0) {
        std::fprintf(stderr,
                     "usage: expected_picture SAMPLES.ppm CURVE.ppm [WIDTHxHEIGHT FILE.ppm]... "
                     "[-- FIT OPTIONS]\n");
        return 2;
    }
    const ReferenceRun run = reference_run(choice);
    if (run.samples.empty()) return 1;
    Picture p;
    circle(p, run.samples[0]);
    for (std::size_t i = 1; i < run.samples.size(); ++i) {
        segment(p, run.samples[i - 1], run.samples[i]);
        circle(p, run.samples[i]);
    }
    if (!p.write(argv[1])) return 1;
    for (auto [x, y] : run.curve) p.put(x, y, light_red);
    if (!p.write(argv[2])) return 1;
    for (int i = 3; i + 1 < files; i += 2) {
        int w = 0, h = 0;
        char end = 0;
        if (std::sscanf(argv[i], "%dx%d%c", &w, &h, &end) != 2 || w < 1 || h < 1) {
            std::fprintf(stderr, "expected_picture: not a size: %s\n", argv[i]);
            return 2;
        }
        if (!framed(p, w, h).write(argv[i + 1])) return 1;
    }
    return 0;
}
