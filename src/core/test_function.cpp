/*
 * Evaluates the six-coefficient function and fills the workspace's samples and extremes with it,
 * storing the grid step first because each grid abscissa is computed from the stored step.
 */
#include "core/test_function.hpp"

#include "math/ext_math.hpp"

ExtReal test_function(ExtReal x, ExtReal c1, ExtReal c2, ExtReal c3, ExtReal c4, ExtReal c5,
                      ExtReal c6) {
    // The logarithm below needs a positive x, which first_undefined_point lets a caller check
    // beforehand.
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

ExtReal chosen_function(const Workspace& w, ExtReal x) {
    const auto& c = w.function;
    return test_function(x, c[0], c[1], c[2], c[3], c[4], c[5]);
}

std::int32_t first_undefined_point(Workspace& w) {
    w.step = grid_step(w);
    // Testing for "not greater than 0" instead of "at most 0" also stops at an abscissa that is
    // not a number.
    for (std::int32_t i = 0; i <= w.last_point; ++i)
        if (!(point_x(w, i) > 0)) return i;
    return -1;
}

void tabulate_samples(Workspace& w) {
    w.step = grid_step(w);
    // The loop leaves point_index at last_point + 1; the user's own values are not overwritten.
    if (!w.own_data)
        for (w.point_index = 0; w.point_index <= w.last_point; ++w.point_index)
            w.samples[w.point_index] = chosen_function(w, point_x(w, w.point_index));
    w.y_max = max_of(w.samples, w.last_point);
    w.y_min = min_of(w.samples, w.last_point);
}

ExtReal max_of(SampleTable values, int last) {
    int best = 0;
    for (int i = 0; i <= last; ++i)
        if (values[i] > values[best]) best = i;
    return values[best];
}

ExtReal min_of(SampleTable values, int last) {
    int best = 0;
    for (int i = 0; i <= last; ++i)
        if (values[i] < values[best]) best = i;
    return values[best];
}
