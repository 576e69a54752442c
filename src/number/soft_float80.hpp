// The 80-bit extended arithmetic in software, bit for bit as the x87 does it
// with the program's control word: 64-bit significand, round to nearest even,
// underflow and inexact masked (subnormal results are delivered), denormal
// operands accepted. Integer arithmetic only, so it runs on any machine.
//
// Instead of trapping, each operation reports the fault the x87 would stop
// the run with (number/faults.hpp): invalid operation, division by zero,
// overflow, or 0. When the fault is not 0 the value is unspecified.
#pragma once

#include <cstdint>

#include "number/float80.hpp"

struct F80Result {
    Float80 value;
    int fault;
};

F80Result f80_add(Float80 a, Float80 b);
F80Result f80_sub(Float80 a, Float80 b);
F80Result f80_mul(Float80 a, Float80 b);
F80Result f80_div(Float80 a, Float80 b);
F80Result f80_sqrt(Float80 a);
F80Result f80_round_integral(Float80 a);  // to an integral value, nearest even

Float80 f80_negate(Float80 a);  // the sign flipped; never a fault
Float80 f80_abs(Float80 a);     // the sign cleared; never a fault

enum class F80Order { less, equal, greater, unordered };
struct F80Compare {
    F80Order order;
    int fault;
};
// What g++ compiles long double comparisons to: <, <=, >, >= use an ordered
// comparison (any NaN operand is an invalid operation), == and != a quiet one
// (only a signalling NaN is).
F80Compare f80_compare(Float80 a, Float80 b);
F80Compare f80_compare_quiet(Float80 a, Float80 b);

Float80 f80_from_int64(std::int64_t v);  // exact
F80Result f80_from_double(double d);     // exact; a signalling NaN is an invalid operation

struct F80Int {
    std::int64_t value;
    int fault;
};
// Nearest even into a signed 32-bit value; NaN or out of range is invalid.
F80Int f80_to_int32(Float80 a);
// Toward zero into a signed 64-bit value, as a C cast does; NaN or out of
// range is invalid.
F80Int f80_to_int64_truncate(Float80 a);
