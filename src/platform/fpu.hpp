// The extended-precision unit as the program expects it: full 64-bit
// significand, round to nearest even, and invalid operation, division by zero
// and overflow ending the run through the run-time error stop.
#pragma once

#include <signal.h>

#include <cstddef>

#include "platform/unit.hpp"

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
