// The exact fit through Boost.Multiprecision, built where its headers are:
// the page's exact arithmetic (arithmetic_exact_page.cpp), and the native
// test that holds it against GMP's.
#pragma once

#include "core/arithmetic.hpp"

ArithmeticFit fit_exact_boost(const Workspace& w);
