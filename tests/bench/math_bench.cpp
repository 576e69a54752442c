// Speed of the compute, each figure a ratio of two things timed side by side
// in one process, in alternation (the order swapped every round), the median
// over the rounds:
// - the program's ln and exp per call against the C library's logl and expl,
//   on the arguments a run gives them (recorded by wrapping the two at link
//   time); the accurate path's cost per call, and how many of those calls need
//   it;
// - the whole run (tabulation, normal equations, elimination, the listing, the
//   samples, the 1000 curve points, the residual table and the summary lines,
//   on the scripted screens) against the run as it was before the program had
//   its own ln and exp: every power formed afresh through logl and expl.
// Prints one JSON object. x87 builds only, where logl and expl are the
// format's own. pty_bench measures exec to the listing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <vector>

#include "bench/compute.hpp"
#include "core/fit.hpp"
#include "core/normal_equations.hpp"
#include "core/solver.hpp"
#include "math/ext_math.hpp"
#include "number/ext_bits.hpp"
#include "platform/graphics.hpp"
#include "platform/text.hpp"
#include "plot/plot.hpp"
#include "report/format.hpp"
#include "support/literal_pipeline.hpp"
#include "unit/unit.hpp"

static_assert(std::is_same_v<ExtReal, long double>, "the benchmark needs the x87 build");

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

// The run as it was, its loops written out as they were, on the same screens.
void compute_before(Workspace& w) {
    w = Workspace{};
    scripted::reset();
    w.degree = 15;
    w.column_count = 16;
    screen_clear();
    Before::tabulate(w);
    Before::build_normal_equations(w);
    solve_system(w);
    for (int i = 1; i <= w.degree + 1; ++i) {
        screen_put(format_real(w.rhs[i], 1, 3));
        screen_flush();
    }
    init_graph(w.graph_driver, w.graph_mode, "");
    plot_samples(w);
    w.curve_x = w.left_end;
    w.step = (w.right_end - w.left_end) / 1000;
    while (w.curve_x <= w.right_end) {
        put_pixel(curve_column(w, w.curve_x), value_row(w, Before::poly_value(w, w.curve_x)),
                  colour::light_red);
        w.curve_x = w.curve_x + w.step;
    }
    close_graph();
    w.step = (w.right_end - w.left_end) / 10;
    for (int i = 0; i <= grid_last; ++i) {
        const ExtReal x = grid_x(i, w.step, w.left_end);
        const ExtReal q = Before::poly_value(w, x) - w.samples[i];
        screen_put(format_real(x, 1, 3));
        screen_put(format_real(q * q, 23, -1));
        screen_flush();
    }
    screen_put(format_real(Before::dispersion(w), 1, -1));
    screen_put(format_real(ext_sqrt(Before::dispersion(w)), 1, -1));
    screen_flush();
    text_sink = scripted::written().size();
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

// The lowest and the highest of the rounds: how far one round strays.
double lowest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double highest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// The elimination's own operations, counted by running it over a number type
// that counts them (swaps move bytes and are not operations).
long subtractions = 0, divisions = 0, additions = 0, tests = 0;
struct Counted {
    long double v;
    Counted() = default;
    Counted(long double x) : v(x) {}
    friend Counted operator-(Counted a, Counted b) { return ++subtractions, a.v - b.v; }
    friend Counted operator/(Counted a, Counted b) { return ++divisions, a.v / b.v; }
    friend Counted operator+(Counted a, Counted b) { return ++additions, a.v + b.v; }
    friend Counted abs(Counted a) { return ++additions, std::fabs(a.v); }  // counted as one
    friend bool operator==(Counted a, Counted b) { return ++tests, a.v == b.v; }
    friend bool operator!=(Counted a, Counted b) { return ++tests, a.v != b.v; }
};
struct CountedSystem {
    Matrix<Counted> normal_matrix;
    Vector<Counted> rhs;
    std::uint8_t degree, column_count, pivot_step = 0, zero_run = 0;
};

// Seconds per element of one row operation as the elimination does it (a
// load, the operation, a store, over rows of the system's width), at the
// unit's throughput: the cheapest the operation can be.
template <class Op>
double per_element(Op op) {
    // Fresh operands every time, the results elsewhere: no chain from one
    // repeat to the next, and no drift into subnormal values.
    long double x[16], y[16], z[16];
    for (int i = 0; i < 16; ++i) x[i] = 1 + i, y[i] = 1 + 0.5L * i;
    const int repeat = 20000;
    const double t = seconds(
        [&] {
            asm volatile("" : : "r"(x), "r"(y) : "memory");
            for (int i = 0; i < 16; ++i) z[i] = op(x[i], y[i]);
            asm volatile("" : : "r"(z) : "memory");
        },
        repeat);
    sink = z[3];
    return t / (16.0 * repeat);
}

// The same for the zero-row test's running sum of magnitudes, a chain kept in
// the unit, and for the comparisons with zero.
double per_sum_element() {
    long double x[16];
    for (int i = 0; i < 16; ++i) x[i] = 1 + i;
    long double s = 0;
    const int repeat = 20000;
    const double t = seconds(
        [&] {
            asm volatile("" : : "r"(x) : "memory");
            for (int i = 0; i < 16; ++i) s = std::fabs(x[i]) + s;
        },
        repeat);
    sink = s;
    return t / (16.0 * repeat);
}

double per_test_element() {
    long double x[16];
    for (int i = 0; i < 16; ++i) x[i] = i % 3;
    long n = 0;
    const int repeat = 20000;
    const double t = seconds(
        [&] {
            asm volatile("" : : "r"(x) : "memory");
            for (int i = 0; i < 16; ++i) n += x[i] != 0;
        },
        repeat);
    sink = static_cast<long double>(n);
    return t / (16.0 * repeat);
}

std::size_t distinct(std::vector<long double> v) {
    std::sort(v.begin(), v.end());
    return static_cast<std::size_t>(std::unique(v.begin(), v.end()) - v.begin());
}

}  // namespace

