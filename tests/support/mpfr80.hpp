// The 80-bit format in GNU MPFR: precision 64, the format's exponent range,
// subnormals, round to nearest even. The independent reference the tests
// hold the program's arithmetic against.
#pragma once

#include <mpfr.h>

#include "number/float80.hpp"
#include "number/soft_float80.hpp"

namespace mpfr80 {

// Sets this thread's MPFR exponent range to the format's (MPFR's ranges are
// per thread); every other call here expects it.
void use_format_range();

// Exact: v gets the value of x (finite or infinite; not a NaN).
void set(mpfr_t v, Float80 x);

// The pattern of v, whose precision is at most 64 and which was rounded with
// rounded() below.
F80Result get(const mpfr_t v);

// Rounds v, the result of an MPFR operation with ternary value t, into the
// format's range and subnormals. Returns the new ternary value.
int rounded(mpfr_t v, int t);

// ln and e^x of the format, correctly rounded, with the program's faults:
// ln of x <= 0 or a NaN is the invalid operation; e^x past the largest
// finite value is the overflow.
F80Result ln(Float80 x);
F80Result exp(Float80 x);

}  // namespace mpfr80

namespace mpfr80 {

// How far the exact ln x (is_ln) or e^x lies from the nearest rounding
// midpoint of the format, as log2 of the distance in units in the last
// place: -20 means 2^-20 ulp. Computed at 320 bits; x finite, in the domain.
double midpoint_distance_log2(bool is_ln, Float80 x);

}  // namespace mpfr80
