// The extended-precision unit in the page: the software ExtReal, which is
// always there and finds its faults itself, so there is no signal to catch
// and no environment to consult. The run-time error stop is the program's;
// it names no code address here (see FAULT_CALLER).
#include "unit/unit.hpp"

void unit_start() { unit_unmask_faults(); }

std::uint32_t code_offset(const void*) { return 0; }
