// The tabulated test function and the power routine the whole core uses.
#pragma once

#include <array>

#include "core/workspace.hpp"
#include "math/ext_math.hpp"
#include "number/ext_bits.hpp"

// exp(y * ln_x), for ln_x = ext_ln(x) computed once for many powers of x.
// A zero product (y = 0, or x = 1) gives 1 without calling ext_exp: that is
// exp(+-0) exactly, so every result is the same as power's.
inline ExtReal power_of_ln(ExtReal ln_x, ExtReal y) {
    const ExtReal t = y * ln_x;
    if (t == 0) return 1;
    return ext_exp(t);
}

// x^y as exp(y * ln x), for integral exponents too; x must be positive.
// power(x, 0) and power(1, y) are exactly 1.
inline ExtReal power(ExtReal x, ExtReal y) { return power_of_ln(ext_ln(x), y); }

// F(x) = (c1 + x^(c2*x + c3)) * e^(c4*x^2 + c5*x + c6), evaluated step by
// step in a fixed order so that every rounding is reproducible.
ExtReal test_function(ExtReal x, ExtReal c1, ExtReal c2, ExtReal c3, ExtReal c4, ExtReal c5,
                      ExtReal c6);

// The member of the family the program tabulates: x^(0.002x - 1.001) e^(-0.001x).
ExtReal builtin_function(ExtReal x);

// F at x with the workspace's coefficients c1..c6.
ExtReal chosen_function(const Workspace& w, ExtReal x);

// Grid step (b - a)/(N - 1), the N samples of the chosen function and their
// extremes, with point_index as the loop counter; with own data, only the
// extremes of its values.
void tabulate_samples(Workspace& w);

// The first grid point where the function is not defined (x <= 0, where the
// power's logarithm is not), or -1 when there is none. Sets step.
std::int32_t first_undefined_point(Workspace& w);

using SampleTable = std::array<ExtReal, system_capacity>;

// Largest and smallest of values 0..last (the built-in grid's 11 unless
// told); ties keep the earlier index.
ExtReal max_of(SampleTable values, int last = grid_last);
ExtReal min_of(SampleTable values, int last = grid_last);
