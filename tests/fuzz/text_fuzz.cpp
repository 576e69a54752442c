// Any code-page-866 text reaches the terminal as valid UTF-8 in which the
// only control bytes are CR, LF, BS and BEL, one character per input byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codec/cp866.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the chunk size, so that the splitting is fuzzed too.
    const std::size_t room = 4 + data[0] % 61;
    const unsigned char* bytes = data + 1;
    std::size_t count = size - 1;
    std::size_t characters = 0;
    char out[64];
    while (count > 0) {
        std::size_t before = count;
        std::size_t n = terminal_text(bytes, count, out, room);
        if (n == 0 || n > room || count >= before) std::abort();
        for (std::size_t i = 0; i < n;) {
            auto b = static_cast<unsigned char>(out[i]);
            int length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
            if (length == 0 || i + length > n) std::abort();
            for (int k = 1; k < length; ++k)
                if ((static_cast<unsigned char>(out[i + k]) & 0xC0) != 0x80) std::abort();
            if (length == 1 && (b < 0x20 || b == 0x7F) && b != '\r' && b != '\n' && b != '\b' &&
                b != '\a')
                std::abort();
            i += static_cast<std::size_t>(length);
            ++characters;
        }
    }
    if (characters != size - 1) std::abort();
    return 0;
}
