// UTF-8 encoding, and decoding a byte at a time, shared by every input that delivers text:
// the terminal's bytes and the window's text events. Only the shortest form
// of a Unicode scalar value is a character (RFC 3629): overlong forms,
// surrogates and values past U+10FFFF are broken.
#pragma once

#include <cstddef>

class Utf8Decoder {
   public:
    enum class Step {
        character,  // code() is a whole character
        more,       // the byte belongs to a character that goes on
        invalid,    // the byte can start no character; it is used up
        broken,     // the character so far cannot go on with this byte, which
                    // is not used up: feed it again, as the start of the next
    };

    Step feed(unsigned char byte);
    char32_t code() const { return code_; }
    bool in_character() const { return remaining_ > 0; }

    // The longest lead byte of a sequence is F4; a lead is C2..F4.
    static bool is_lead(unsigned char byte) { return byte >= 0xC2 && byte <= 0xF4; }

   private:
    char32_t code_ = 0;
    int remaining_ = 0;                       // continuation bytes still to come
    unsigned char low_ = 0x80, high_ = 0xBF;  // the range of the next byte
};

// Writes the UTF-8 form of c to out (room for 4 bytes); returns its length.
std::size_t utf8_encode(char32_t c, char* out);
