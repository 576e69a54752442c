// The cost of exact arithmetic: the default run with --arithmetic exact
// against the same run in the 80-bit arithmetic, each its whole compute
// (tabulation, normal equations, elimination, the listing, the samples, the
// 1000 curve points and the residual table, on the scripted screens), timed
// in one process in alternation (the order swapped every round), the median
// of the per-round ratios; and beside it the fit alone in each (the samples,
// the normal equations and the elimination; for exact arithmetic also the
// rounding of its results), which is where the rationals grow. Prints one
// JSON object.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "bench/compute.hpp"
#include "core/arithmetic.hpp"
#include "core/test_function.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& f, int repeat) {
    const auto start = Clock::now();
    for (int i = 0; i < repeat; ++i) f();
    return std::chrono::duration<double>(Clock::now() - start).count() / repeat;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::size_t kept;  // what each run wrote, so that none is optimised away

}  // namespace

int main() {
    if (!exact_arithmetic_built()) {
        std::fprintf(stderr, "exact_bench: this build has no exact arithmetic\n");
        return 1;
    }
    auto w = std::make_unique<Workspace>();
    Workspace& ws = *w;

    auto run_in = [&](Arithmetic a) {
        ws = Workspace{};
        scripted::reset();
        scripted::set_keys({' ', ' ', ' ', ' '});
        Study study;
        study.arithmetic = a;
        run_program(ws, nullptr, {}, study);
        kept += scripted::written().size();
    };
    auto exact_run = [&] { run_in(Arithmetic::exact); };
    auto extended_run = [&] { run_in(Arithmetic::extended); };
    auto exact_fit = [&] {
        ws = Workspace{};
        tabulate_samples(ws);
        kept += static_cast<std::size_t>(fit_in(Arithmetic::exact, ws).degree);
    };
    auto extended_fit = [&] { fresh_fit(ws); };

    // The 80-bit work is a thousandth of the exact; it is repeated so that
    // each of its timings is well above the clock's resolution.
    const int rounds = 9, exact_repeat = 1, extended_run_repeat = 50, extended_fit_repeat = 500;
    std::vector<double> run_ratio, fit_ratio, exact_run_ms, extended_run_us, exact_fit_ms,
        extended_fit_us;
    exact_run();  // first-touch costs out of the rounds
    extended_run();
    for (int r = 0; r < rounds; ++r) {
        double a = 0, b = 0, c = 0, d = 0;
        if (r % 2 == 0) {
            a = seconds(exact_run, exact_repeat);
            b = seconds(extended_run, extended_run_repeat);
            c = seconds(exact_fit, exact_repeat);
            d = seconds(extended_fit, extended_fit_repeat);
        } else {
            d = seconds(extended_fit, extended_fit_repeat);
            c = seconds(exact_fit, exact_repeat);
            b = seconds(extended_run, extended_run_repeat);
            a = seconds(exact_run, exact_repeat);
        }
        run_ratio.push_back(a / b);
        fit_ratio.push_back(c / d);
        exact_run_ms.push_back(a * 1e3);
        extended_run_us.push_back(b * 1e6);
        exact_fit_ms.push_back(c * 1e3);
        extended_fit_us.push_back(d * 1e6);
    }
    std::printf(
        "{\"exact_run_ms\": %.2f, \"extended_run_us\": %.1f, \"run_ratio\": %.1f,\n"
        " \"exact_fit_ms\": %.2f, \"extended_fit_us\": %.1f, \"fit_ratio\": %.1f, \"rounds\": %d, "
        "\"kept\": %zu}\n",
        median(exact_run_ms), median(extended_run_us), median(run_ratio), median(exact_fit_ms),
        median(extended_fit_us), median(fit_ratio), rounds, kept);
    return 0;
}
