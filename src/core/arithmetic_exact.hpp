// The exact fit of arithmetic.hpp, in its own file: it is the one that needs
// GMP, and a build without GMP has a stand-in that says so.
#pragma once

#include "core/arithmetic.hpp"

ArithmeticFit fit_exact(const Workspace& w);
