#include "image/sixel.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A run of count sixels c: repeated with "!count" where that is shorter.
void put_run(std::string& out, char c, int count) {
    if (count > 3) {
        char text[16];
        const int n = std::snprintf(text, sizeof text, "!%d", count);
        out.append(text, static_cast<std::size_t>(n));
        out.push_back(c);
    } else {
        out.append(static_cast<std::size_t>(count), c);
    }
}

}  // namespace

int sixel_percent(int component) { return (component * 200 + 255) / 510; }

void encode_sixel(const Framebuffer& fb, const Canvas& canvas, std::string& out) {
    const int width = canvas.width, height = canvas.height - canvas.height % 6;
    char text[64];
    // The bands first, into data of their own: the colours they show are
    // defined ahead of them, as terminals expect, and known only once they
    // are made.
    std::string data;
    bool used[16] = {};
    CanvasRows rows(fb, canvas);
    std::vector<std::uint8_t> band(static_cast<std::size_t>(width) * 6);
    // For each colour, the six bits of each column of the band.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(width) * 16, 0);
    for (int top = 0; top < height; top += 6) {
        for (int k = 0; k < 6; ++k) rows.row(top + k, &band[static_cast<std::size_t>(k) * width]);
        bool present[16] = {};
        for (int k = 0; k < 6; ++k) {
            const std::uint8_t* line = &band[static_cast<std::size_t>(k) * width];
            for (int x = 0; x < width; ++x) {
                const int c = line[x] & 15;
                present[c] = true;
                bits[static_cast<std::size_t>(c) * width + x] |= static_cast<std::uint8_t>(1 << k);
            }
        }
        if (top > 0) data.push_back('-');
        bool first = true;
        for (int c = 0; c < 16; ++c) {
            if (!present[c]) continue;
            used[c] = true;
            if (!first) data.push_back('$');
            first = false;
            std::snprintf(text, sizeof text, "#%d", c);
            data += text;
            std::uint8_t* b = &bits[static_cast<std::size_t>(c) * width];
            int end = width;
            while (end > 0 && b[end - 1] == 0) --end;  // what is left blank is not sent
            for (int x = 0; x < end;) {
                int n = 1;
                while (x + n < end && b[x + n] == b[x]) ++n;
                put_run(data, static_cast<char>('?' + b[x]), n);
                x += n;
            }
            std::fill(b, b + end, 0);  // ready for the next band
        }
    }
    std::snprintf(text, sizeof text, "\x1bP0;1;0q\"1;1;%d;%d", width, height);
    out += text;
    for (int c = 0; c < 16; ++c) {
        if (!used[c]) continue;
        const std::uint32_t rgb = palette_rgb[c];
        std::snprintf(text, sizeof text, "#%d;2;%d;%d;%d", c, sixel_percent(rgb >> 16 & 255),
                      sixel_percent(rgb >> 8 & 255), sixel_percent(rgb & 255));
        out += text;
    }
    out += data;
    out += "\x1b\\";
}
