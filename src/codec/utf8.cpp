/*
 * Decodes UTF-8 a byte at a time and encodes single code points. Between calls the decoder holds
 * the bits gathered, the continuation bytes still due and the range allowed for the next one, so
 * bytes of separate streams must not be mixed in one object.
 */
#include "codec/utf8.hpp"

Utf8Decoder::Step Utf8Decoder::feed(unsigned char byte) {
    if (remaining_ == 0) {
        if (byte < 0x80) {
            code_ = byte;
            return Step::character;
        }
        if (!is_lead(byte)) return Step::invalid;
        remaining_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        // The mask keeps the lead's payload bits: for E2, remaining_ is 2, 0x7F >> 3 is 0x0F and 2
        // is left.
        code_ = byte & (0x7Fu >> (remaining_ + 1));
        // The second byte's range excludes the overlong forms (E0, F0), the
        // surrogates (ED) and what lies past U+10FFFF (F4).
        low_ = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : 0x80;
        high_ = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : 0xBF;
        return Step::more;
    }
    if (byte < low_ || byte > high_) {
        remaining_ = 0;
        return Step::broken;
    }
    // Only the second byte has a narrowed range; without this reset E0 A0 80 would break at its
    // third byte.
    low_ = 0x80;
    high_ = 0xBF;
    code_ = (code_ << 6) | (byte & 0x3Fu);
    return --remaining_ == 0 ? Step::character : Step::more;
}

std::size_t utf8_encode(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}
