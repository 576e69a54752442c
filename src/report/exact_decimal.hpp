// The shortest decimal of an 80-bit value that reads back to exactly that
// value, worked out in exact integer arithmetic (the number formats of the
// report follow their own rules and are not this).
//
// The form is d[.ddd]e<sign><exponent>: one digit before the point, the
// point only when more digits follow, no trailing zeros, and a signed
// exponent of at least two digits: "1e+00", "-1.25e-03", "3.6451995318824746e-4951".
// Of the decimals that short, the one nearest the value is chosen (the even
// last digit on a tie). Zero is "0e+00" or "-0e+00", the infinities "inf" and
// "-inf"; a NaN and any pattern the unit does not compute with (an unnormal, a
// pseudo-infinity) is "nan". A pseudo-denormal is written as the value it has,
// which reads back as the equal normal pattern.
#pragma once

#include <string>

#include "number/float80.hpp"

std::string shortest_decimal(Float80 x);
