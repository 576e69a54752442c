// Numbers as text, exactly reproducibly: integers in plain decimal; ExtReal
// values from one conversion to 18 significant decimal digits, rounded half-up
// on that digit string, in fixed notation (decimals >= 0) or floating notation
// (decimals < 0, with width - 8 significant digits, 2 to 18). A width is a
// minimum: shorter text gets blanks in front and nothing is ever cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/workspace.hpp"

std::string format_integer(std::int32_t value, std::int16_t width);
std::string format_char(char c, std::int16_t width);
std::string format_string(std::string_view s, std::int16_t width);
std::string format_real(ExtReal x, std::int16_t width, std::int16_t decimals);

// The 18-digit decimal form of |x|: d0.d1...d17 * 10^exponent. Zero and
// denormals give no digits and exponent 0.
struct DecimalDigits {
    char digit[18];
    int count;  // 0 or 18
    int exponent;
};
DecimalDigits decimal_digits(ExtReal x);

// 10^(8 * 2^k) for k = 0..9, each the nearest ExtReal: the powers of ten the
// conversion scales by.
extern const ExtReal ten_to_8_times_2_to[10];
// 10^18, exact: a scaled value that reaches it has 19 digits.
inline constexpr ExtReal decimal_digits_limit = 1000000000000000000;
