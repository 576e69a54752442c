// Speed of the compute, each figure a ratio of two things timed side by side
// in one process, in alternation (the order swapped every round), the median
// over the rounds:
// - the program's ln and exp per call against the C library's logl and expl,
//   on the arguments a run gives them (recorded by wrapping the two at link
//   time); the accurate path's cost per call, and how many of those calls need
//   it;
// - the whole compute of a run (tabulation, normal equations, elimination,
//   the 1000 curve positions, the residual table and the summary lines,
//   formatted) against the compute as it was before the program had its own
//   ln and exp: every power formed afresh through logl and expl.
// Prints one JSON object. x87 builds only, where logl and expl are the
// format's own. pty_bench measures exec to the listing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/compute.hpp"
#include "math/ext_math.hpp"
#include "number/ext_bits.hpp"
#include "platform/fpu.hpp"
#include "support/literal_pipeline.hpp"

static_assert(sizeof(ExtReal) == sizeof(long double), "the benchmark needs the x87 build");

// ext_ln and ext_exp, wrapped by the link (their mangled names), so that a
// recording pass collects their arguments; the timed loops call the real ones.
extern "C" long double __real__Z6ext_lne(long double);
extern "C" long double __real__Z7ext_expe(long double);

namespace {

bool recording = false;
std::vector<long double> ln_arguments, exp_arguments;

}  // namespace

extern "C" long double __wrap__Z6ext_lne(long double x) {
    if (recording) ln_arguments.push_back(x);
    return __real__Z6ext_lne(x);
}

extern "C" long double __wrap__Z7ext_expe(long double x) {
    if (recording) exp_arguments.push_back(x);
    return __real__Z7ext_expe(x);
}

namespace {

volatile long double sink;
volatile std::size_t text_sink;

// The compute as the program did it with the C library's functions.
struct LibraryMath {
    static ExtReal ln(ExtReal x) {
        if (!(x > 0)) invalid_operation();
        return std::log(x);
    }
    static ExtReal exp(ExtReal x) { return std::exp(x); }
};
using Before = LiteralPipeline<LibraryMath>;

void compute_now(Workspace& w) { text_sink = compute_run(w); }

void compute_before(Workspace& w) {
    w = Workspace{};
    w.degree = 15;
    w.column_count = 16;
    Before::tabulate(w);
    Before::build_normal_equations(w);
    solve_system(w);
    text_sink = listing_curve_and_report(w, Before::poly_value, Before::dispersion);
}

template <class F>
double seconds(F f, int repeat) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class F>
void over(const std::vector<long double>& args, F f) {
    long double s = 0;
    for (long double x : args) s += f(x);
    sink = s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    fpu_unmask_faults();
    auto w = std::make_unique<Workspace>();
    recording = true;
    compute_now(*w);
    recording = false;

    using ext_math_detail::Path;
    long ln_slow = 0, exp_slow = 0;
    for (long double x : ln_arguments)
        ln_slow += !ext_math_detail::ln_by(ext_bits(x), Path::fast).decided;
    for (long double x : exp_arguments)
        exp_slow += !ext_math_detail::exp_by(ext_bits(x), Path::fast).decided;

    auto ours_ln = [] { over(ln_arguments, __real__Z6ext_lne); };
    auto libm_ln = [] { over(ln_arguments, [](long double x) { return logl(x); }); };
    auto ours_exp = [] { over(exp_arguments, __real__Z7ext_expe); };
    auto libm_exp = [] { over(exp_arguments, [](long double x) { return expl(x); }); };
    auto accurate_ln = [] {
        over(ln_arguments, [](long double x) {
            return ext_from_bits(ext_math_detail::ln_by(ext_bits(x), Path::accurate).result.value);
        });
    };
    auto accurate_exp = [] {
        over(exp_arguments, [](long double x) {
            return ext_from_bits(ext_math_detail::exp_by(ext_bits(x), Path::accurate).result.value);
        });
    };
    Workspace& ws = *w;
    auto now = [&] { compute_now(ws); };
    auto before = [&] { compute_before(ws); };

    const int rounds = 21, math_repeat = 20, compute_repeat = 3;
    std::vector<double> ln_ratio, exp_ratio, ln_ns, logl_ns, exp_ns, expl_ns, ln_acc_ratio,
        exp_acc_ratio, compute_ratio, now_us, before_us;
    for (int r = 0; r < rounds; ++r) {
        const bool swap = r % 2 != 0;  // the order alternates between rounds
        auto pair = [&](auto a, auto b, int repeat) {
            double ta, tb;
            if (swap) {
                tb = seconds(b, repeat);
                ta = seconds(a, repeat);
            } else {
                ta = seconds(a, repeat);
                tb = seconds(b, repeat);
            }
            return std::pair<double, double>{ta, tb};
        };
        const double nl = static_cast<double>(ln_arguments.size()) * math_repeat;
        const double ne = static_cast<double>(exp_arguments.size()) * math_repeat;
        auto [a, b] = pair(ours_ln, libm_ln, math_repeat);
        ln_ratio.push_back(a / b);
        ln_ns.push_back(a / nl * 1e9);
        logl_ns.push_back(b / nl * 1e9);
        std::tie(a, b) = pair(ours_exp, libm_exp, math_repeat);
        exp_ratio.push_back(a / b);
        exp_ns.push_back(a / ne * 1e9);
        expl_ns.push_back(b / ne * 1e9);
        std::tie(a, b) = pair(accurate_ln, ours_ln, 2);
        ln_acc_ratio.push_back(a / b);
        std::tie(a, b) = pair(accurate_exp, ours_exp, 2);
        exp_acc_ratio.push_back(a / b);
        std::tie(a, b) = pair(now, before, compute_repeat);
        compute_ratio.push_back(a / b);
        now_us.push_back(a / compute_repeat * 1e6);
        before_us.push_back(b / compute_repeat * 1e6);
    }
    std::printf(
        "{\"ln_calls\": %zu, \"exp_calls\": %zu, \"ln_slow\": %ld, \"exp_slow\": %ld,\n"
        " \"ln_ns\": %.1f, \"logl_ns\": %.1f, \"ln_ratio\": %.3f,\n"
        " \"exp_ns\": %.1f, \"expl_ns\": %.1f, \"exp_ratio\": %.3f,\n"
        " \"ln_accurate_ns\": %.1f, \"exp_accurate_ns\": %.1f,\n"
        " \"compute_now_us\": %.0f, \"compute_before_us\": %.0f, \"compute_ratio\": %.3f,\n"
        " \"rounds\": %d}\n",
        ln_arguments.size(), exp_arguments.size(), ln_slow, exp_slow, median(ln_ns),
        median(logl_ns), median(ln_ratio), median(exp_ns), median(expl_ns), median(exp_ratio),
        median(ln_acc_ratio) * median(ln_ns), median(exp_acc_ratio) * median(exp_ns),
        median(now_us), median(before_us), median(compute_ratio), rounds);
    return 0;
}
