#include "plot/png.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image/png.hpp"

namespace {

struct Output {
    int fd;
    int error;  // errno of the failed write, 0 when none
};

bool write_bytes(void* context, const unsigned char* data, std::size_t length) {
    auto* out = static_cast<Output*>(context);
    while (length > 0) {
        const ssize_t n = ::write(out->fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out->error = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

void framebuffer_row(void* context, int y, std::uint8_t* out) {
    const auto* fb = static_cast<const Framebuffer*>(context);
    std::memcpy(out, fb->pixel[y], screen_width);
}

// The whole PNG onto out->fd; false when the encoder or a write stopped it.
bool encode(const Framebuffer& fb, Output* out) {
    const PngImage image{screen_width, screen_height,   palette_rgb,
                         16,           framebuffer_row, const_cast<Framebuffer*>(&fb)};
    return png_encode(image, PngSink{write_bytes, out});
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
    Output out{-1, 0};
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
    return fail(message, path,
                out.error != 0 ? std::strerror(out.error) : "the PNG encoder failed");
}
