// The compute pipeline (tabulation, normal equations, elimination, the
// 1000-point curve, the residual table) as one Google Benchmark, for the
// comparison of the software ExtReal with the x87's. math_bench times the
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

}  // namespace

BENCHMARK_MAIN();
