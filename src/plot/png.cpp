// libpng is opened when a plot is to be kept, like the display libraries:
// linked, it and the zlib it brings would be loaded before every listing.
#include "plot/png.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/dynamic_library.hpp"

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

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool fail(std::string& message, const std::string& path, const char* cause) {
    message = "cannot write ";
    message += path;
    message += ": ";
    message += cause;
    return false;
}

}  // namespace

bool write_plot_png(const Framebuffer& fb, const std::string& path, std::string& message) {
    if (path.empty()) return fail(message, path, std::strerror(ENOENT));
    struct stat st {};
    const bool in_place = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (in_place && S_ISDIR(st.st_mode)) return fail(message, path, std::strerror(EISDIR));

    std::string temporary;
    Output out{-1, 0, ""};
    if (in_place) {
        out.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        temporary = directory_of(path) + "/." + base_of(path) + ".XXXXXX";
        out.fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        // mkstemp makes the file 0600; a kept picture is as readable as any
        // file the user makes.
        if (out.fd >= 0) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(out.fd, 0666 & ~mask);
        }
    }
    if (out.fd < 0) return fail(message, path, std::strerror(errno));

    bool ok = encode(fb, &out);
    if (ok && !in_place && ::fsync(out.fd) != 0) {
        out.error = errno;
        ok = false;
    }
    if (::close(out.fd) != 0 && ok) {
        out.error = errno;
        ok = false;
    }
    if (ok && !in_place && ::rename(temporary.c_str(), path.c_str()) != 0) {
        out.error = errno;
        ok = false;
    }
    if (ok) return true;
    if (!in_place) ::unlink(temporary.c_str());
    return fail(message, path, out.error != 0 ? std::strerror(out.error) : out.cause);
}
