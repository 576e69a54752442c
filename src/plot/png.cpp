/*
 * Turns a framebuffer into an indexed PNG and puts it on disk or another descriptor.
 * write_plot_png gives write_whole_file the producer write_png, which hands the encoder two
 * callbacks: framebuffer_row supplies pixels and write_bytes takes the encoded bytes. The
 * callbacks share no globals; a failed write leaves its errno in Output, where write_png finds it.
 */
#include "plot/png.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/png.hpp"
#include "platform/whole_file.hpp"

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
            // A write that takes nothing without failing sets no errno, so ENOSPC stands for it
            // and error is still non-zero.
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

// The whole PNG onto fd: 0, the errno of the write that failed, or -1 when
// the encoder stopped.
int write_png(int fd, void* context, char* cause, std::size_t size) {
    Output out{fd, 0};
    const PngImage image{screen_width, screen_height, palette_rgb, 16, framebuffer_row, context};
    if (png_encode(image, PngSink{write_bytes, &out})) return 0;
    if (out.error != 0) return out.error;
    std::snprintf(cause, size, "%s", "the PNG encoder failed");
    return -1;
}

}  // namespace

bool write_plot_png(const Framebuffer& fb, const std::string& path, std::string& message) {
    return write_whole_file(path, write_png, const_cast<Framebuffer*>(&fb), message);
}
