// The run-time error numbers the program stops with, written once: the
// arithmetic's faults, which the software operations report themselves, and
// the access fault the unit's handler catches.
#pragma once

namespace fault {
inline constexpr int division_by_zero = 200;
inline constexpr int overflow = 205;
inline constexpr int invalid_operation = 207;
inline constexpr int access_violation = 216;
}  // namespace fault

// The code address a stopping operation names: its caller's. A build whose
// code lives outside the memory a program can address (the page's
// WebAssembly) defines LSQFIT_NO_CODE_ADDRESS and names none.
#if LSQFIT_NO_CODE_ADDRESS
#define FAULT_CALLER nullptr
#else
#define FAULT_CALLER __builtin_return_address(0)
#endif
