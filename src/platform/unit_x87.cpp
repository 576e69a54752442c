// The x87 unit's operations that need an instruction of their own.
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/unit.hpp"

ExtReal ext_sqrt(ExtReal x) {
    if (x < 0 || std::isnan(x)) invalid_operation();
    // The instruction the compiler emits for std::sqrt too; written out, so
    // that no call into libm (for errno) is left and the program needs no libm.
    ExtReal r;
    asm("fsqrt" : "=t"(r) : "0"(x));
    return r;
}

std::int32_t ext_round(ExtReal x) {
    constexpr ExtReal lowest = std::numeric_limits<std::int32_t>::min();
    constexpr ExtReal highest = std::numeric_limits<std::int32_t>::max();
    ExtReal r = round_integral(x);
    if (!(r >= lowest && r <= highest)) invalid_operation();
    // r is integral and in range, so storing it needs no change of rounding
    // mode (which a cast would make, twice, at a high price).
    std::int32_t i;
    asm("fistpl %0" : "=m"(i) : "t"(r) : "st");
    return i;
}
