// ExtReal to and from its 80-bit pattern, for code that works on the bits.
#pragma once

#include <cstring>

#include "main/workspace.hpp"
#include "platform/float80.hpp"

inline Float80 ext_bits(ExtReal x) {
    unsigned char bytes[sizeof(ExtReal)];
    std::memcpy(bytes, &x, sizeof bytes);
    Float80 b;
    std::memcpy(&b.significand, bytes, 8);  // the x87 layout: significand, then sign and exponent
    std::memcpy(&b.sign_exponent, bytes + 8, 2);
    return b;
}

inline ExtReal ext_from_bits(Float80 b) {
    unsigned char bytes[sizeof(ExtReal)] = {};
    std::memcpy(bytes, &b.significand, 8);
    std::memcpy(bytes + 8, &b.sign_exponent, 2);
    ExtReal x;
    std::memcpy(&x, bytes, sizeof x);
    return x;
}
