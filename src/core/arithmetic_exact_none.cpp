#include <cstdlib>

#include "core/arithmetic_exact.hpp"

bool exact_arithmetic_built() { return false; }

// The command line refuses exact arithmetic in this build before any fit.
ArithmeticFit fit_exact(const Workspace&) { std::abort(); }
