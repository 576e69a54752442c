// ExtReal to and from its 80-bit pattern, for code that works on the bits:
// ext_bits and ext_from_bits, which each implementation of ExtReal defines.
#pragma once

#include "number/ext_real.hpp"
#include "number/float80.hpp"
