// The extended-precision unit as the program expects it: full 64-bit
// significand, round to nearest even, and invalid operation, division by zero
// and overflow ending the run through the run-time error stop.
#pragma once

// Checks for the unit (or believes the environment variable "87") and sets the
// control word; without the unit the run ends here with status 255.
void fpu_start();

// Whether the machine has the unit ExtReal computes with: CPUID's FPU bit for
// the x87, always for the software type.
bool fpu_unit_detected();

// Sets the control word the program runs with; also used by tests. The
// software type has no control word: its faults are always unmasked.
void fpu_unmask_faults();
