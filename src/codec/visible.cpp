/*
 * Turns arbitrary bytes into text that stays on one line. visible_text feeds them to a Utf8Decoder
 * and hands each whole character to shown, which keeps its bytes or spells an escape; bytes that
 * form no character become \xHH. Each piece passes through one lambda that enforces the limit, and
 * make_visible relies on that limit to write back into its own buffer.
 */
#include "codec/visible.hpp"

#include <cstring>

#include "codec/utf8.hpp"

namespace {

// Characters that move the cursor to another line or reorder what follows
// on the line, though they are no C0 or C1 control.
bool hidden_format(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

const char hex[] = "0123456789abcdef";

std::string byte_escape(unsigned char b) { return {'\\', 'x', hex[b >> 4], hex[b & 15]}; }

std::string shown(char32_t c, std::string_view bytes) {
    switch (c) {
        case 0x07:
            return "\\a";
        case 0x08:
            return "\\b";
        case 0x09:
            return "\\t";
        case 0x0A:
            return "\\n";
        case 0x0B:
            return "\\v";
        case 0x0C:
            return "\\f";
        case 0x0D:
            return "\\r";
        case 0x1B:
            return "\\e";
        // Doubled, so that a backslash and an n in the text differ from an escaped line feed.
        case '\\':
            return "\\\\";
        default:
            break;
    }
    if (c < 0x20 || c == 0x7F) return byte_escape(static_cast<unsigned char>(c));
    if ((c >= 0x80 && c <= 0x9F) || hidden_format(c)) {
        std::string out = "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
        return out;
    }
    return std::string(bytes);
}

}  // namespace

std::string visible_text(std::string_view text, std::size_t limit) {
    std::string out;
    auto add = [&](const std::string& piece) {
        if (out.size() + piece.size() > limit) {
            // With limit 5 and "abc" written, a 4-byte escape does not fit; the limit drops to 3,
            // so a later single letter is refused too.
            limit = out.size();  // nothing after a piece cut off
            return;
        }
        out += piece;
    };
    auto add_bytes = [&](std::string_view bytes) {
        for (char b : bytes) add(byte_escape(static_cast<unsigned char>(b)));
    };
    Utf8Decoder utf8;
    std::size_t start = 0;  // where the character being decoded began
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        switch (utf8.feed(b)) {
            case Utf8Decoder::Step::character:
                add(shown(utf8.code(), text.substr(start, i + 1 - start)));
                start = i + 1;
                break;
            case Utf8Decoder::Step::more:
                break;
            case Utf8Decoder::Step::invalid:
                add_bytes(text.substr(start, i + 1 - start));
                start = i + 1;
                break;
            case Utf8Decoder::Step::broken:
                // The character begun is no character; this byte may begin the next.
                add_bytes(text.substr(start, i - start));
                start = i;
                // Cancels the loop's ++i, so the same byte is fed again. The decoder is then
                // between characters and cannot answer broken twice running, so the loop moves on.
                --i;
                break;
        }
    }
    // Text ending inside a character leaves its bytes here; otherwise start equals the size and
    // nothing is added.
    add_bytes(text.substr(start));
    return out;
}

void make_visible(char* message, std::size_t size) {
    if (size == 0) return;
    // One byte is kept for the terminating zero. Escapes lengthen the text, so its end may be
    // lost.
    const std::string shown = visible_text(message, size - 1);
    std::memcpy(message, shown.c_str(), shown.size() + 1);
}
