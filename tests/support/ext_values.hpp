// Writing ExtReal values in tests the same way for both implementations:
// decimal values as a quotient of integers (one rounding, so the nearest
// ExtReal), and values the compiler must not fold, so that a fault happens at
// run time where the test expects it.
#pragma once

#include <cstdio>
#include <string>

#include "core/workspace.hpp"
#include "number/ext_bits.hpp"

// n / d in one correctly rounded division: the ExtReal nearest to it.
inline ExtReal ratio(std::int64_t n, std::int64_t d) { return ExtReal(n) / ExtReal(d); }

// x, but unknown to the optimiser.
inline ExtReal hidden(ExtReal x) {
    asm volatile("" : "+m"(x));
    return x;
}

// Makes the computation of x happen, whatever becomes of its value.
inline void use(ExtReal x) { asm volatile("" : : "m"(x)); }

// The bits as text, sign and exponent first, for failure messages.
inline std::string hex(Float80 b) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X:%016llX", b.sign_exponent,
                  static_cast<unsigned long long>(b.significand));
    return text;
}
