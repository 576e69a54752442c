// The extended-precision unit as the program expects it: full 64-bit
// significand, round to nearest even, and invalid operation, division by zero
// and overflow ending the run through the run-time error stop. Its operations
// as the numerics, the report and the plot use them: the faults that stop the
// run, square root, rounding to an integer, and masking the faults for a
// while (unit/quiet.hpp).
//
// One file a variant, beside the ones all share (stop.cpp; start.cpp in a
// process): unit_x87.cpp, the processor's unit; unit_soft.cpp, the software
// ExtReal's; unit_web.cpp, the page's start, where there are no signals.
#pragma once

#include <cstdint>

#include "number/ext_real.hpp"
#include "number/faults.hpp"
#include "unit/quiet.hpp"

// Checks for the unit (or believes the environment variable "87") and sets the
// control word; without the unit the run ends here with status 255.
void unit_start();

// Whether the machine has the unit ExtReal computes with: CPUID's FPU bit for
// the x87, always for the software type.
bool unit_detected();

// Sets the control word the program runs with; also used by tests. The
// software type has no control word: its faults are always unmasked.
void unit_unmask_faults();

// Stops the run with an invalid operation at the caller's location.
[[noreturn, gnu::noinline, gnu::cold]] void invalid_operation();

ExtReal ext_sqrt(ExtReal x);  // square root; x < 0 is an invalid operation

// Round to nearest, ties to even, into a signed 32-bit value; a result outside
// that range is an invalid operation.
std::int32_t ext_round(ExtReal x);

// Ends the run with "Runtime error NNN at SSSS:OOOO." and status NNN.
// Safe to call from a signal handler.
[[noreturn]] void runtime_error_stop(int code, const void* where);

// The offset of a code address into the program's image, as the stop names
// it; 0 where there is no address. Async-signal-safe.
std::uint32_t code_offset(const void* where);
