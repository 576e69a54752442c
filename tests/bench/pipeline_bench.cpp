// The compute pipeline (tabulation, normal equations, elimination, the
// 1000-point curve, the residual table) as one Google Benchmark, for the
// comparison of the software ExtReal with the x87's. math_bench times the
// x87 build's ln, exp and compute against the C library's.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/fit.hpp"
#include "core/normal_equations.hpp"
#include "core/solver.hpp"
#include "core/test_function.hpp"
#include "platform/fpu.hpp"
#include "plot/plot.hpp"
#include "report/format.hpp"

namespace {

void pipeline(Workspace& w) {
    w.degree = 15;
    w.column_count = 16;
    tabulate_samples(w);
    build_normal_equations(w);
    solve_system(w);

    // The curve's positions, as the plot computes them.
    std::int32_t positions = 0;
    w.curve_x = w.left_end;
    w.step = (w.right_end - w.left_end) / 1000;
    while (w.curve_x <= w.right_end) {
        positions += curve_column(w, w.curve_x) + value_row(w, poly_value(w, w.curve_x));
        w.curve_x = w.curve_x + w.step;
    }
    benchmark::DoNotOptimize(positions);

    // The residual table and the two summary lines, formatted.
    w.step = (w.right_end - w.left_end) / 10;
    std::size_t text = 0;
    for (int i = 0; i <= grid_last; ++i) {
        ExtReal x = grid_x(i, w.step, w.left_end);
        ExtReal q = poly_value(w, x) - w.samples[i];
        text += format_real(x, 1, 3).size() + format_real(q * q, 23, -1).size();
    }
    text += format_real(dispersion(w), 1, -1).size() +
            format_real(ext_sqrt(dispersion(w)), 1, -1).size();
    benchmark::DoNotOptimize(text);
}

void BM_Pipeline(benchmark::State& state) {
    auto w = std::make_unique<Workspace>();
    for (auto _ : state) {
        *w = Workspace{};
        pipeline(*w);
    }
}
BENCHMARK(BM_Pipeline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
