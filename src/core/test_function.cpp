#include "core/test_function.hpp"

#include "math/ext_math.hpp"

ExtReal test_function(ExtReal x, ExtReal c1, ExtReal c2, ExtReal c3, ExtReal c4, ExtReal c5,
                      ExtReal c6) {
    ExtReal t = c2 * x;
    t = t + c3;
    ExtReal e1 = ext_exp(t * ext_ln(x));
    ExtReal u = e1 + c1;
    ExtReal v = (c4 * x) * x;
    v = v + c5 * x;
    v = v + c6;
    return u * ext_exp(v);
}

ExtReal builtin_function(ExtReal x) {
    return test_function(x, 0, builtin_coefficient::c2, builtin_coefficient::c3, 0,
                         builtin_coefficient::c5, 0);
}

void tabulate_samples(Workspace& w) {
    w.step = (w.right_end - w.left_end) / 10;
    for (w.point_index = 0; w.point_index <= grid_last; ++w.point_index)
        w.samples[w.point_index] = builtin_function(grid_x(w.point_index, w.step, w.left_end));
    w.y_max = max_of(w.samples);
    w.y_min = min_of(w.samples);
}

ExtReal max_of(SampleTable values) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] > values[best]) best = i;
    return values[best];
}

ExtReal min_of(SampleTable values) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] < values[best]) best = i;
    return values[best];
}
