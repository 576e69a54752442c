// The extended-precision unit's operations as the numerics, the report and
// the plot use them: the faults that stop the run, square root, rounding to
// an integer, and masking the faults for a while (platform/fpu_quiet.hpp).
// The start-up of the unit
// and the fault handling behind the stop are in platform/fpu.hpp.
#pragma once

#include <cstdint>

#include "number/ext_real.hpp"
#include "platform/fpu_quiet.hpp"

namespace fault {
inline constexpr int division_by_zero = 200;
inline constexpr int overflow = 205;
inline constexpr int invalid_operation = 207;
inline constexpr int access_violation = 216;
}  // namespace fault

// Stops the run with an invalid operation at the caller's location.
[[noreturn, gnu::noinline, gnu::cold]] void invalid_operation();

ExtReal ext_sqrt(ExtReal x);  // square root; x < 0 is an invalid operation

// Round to nearest, ties to even, into a signed 32-bit value; a result outside
// that range is an invalid operation.
std::int32_t ext_round(ExtReal x);

// Ends the run with "Runtime error NNN at SSSS:OOOO." and status NNN.
// Safe to call from a signal handler.
[[noreturn]] void runtime_error_stop(int code, const void* where);
