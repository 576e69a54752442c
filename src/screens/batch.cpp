/*
 * Writes code-page-866 text to standard output as UTF-8. batch_write converts into a stack buffer
 * and passes it on in blocks; the first failed write is kept in write_error and stops all later
 * output. The state is held in volatile sig_atomic_t flags, because a signal handler may write
 * too.
 */
#include "screens/batch.hpp"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "codec/cp866.hpp"
#include "codec/utf8.hpp"
#include "platform/signals.hpp"

namespace {
volatile sig_atomic_t active = 0;
volatile sig_atomic_t text_shown = 1;  // 0 while the plot has standard output
volatile sig_atomic_t write_error = 0;

void write_to_standard_output(const char* data, std::size_t n) {
    // write may accept only part of the block, so the loop goes on from where it stopped. An
    // interrupted call is repeated and not taken for a failure.
    while (n > 0 && write_error == 0) {
        const ssize_t w = write(STDOUT_FILENO, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EPIPE) end_as_filter(sigpipe_ignored());
        if (w <= 0) {
            // A result of 0 sets no errno, so EIO stands in for it; otherwise the error would look
            // like success.
            write_error = w < 0 ? errno : EIO;
            return;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}
}  // namespace

void batch_start(bool show_text) {
    active = 1;
    text_shown = show_text;
}

bool batch_active() { return active != 0; }

void batch_write(const unsigned char* bytes, std::size_t count) {
    if (!text_shown) return;
    // A statement at a time, on the stack: the run-time error stop writes too.
    char out[4 * 1024];
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Four bytes is the longest UTF-8 sequence, so the next glyph fits whole.
        if (used + 4 > sizeof out) {
            write_to_standard_output(out, used);
            used = 0;
        }
        const unsigned char b = bytes[i];
        if (b == '\r') continue;
        if (b == '\n')
            out[used++] = '\n';
        else
            used += utf8_encode(cp866_glyph[b], out + used);
    }
    write_to_standard_output(out, used);
}

int batch_write_error() { return write_error; }
