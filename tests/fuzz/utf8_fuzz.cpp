// The shared UTF-8 decoder on any bytes: every character it gives is a Unicode
// scalar value whose shortest encoding is exactly the bytes it came from; a
// byte that breaks a character is taken again as the start of the next one
// and never breaks one twice. The window's text path on the same bytes gives
// one printable code-page-866 byte per character, within its room.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/cp866.hpp"
#include "codec/utf8.hpp"
#include "screens/window_keys.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Utf8Decoder utf8;
    std::size_t start = 0;  // where the character being decoded began
    bool again = false;     // the byte at i broke a character and is fed again
    for (std::size_t i = 0; i < size;) {
        switch (utf8.feed(data[i])) {
            case Utf8Decoder::Step::character: {
                char32_t c = utf8.code();
                if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) std::abort();
                char bytes[4];
                std::size_t n = utf8_encode(c, bytes);
                if (n != i + 1 - start || std::memcmp(bytes, data + start, n) != 0) std::abort();
                start = ++i;
                again = false;
                break;
            }
            case Utf8Decoder::Step::more:
                if (utf8.in_character() == false) std::abort();
                ++i;
                again = false;
                break;
            case Utf8Decoder::Step::invalid:
                if (i != start) std::abort();  // only a byte that would start a character
                start = ++i;
                again = false;
                break;
            case Utf8Decoder::Step::broken:
                if (again || i == start || utf8.in_character()) std::abort();
                start = i;
                again = true;
                break;
        }
    }

    const std::string text(reinterpret_cast<const char*>(data), size);  // up to a NUL
    const int room = size > 0 ? 1 + data[0] % 4 : 2;
    unsigned char chars[4];
    int n = window_text_chars(text.c_str(), chars, room);
    if (n < 0 || n > room || (n == 0 && text.c_str()[0] != '\0')) std::abort();
    for (int i = 0; i < n; ++i)
        if (chars[i] < 0x20) std::abort();
    return 0;
}
