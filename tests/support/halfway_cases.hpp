// Values halfway between two integers, each with the even one it rounds to:
// the cases of every rounding to an integer in the program (to an ExtReal, to
// a pixel position).
#pragma once

#include <cstdint>

#include "support/ext_values.hpp"

struct Halfway {
    std::int64_t halves;  // the value is halves / 2
    std::int32_t even;
    ExtReal value() const { return ratio(halves, 2); }
};

inline constexpr Halfway halfway_cases[] = {{1, 0}, {3, 2}, {5, 2}, {-5, -2}};
