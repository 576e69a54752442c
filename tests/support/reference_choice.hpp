// The fit's options as lsqfit takes them (--degree M, --points N, --interval
// A,B, --function C1,...,C6, --data FILE), read on their own for the MPFR
// reference: well-formed ones only, decimals kept as text.
#pragma once

#include "support/reference_run.hpp"

// Reads argv[first..argc-1] into choice; false, with a line on standard
// error, for anything else.
bool read_reference_choice(int argc, char** argv, int first, ReferenceChoice& choice);
