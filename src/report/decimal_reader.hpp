// Decimals read into 80-bit values, correctly rounded to the nearest (ties to
// the even significand), subnormals included, on every machine alike: the
// inverse of the shortest decimals of exact_decimal.hpp, which read back here
// to the bits they were written from.
//
// The form: an optional sign, digits with at most one point among them (at
// least one digit), and an optional exponent, e or E with an optional sign and
// digits: "4", "-0.002", ".5", "3.", "1e-3", "+2.5E+04". Nothing before or
// after it, no blanks.
#pragma once

#include <string_view>

#include "number/float80.hpp"

enum class DecimalStatus {
    ok,
    malformed,     // not of the form above
    not_finite,    // an infinity or a NaN spelled out (inf, infinity, nan)
    out_of_range,  // rounds past the largest finite value
};

struct DecimalValue {
    DecimalStatus status = DecimalStatus::malformed;
    Float80 value{0, 0};  // when ok
};

DecimalValue read_decimal(std::string_view text);
