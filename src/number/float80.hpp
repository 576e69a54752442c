// The bits of an 80-bit extended real, whatever type carries it: the x87
// register format as it is stored in memory.
#pragma once

#include <cstdint>

struct Float80 {
    std::uint64_t significand;    // bit 63 is the explicit integer bit
    std::uint16_t sign_exponent;  // bit 15 the sign, bits 0..14 the biased exponent
};

inline constexpr int float80_bias = 16383;
inline constexpr std::uint16_t float80_exponent_mask = 0x7fff;
inline constexpr std::uint64_t float80_integer_bit = 1ull << 63;
inline constexpr std::uint64_t float80_quiet_bit = 1ull << 62;  // of a NaN
