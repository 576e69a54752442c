/*
 * Turns the canvas into a PNG held in memory and wraps it, in base64, in one of two terminal
 * escapes. CanvasRows supplies the colour indices row by row through canvas_row, and append_bytes
 * collects the encoder's output in a string, both reached through untyped context pointers. Each
 * escape encoder finishes the PNG in a string of its own first, so a failed encoding leaves the
 * caller's output untouched.
 */
#include "image/inline_images.hpp"

#include <cstdio>

#include "image/png.hpp"

namespace {

// A multiple of 4, so no group of four base64 digits is split between chunks.
constexpr std::size_t kitty_chunk = 4096;  // base64 bytes a chunk, at most

void canvas_row(void* context, int y, std::uint8_t* out) {
    static_cast<CanvasRows*>(context)->row(y, out);
}

bool append_bytes(void* context, const unsigned char* data, std::size_t size) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
    return true;
}

}  // namespace

void append_base64(std::string& out, const unsigned char* p, std::size_t n) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.reserve(out.size() + (n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        for (int shift : {18, 12, 6, 0}) out.push_back(digits[(v >> shift) & 63]);
    }
    // One or two bytes are left: the single byte 77 gives the digits T and Q, then two padding
    // signs.
    if (i < n) {
        const std::uint32_t v = (p[i] << 16) | (i + 1 < n ? p[i + 1] << 8 : 0);
        out.push_back(digits[(v >> 18) & 63]);
        out.push_back(digits[(v >> 12) & 63]);
        out.push_back(i + 1 < n ? digits[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
}

bool encode_png(const Framebuffer& fb, const Canvas& canvas, std::string& out) {
    CanvasRows rows(fb, canvas);
    const PngImage image{canvas.width, canvas.height, palette_rgb, 16, canvas_row, &rows};
    return png_encode(image, PngSink{append_bytes, &out});
}

bool encode_kitty(const Framebuffer& fb, const Canvas& canvas, int id, std::string& out) {
    std::string png, encoded;
    if (!encode_png(fb, canvas, png)) return false;
    append_base64(encoded, reinterpret_cast<const unsigned char*>(png.data()), png.size());
    char head[96];
    // This first escape carries only the settings; m=1 says that more follows, and the empty m=0
    // escape ends the image.
    std::snprintf(head, sizeof head, "\x1b_Ga=T,f=100,i=%d,q=2,m=1\x1b\\", id);
    out += head;
    for (std::size_t at = 0; at < encoded.size(); at += kitty_chunk) {
        out += "\x1b_Gm=1;";
        out.append(encoded, at, kitty_chunk);
        out += "\x1b\\";
    }
    out += "\x1b_Gm=0\x1b\\";
    return true;
}

bool encode_iterm(const Framebuffer& fb, const Canvas& canvas, int columns, int rows,
                  std::string& out) {
    std::string png;
    if (!encode_png(fb, canvas, png)) return false;
    char head[160];
    // size counts the PNG's own bytes, not the longer base64 text.
    std::snprintf(head, sizeof head,
                  "\x1b]1337;File=inline=1;size=%zu;width=%d;height=%d;preserveAspectRatio=0:",
                  png.size(), columns, rows);
    out += head;
    append_base64(out, reinterpret_cast<const unsigned char*>(png.data()), png.size());
    out += "\a";
    return true;
}
