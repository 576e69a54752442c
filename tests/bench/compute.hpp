// The compute of a run as the benchmarks time it: after the solver, the
// coefficient texts, the 1000 curve positions as the plot forms them, and the
// residual table with its two summary lines, formatted. The polynomial and
// the dispersion are parameters, so that the program's can be set against
// the compute as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fit.hpp"
#include "core/normal_equations.hpp"
#include "core/solver.hpp"
#include "core/test_function.hpp"
#include "platform/unit.hpp"
#include "plot/plot.hpp"
#include "report/format.hpp"

// A sum of the positions and text lengths, for the caller to keep.
template <class Poly, class Dispersion>
std::size_t listing_curve_and_report(Workspace& w, Poly poly, Dispersion disp) {
    std::size_t text = 0;
    for (int i = 1; i <= w.degree + 1; ++i) text += format_real(w.rhs[i], 1, 3).size();
    std::int32_t positions = 0;
    w.curve_x = w.left_end;
    w.step = (w.right_end - w.left_end) / 1000;
    while (w.curve_x <= w.right_end) {
        positions += curve_column(w, w.curve_x) + value_row(w, poly(w, w.curve_x));
        w.curve_x = w.curve_x + w.step;
    }
    w.step = (w.right_end - w.left_end) / 10;
    text += static_cast<std::size_t>(positions);
    for (int i = 0; i <= grid_last; ++i) {
        const ExtReal x = grid_x(i, w.step, w.left_end);
        const ExtReal q = poly(w, x) - w.samples[i];
        text += format_real(x, 1, 3).size() + format_real(q * q, 23, -1).size();
    }
    return text + format_real(disp(w), 1, -1).size() + format_real(ext_sqrt(disp(w)), 1, -1).size();
}

// The program's whole compute on a fresh workspace.
inline std::size_t compute_run(Workspace& w) {
    w = Workspace{};
    w.degree = 15;
    w.column_count = 16;
    tabulate_samples(w);
    build_normal_equations(w);
    solve_system(w);
    return listing_curve_and_report(w, poly_value, dispersion);
}
