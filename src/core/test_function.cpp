#include "core/test_function.hpp"

#include "platform/fpu.hpp"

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

ExtReal builtin_function(ExtReal x) { return test_function(x, 0, 0.002L, -1.001L, 0, -0.001L, 0); }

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