int main() {
    unit_unmask_faults();
    auto w = std::make_unique<Workspace>();
    // The fit's arguments first, then the whole run's.
    recording = true;
    fresh_fit(*w);
    const std::size_t fit_ln = distinct(ln_arguments), fit_exp = distinct(exp_arguments);
    ln_arguments.clear();
    exp_arguments.clear();
    compute_now(*w);
    recording = false;
    {
        auto c = std::make_unique<CountedSystem>();
        c->degree = w->degree = 15;
        c->column_count = 16;
        fresh_fit(*w);  // solved; solve again from the normal equations
        w->degree = 15;
        build_normal_equations(*w);
        for (int r = 1; r <= 16; ++r) {
            for (int j = 1; j <= 16; ++j) c->normal_matrix[r][j] = w->normal_matrix[r][j];
            c->rhs[r] = w->rhs[r];
        }
        solve_system(*c);
    }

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

    auto fit = [&] { fresh_fit(ws); };
    const double sub_s = per_element([](long double a, long double b) { return a - b; });
    const double div_s = per_element([](long double a, long double b) { return a / b; });
    const double add_s = per_sum_element(), test_s = per_test_element();

    const int rounds = 21, math_repeat = 20, compute_repeat = 3;
    std::vector<double> fit_us, fit_ln_ns, fit_exp_ns;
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
        fit_us.push_back(seconds(fit, 20) / 20 * 1e6);
        std::tie(a, b) = pair(now, before, compute_repeat);
        compute_ratio.push_back(a / b);
        now_us.push_back(a / compute_repeat * 1e6);
        before_us.push_back(b / compute_repeat * 1e6);
    }
    // The floor of the fit: the elimination's operations at the unit's
    // throughput, and one fast call of ln or exp for each distinct argument.
    const double elimination_us =
        (subtractions * sub_s + divisions * div_s + additions * add_s + tests * test_s) * 1e6;
    const double floor_us =
        elimination_us + (fit_ln * median(ln_ns) + fit_exp * median(exp_ns)) * 1e-3;
    std::printf(
        "{\"fit_us\": %.1f, \"fit_floor_us\": %.1f, \"fit_floor_ratio\": %.3f,\n"
        " \"elimination_subtractions\": %ld, \"elimination_divisions\": %ld,\n"
        " \"elimination_additions\": %ld, \"elimination_tests\": %ld, \"elimination_floor_us\": "
        "%.1f,\n"
        " \"fit_distinct_ln\": %zu, \"fit_distinct_exp\": %zu,\n"
        " \"subtraction_ns\": %.2f, \"division_ns\": %.2f, \"addition_ns\": %.2f, \"test_ns\": "
        "%.2f,\n",
        median(fit_us), floor_us, median(fit_us) / floor_us, subtractions, divisions, additions,
        tests, elimination_us, fit_ln, fit_exp, sub_s * 1e9, div_s * 1e9, add_s * 1e9,
        test_s * 1e9);
    std::printf(
        " \"ln_calls\": %zu, \"exp_calls\": %zu, \"ln_slow\": %ld, \"exp_slow\": %ld,\n"
        " \"ln_ns\": %.1f, \"logl_ns\": %.1f, \"ln_ratio\": %.3f,\n"
        " \"ln_ratio_low\": %.3f, \"ln_ratio_high\": %.3f,\n"
        " \"exp_ns\": %.1f, \"expl_ns\": %.1f, \"exp_ratio\": %.3f,\n"
        " \"exp_ratio_low\": %.3f, \"exp_ratio_high\": %.3f,\n"
        " \"ln_accurate_ns\": %.1f, \"exp_accurate_ns\": %.1f,\n"
        " \"compute_now_us\": %.0f, \"compute_before_us\": %.0f, \"compute_ratio\": %.3f,\n"
        " \"rounds\": %d}\n",
        ln_arguments.size(), exp_arguments.size(), ln_slow, exp_slow, median(ln_ns),
        median(logl_ns), median(ln_ratio), lowest(ln_ratio), highest(ln_ratio), median(exp_ns),
        median(expl_ns), median(exp_ratio), lowest(exp_ratio), highest(exp_ratio),
        median(ln_acc_ratio) * median(ln_ns), median(exp_acc_ratio) * median(exp_ns),
        median(now_us), median(before_us), median(compute_ratio), rounds);
    return 0;
}
