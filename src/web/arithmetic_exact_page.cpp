// The page's exact arithmetic: Boost's, as GMP does not build for it.
#include "core/arithmetic_exact.hpp"

bool exact_arithmetic_built() { return true; }

ArithmeticFit fit_exact(const Workspace& w) { return fit_exact_boost(w); }
