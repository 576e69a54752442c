// Writes the pictures the graphics stage must show, after the samples and
// after the curve, as binary PPM files: expected_picture SAMPLES CURVE. Worked
// out without the program's plot or graphics code: the sample positions and
// the curve's pixels come from the MPFR reference of the run, each circle of
// radius 1 is the four pixels next to its centre, and each segment is the
// pixel nearest to the exact line at every step along its longer axis, a
// tie (the line exactly midway between two pixels) going towards the
// segment's end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>  // labs
#include <vector>

#include "support/reference_run.hpp"

namespace {

constexpr int width = 640, height = 480;

// The standard 16-colour palette's entries the picture uses.
enum Colour : std::uint32_t {
    black = 0x000000,
    light_green = 0x55FF55,
    light_red = 0xFF5555,
    yellow = 0xFFFF55,
};

struct Picture {
    std::vector<std::uint32_t> rgb = std::vector<std::uint32_t>(width * height, black);

    void put(int x, int y, Colour c) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: expected_picture SAMPLES.ppm CURVE.ppm\n");
        return 2;
    }
    const ReferenceRun run = reference_run();
    if (run.samples.size() != 11) return 1;
    Picture p;
    circle(p, run.samples[0]);
    for (std::size_t i = 1; i < run.samples.size(); ++i) {
        segment(p, run.samples[i - 1], run.samples[i]);
        circle(p, run.samples[i]);
    }
    if (!p.write(argv[1])) return 1;
    for (auto [x, y] : run.curve) p.put(x, y, light_red);
    return p.write(argv[2]) ? 0 : 1;
}
