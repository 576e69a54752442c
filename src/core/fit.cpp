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
    for (int i = 0; i <= grid_last; ++i) {
        ExtReal d = w.samples[i] - poly_value(w, grid_x(i, w.step, w.left_end));
        s = d * d + s;
    }
    return s / 11;
}
