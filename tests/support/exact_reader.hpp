// Decimal text to the nearest 80-bit value, exactly: the decimal as a
// quotient of GMP integers, rounded once to nearest even into the format's
// 64-bit significand, its exponent range and its subnormals. Reads what the
// shortest-decimal writer writes and what C's strtold reads of it: an optional
// sign, digits with an optional point, an optional exponent; "inf" and "nan".
#pragma once

#include <optional>
#include <string_view>

#include "number/float80.hpp"

// Nothing when the text is not such a number.
std::optional<Float80> read_decimal80(std::string_view text);
