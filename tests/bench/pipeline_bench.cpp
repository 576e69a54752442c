// The compute pipeline (tabulation, normal equations, elimination, the
// 1000-point curve, the residual table) and the fit alone as Google
// Benchmarks, for the comparison of the software ExtReal with the x87's. math_bench times the
// x87 build's ln, exp and compute against the C library's.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/compute.hpp"

namespace {

void BM_Pipeline(benchmark::State& state) {
    auto w = std::make_unique<Workspace>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(compute_run(*w));
    }
}
BENCHMARK(BM_Pipeline)->Unit(benchmark::kMicrosecond);

// The fit alone: the part where the x87's own operations are most of the work.
void BM_Fit(benchmark::State& state) {
    auto w = std::make_unique<Workspace>();
    for (auto _ : state) {
        compute_fit(*w);
        benchmark::DoNotOptimize(w->rhs[1]);
    }
}
BENCHMARK(BM_Fit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
