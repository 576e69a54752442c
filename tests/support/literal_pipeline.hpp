// The compute of a run written out literally, every power formed by its own
// ln and exp as exp(y * ln x): what the core's reuse of logarithms and powers
// must match bit for bit, and, with the C library's logl and expl as Math, the
// compute the program had before it brought its own ln and exp (for the
// benchmark). Math provides static ln and exp.
#pragma once

#include "core/solver.hpp"
#include "core/test_function.hpp"
#include "core/workspace.hpp"

template <class Math>
struct LiteralPipeline {
    static ExtReal power(ExtReal x, ExtReal y) { return Math::exp(y * Math::ln(x)); }

    static ExtReal test_function(ExtReal x, ExtReal c1, ExtReal c2, ExtReal c3, ExtReal c4,
                                 ExtReal c5, ExtReal c6) {
        ExtReal t = c2 * x;
        t = t + c3;
        ExtReal e1 = Math::exp(t * Math::ln(x));
        ExtReal u = e1 + c1;
        ExtReal v = (c4 * x) * x;
        v = v + c5 * x;
        v = v + c6;
        return u * Math::exp(v);
    }

    static void tabulate(Workspace& w) {
        using namespace builtin_coefficient;
        w.step = (w.right_end - w.left_end) / 10;
        for (w.point_index = 0; w.point_index <= grid_last; ++w.point_index)
            w.samples[w.point_index] =
                test_function(grid_x(w.point_index, w.step, w.left_end), 0, c2, c3, 0, c5, 0);
        w.y_max = max_of(w.samples);
        w.y_min = min_of(w.samples);
    }

    static void build_normal_equations(Workspace& w) {
        const int m = w.degree;
        for (int r = 0; r <= m; ++r) {
            w.normal_row = static_cast<std::uint8_t>(r);
            const int last_column = w.degree;
            for (int j = 0; j <= last_column; ++j) {
                ExtReal s = 0;
                for (int k = 0; k <= grid_last; ++k)
                    s = power(grid_x(k, w.step, w.left_end), static_cast<ExtReal>(r + j)) + s;
                w.normal_matrix[r + 1][j + 1] = s;
            }
            ExtReal s = 0;
            for (int k = 0; k <= grid_last; ++k)
                s = power(grid_x(k, w.step, w.left_end), static_cast<ExtReal>(r)) * w.samples[k] +
                    s;
            w.rhs[r + 1] = s;
        }
    }

    static ExtReal poly_value(const Workspace& w, ExtReal x) {
        ExtReal s = 0;
        const int last = w.degree;
        for (int i = 0; i <= last; ++i) s = power(x, static_cast<ExtReal>(i)) * w.rhs[i + 1] + s;
        return s;
    }

    static ExtReal dispersion(const Workspace& w) {
        ExtReal s = 0;
        for (int i = 0; i <= grid_last; ++i) {
            ExtReal d = w.samples[i] - poly_value(w, grid_x(i, w.step, w.left_end));
            s = d * d + s;
        }
        return s / 11;
    }
};
