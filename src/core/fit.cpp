/*
 * Evaluates the solved polynomial from one logarithm per point and averages its squared
 * differences from the samples.
 */
#include "core/fit.hpp"

#include "core/test_function.hpp"

ExtReal poly_value(const Workspace& w, ExtReal x) {
    const ExtReal ln_x = ext_ln(x);  // the same for every power of x
    ExtReal s = 0;
    const int last = w.degree;
    for (int i = 0; i <= last; ++i)
        s = power_of_ln(ln_x, static_cast<ExtReal>(i)) * w.rhs[i + 1] + s;
    return s;
}

ExtReal dispersion(const Workspace& w) {
    ExtReal s = 0;
    for (int i = 0; i <= w.last_point; ++i) {
        ExtReal d = w.samples[i] - poly_value(w, point_x(w, i));
        s = d * d + s;
    }
    // Indices 0..last_point make last_point + 1 samples: 11 when last_point is 10.
    return s / static_cast<ExtReal>(w.last_point + 1);
}
