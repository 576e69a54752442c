// The extended-precision unit as the program expects it: full 64-bit
// significand, round to nearest even, and invalid operation, division by zero
// and overflow ending the run through the run-time error stop.
#pragma once

#include <signal.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/ext_real.hpp"

namespace fault {
inline constexpr int division_by_zero = 200;
inline constexpr int overflow = 205;
inline constexpr int invalid_operation = 207;
inline constexpr int access_violation = 216;
}  // namespace fault

// Checks for the unit (or believes the environment variable "87") and sets the
// control word; without the unit the run ends here with status 255.
void fpu_start();

// Whether the machine has the unit ExtReal computes with: CPUID's FPU bit for
// the x87, always for the software type.
bool fpu_unit_detected();

// The calling thread's stack for the run-time error stop, which must run
// even when the thread's own stack is used up; the one it replaces is kept in
// *previous when given. False when refused.
bool use_fault_stack(char* stack, std::size_t size, stack_t* previous = nullptr);

// Sets the control word the program runs with; also used by tests. The
// software type has no control word: its faults are always unmasked.
void fpu_unmask_faults();

// Stops the run with an invalid operation at the caller's location.
[[noreturn, gnu::noinline, gnu::cold]] void invalid_operation();

ExtReal ext_sqrt(ExtReal x);  // square root; x < 0 is an invalid operation

// Round to nearest, ties to even, into a signed 32-bit value; a result outside
// that range is an invalid operation.
std::int32_t ext_round(ExtReal x);

// Ends the run with "Runtime error NNN at SSSS:OOOO." and status NNN.
// Safe to call from a signal handler.
[[noreturn]] void runtime_error_stop(int code, const void* where);

// Masks every exception for its lifetime and then puts the caller's control
// word back, with flags raised meanwhile cleared so they cannot trap later.
class FpuQuiet {
   public:
    FpuQuiet();
    ~FpuQuiet();
    FpuQuiet(const FpuQuiet&) = delete;
    FpuQuiet& operator=(const FpuQuiet&) = delete;

   private:
    std::uint16_t saved_;
};
