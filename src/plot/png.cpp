// libpng is opened when a plot is to be kept, like the display libraries:
// linked, it and the zlib it brings would be loaded before every listing.
#include "plot/png.hpp"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include "platform/dynamic_library.hpp"
#include "platform/whole_file.hpp"

namespace {

#define PNG_FUNCTIONS(X)        \
    X(png_create_write_struct)  \
    X(png_create_info_struct)   \
    X(png_destroy_write_struct) \
    X(png_set_longjmp_fn)       \
    X(png_longjmp)              \
    X(png_error)                \
    X(png_get_io_ptr)           \
    X(png_get_error_ptr)        \
    X(png_set_write_fn)         \
    X(png_set_IHDR)             \
    X(png_set_PLTE)             \
    X(png_write_info)           \
    X(png_write_row)            \
    X(png_write_end)

LAZY_LIBRARY(PngLibrary, PNG_FUNCTIONS, "libpng16.so.16", "libpng") lib;

struct Output {
    int fd;
    int error;        // errno of the failed write, 0 when none
    char cause[128];  // libpng's own message, when it stopped
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Output*>(lib.png_get_io_ptr(png));
    while (length > 0) {
        const ssize_t n = ::write(out->fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out->error = n < 0 ? errno : ENOSPC;
            lib.png_error(png, "write failed");
        }
        data += n;
        length -= static_cast<png_size_t>(n);
    }
}

void flush_nothing(png_structp) {}

void on_error(png_structp png, png_const_charp text) {
    auto* out = static_cast<Output*>(lib.png_get_error_ptr(png));
    std::snprintf(out->cause, sizeof out->cause, "%s", text);
    lib.png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// The whole PNG onto out->fd; false when libpng or a write stopped it. No
// object with a destructor lives here, as libpng's errors leave by longjmp.
bool encode(const Framebuffer& fb, Output* out) {
    if (!lib.load(out->cause, sizeof out->cause)) return false;
    png_structp png = lib.png_create_write_struct(PNG_LIBPNG_VER_STRING, out, on_error, on_warning);
    if (!png) return false;
    png_infop info = lib.png_create_info_struct(png);
    if (!info || setjmp(*lib.png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        lib.png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    lib.png_set_write_fn(png, out, write_bytes, flush_nothing);
    lib.png_set_IHDR(png, info, screen_width, screen_height, 4, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        palette[i].red = static_cast<png_byte>(palette_rgb[i] >> 16);
        palette[i].green = static_cast<png_byte>(palette_rgb[i] >> 8);
        palette[i].blue = static_cast<png_byte>(palette_rgb[i]);
    }
    lib.png_set_PLTE(png, info, palette, 16);
    lib.png_write_info(png, info);
    png_byte row[screen_width / 2];  // two 4-bit indices a byte, the left one high
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; x += 2)
            row[x / 2] =
                static_cast<png_byte>((fb.pixel[y][x] & 0xf) << 4 | (fb.pixel[y][x + 1] & 0xf));
        lib.png_write_row(png, row);
    }
    lib.png_write_end(png, info);
    lib.png_destroy_write_struct(&png, &info);
    return true;
}

int write_png(int fd, void* context, char* cause, std::size_t size) {
    Output out{fd, 0, ""};
    if (encode(*static_cast<const Framebuffer*>(context), &out)) return 0;
    if (out.error != 0) return out.error;
    std::snprintf(cause, size, "%s", out.cause);
    return -1;
}

}  // namespace

bool write_plot_png(const Framebuffer& fb, const std::string& path, std::string& message) {
    return write_whole_file(path, write_png, const_cast<Framebuffer*>(&fb), message);
}
