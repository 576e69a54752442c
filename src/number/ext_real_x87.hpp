// ExtReal as the x87's own long double: each operation is one instruction of
// the unit, and its faults trap through the control word (src/unit).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "number/float80.hpp"

// The printed digits depend on every rounding being done in the x87 80-bit
// format; elsewhere the software type is the one to build with.
static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384 &&
                  std::numeric_limits<long double>::min_exponent == -16381,
              "long double is not the x87 80-bit format: configure with -DLSQFIT_SOFT_EXTREAL=ON");

using ExtReal = long double;

namespace x87_detail {
// A long double as it lies in memory: 10 bytes of the format, then padding.
struct Layout {
    std::uint64_t significand;
    std::uint16_t sign_exponent;
    unsigned char padding[sizeof(long double) - 10];
};
}  // namespace x87_detail

constexpr Float80 ext_bits(ExtReal x) {
    if (std::is_constant_evaluated()) {
        const auto l = std::bit_cast<x87_detail::Layout>(x);
        return {l.significand, l.sign_exponent};
    }
    // Read from where the argument lies: the bit_cast would load it into the
    // unit and store it again before the integer loads, which stall on that
    // store (a third of the cost of a call of ln or exp).
    Float80 b;
    std::memcpy(&b.significand, &x, sizeof b.significand);
    std::memcpy(&b.sign_exponent, reinterpret_cast<const unsigned char*>(&x) + 8,
                sizeof b.sign_exponent);
    return b;
}

constexpr ExtReal ext_from_bits(Float80 b) {
    return std::bit_cast<ExtReal>(x87_detail::Layout{b.significand, b.sign_exponent, {}});
}

inline ExtReal ext_fabs(ExtReal x) { return std::fabs(x); }
inline bool ext_signbit(ExtReal x) { return std::signbit(x); }
inline bool ext_is_nan(ExtReal x) { return std::isnan(x); }
inline bool ext_is_inf(ExtReal x) { return std::isinf(x); }

// Rounded by the control word's rounding (nearest even); its inexactness is
// masked, so it never traps.
inline ExtReal round_integral(ExtReal x) {
    ExtReal r;
    asm("frndint" : "=t"(r) : "0"(x));  // the C library's version saves the unit's whole state
    return r;
}
