/*
 * Gathers output bytes in a fixed buffer and passes them to the backend when it is full, at a
 * flush, and before clearing or waiting for a key.
 */
#include "platform/text.hpp"

#include <algorithm>
#include <cstring>

#include "platform/backend.hpp"

namespace {

unsigned char pending[4096];  // the statement being built
volatile std::size_t pending_count = 0;

void write_pending() {
    std::size_t n = pending_count;
    // Zeroed before the write, so a signal handler flushing meanwhile does not send the same bytes
    // again.
    pending_count = 0;
    if (n > 0) backend_write(pending, n);
}

}  // namespace

void screen_clear() {
    backend_check_interrupt();
    write_pending();
    backend_clear();
}

void screen_put(std::string_view text) {
    while (!text.empty()) {
        if (pending_count == sizeof pending) write_pending();
        std::size_t n = std::min(text.size(), sizeof pending - pending_count);
        std::memcpy(pending + pending_count, text.data(), n);
        // Raised only after the copy, so such a handler never sends unfilled bytes.
        pending_count = pending_count + n;
        text.remove_prefix(n);
    }
}

void screen_flush() {
    backend_check_interrupt();
    write_pending();
}

unsigned char wait_key() {
    backend_check_interrupt();
    write_pending();
    return backend_read_key();
}

void screen_flush_for_stop() { write_pending(); }
