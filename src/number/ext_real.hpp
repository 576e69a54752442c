// ExtReal, the 80-bit extended real every stage computes in, and the few
// operations on it that the two implementations cannot share: the x87's own
// long double where the compiler has it, the same format in software where it
// has not (or when the build asks for it with LSQFIT_SOFT_EXTREAL). Both give
// the same bits for every operation, so the program prints the same digits.
//
// Besides the arithmetic operators, comparisons and conversions from integers
// and from double, each implementation provides:
//   ext_bits, ext_from_bits    the 80-bit pattern (number/float80.hpp)
//   ext_fabs, ext_signbit      magnitude and sign bit
//   ext_is_nan, ext_is_inf     classification
//   round_integral             to an integral value, nearest even, never a fault
// and an explicit conversion to integer types that truncates toward zero, as a
// C cast does.
#pragma once

#if LSQFIT_SOFT_EXTREAL
#include "number/ext_real_soft.hpp"
#else
#include "number/ext_real_x87.hpp"
#endif
