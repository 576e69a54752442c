// The exact fit of arithmetic.hpp, in files of its own, one a back end of
// big integers over arithmetic_exact_fit.hpp: GMP's natively
// (arithmetic_exact.cpp); Boost's in the page, defined by the page's
// src/web/arithmetic_exact_boost.cpp and arithmetic_exact_page.cpp; none in
// the cross build, whose stand-in says so (arithmetic_exact_none.cpp).
#pragma once

#include "core/arithmetic.hpp"

// The exact fit of this build.
ArithmeticFit fit_exact(const Workspace& w);

// The exact fit through Boost.Multiprecision: defined where Boost's headers
// are, the page (src/web/arithmetic_exact_boost.cpp) and the native test that
// holds it against GMP's.
ArithmeticFit fit_exact_boost(const Workspace& w);
