// The exact fit of arithmetic.hpp, in files of its own: one a back end of
// big numbers, GMP's natively (arithmetic_exact.cpp), Boost's in the page
// (arithmetic_exact_page.cpp), none in the cross build, whose stand-in says
// so (arithmetic_exact_none.cpp).
#pragma once

#include "core/arithmetic.hpp"

ArithmeticFit fit_exact(const Workspace& w);
