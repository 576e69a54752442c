// The same fit in the three arithmetics side by side, as one table after the
// listing: the degree each elimination ends with, every coefficient, the
// dispersion, the standard deviation, and each polynomial's value halfway
// between neighbouring points, where fits that agree on the points part.
#pragma once

#include <string>

#include "core/arithmetic.hpp"
#include "core/workspace.hpp"

// The shortest decimal that reads back to the binary64 value, in
// shortest_decimal's form: d[.ddd]e<sign><two or more digits>.
std::string shortest_binary64(double x);

// The coefficient of x^i as --coefficients prints it in fit's arithmetic:
// exact, the correctly rounded 20-digit decimal; otherwise the shortest
// decimal that reads back to the value in its own format.
std::string coefficient_text(const ArithmeticFit& fit, int i);

// A value of fit's arithmetic (rounded once to ExtReal) as its shortest
// decimal: of binary64 for binary64, of the 80-bit value for the others.
std::string value_text(const ArithmeticFit& fit, ExtReal v);

// The lines of the table; fits are exact, binary64, 80-bit, in that order.
std::string comparison_text(const Workspace& w, const ArithmeticFit* const fits[3]);

// The table on the screen, each line ending CR LF.
void print_comparison(const Workspace& w, const ArithmeticFit* const fits[3]);
