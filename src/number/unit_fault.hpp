// What the unit (src/unit) provides to the software ExtReal, which finds its
// faults itself: the one call from this layer up. The unit's software variant
// (unit/unit_soft.cpp) defines it in the program; a test of this layer alone
// links one of its own. The x87's ExtReal traps instead and never calls it.
#pragma once

#include "number/faults.hpp"

// A fault with the run-time error number code, raised at the code address
// where (FAULT_CALLER of the operation): ends the run through the run-time
// error stop, or, while the unit's faults are masked, returns, and the
// operation then gives the x87's masked result.
void unit_fault(int code, const void* where);
