// The compute pipeline (tabulation, normal equations, elimination, the
// 1000-point curve, the residual table) against its floor: the logarithms and
// exponentials it is made of, replayed in their order with their arguments.
// The order of operations is fixed, so those calls cannot be avoided;
// everything else should cost little beside them. Each exponential of the
// pipeline waits for the logarithm before it (power is exp(y * ln x)), so the
// replay keeps that dependence too: an exponential's argument is made to
// depend on the preceding logarithm's result, without changing its value.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/fit.hpp"
#include "core/normal_equations.hpp"
#include "core/solver.hpp"
#include "core/test_function.hpp"
#include "platform/fpu.hpp"
#include "plot/plot.hpp"
#include "report/format.hpp"

// Every logl and expl call passes through these (the link wraps them), so a
// recording pass can collect the calls' arguments; the floor's calls pass
// through them too, so that both sides pay the same for the wrapping.
extern "C" long double __real_logl(long double);
extern "C" long double __real_expl(long double);

namespace {

struct Call {
    bool is_ln;
    long double argument;
    long double result;
};

bool recording = false;
std::vector<Call> calls;
std::size_t ln_calls = 0, exp_calls = 0;

}  // namespace

extern "C" long double __wrap_logl(long double x) {
    if (!recording) return __real_logl(x);
    long double r = __real_logl(x);
    calls.push_back({true, x, r});
    return r;
}

extern "C" long double __wrap_expl(long double x) {
    if (!recording) return __real_expl(x);
    long double r = __real_expl(x);
    calls.push_back({false, x, r});
    return r;
}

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

void record_calls() {
    if (!calls.empty()) return;
    auto w = std::make_unique<Workspace>();
    recording = true;
    pipeline(*w);
    recording = false;
    for (const Call& c : calls) ++(c.is_ln ? ln_calls : exp_calls);
}

void count_calls(benchmark::State& state) {
    state.counters["ln_calls"] = static_cast<double>(ln_calls);
    state.counters["exp_calls"] = static_cast<double>(exp_calls);
}

void BM_Pipeline(benchmark::State& state) {
    record_calls();
    auto w = std::make_unique<Workspace>();
    for (auto _ : state) {
        *w = Workspace{};
        pipeline(*w);
    }
    count_calls(state);
}
BENCHMARK(BM_Pipeline)->Unit(benchmark::kMicrosecond);

void BM_LnExpFloor(benchmark::State& state) {
    record_calls();
    for (auto _ : state) {
        long double s = 0, link = 0;  // link is always 0, but only once the logarithm is known
        for (const Call& c : calls) {
            if (c.is_ln) {
                link = logl(c.argument) - c.result;
            } else {
                s += expl(c.argument + link);
            }
        }
        benchmark::DoNotOptimize(s);
    }
    count_calls(state);
}
BENCHMARK(BM_LnExpFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
