// ln and exp against GNU MPFR (precision 64, the 80-bit exponent range,
// subnormals): the specials, the thresholds, every argument of a run, arguments
// close to a rounding midpoint, and random arguments over the whole domain.
// LSQFIT_ORACLE_RANDOM sets how many random arguments each function gets,
// LSQFIT_ORACLE_THREADS how many threads check them.
#include "math/ext_math.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/test_function.hpp"
#include "number/ext_bits.hpp"
#include "support/fixtures.hpp"
#include "support/mpfr80.hpp"
#include "unit/unit.hpp"

namespace {

using ext_math_detail::Path;

constexpr std::uint64_t top = 1ull << 63;

enum class Fn { ln, exp };
const char* name(Fn f) { return f == Fn::ln ? "ln" : "exp"; }

F80Result ours(Fn f, Float80 x) { return f == Fn::ln ? f80_ln(x) : f80_exp(x); }
F80Result reference(Fn f, Float80 x) { return f == Fn::ln ? mpfr80::ln(x) : mpfr80::exp(x); }
ext_math_detail::Attempt by(Fn f, Float80 x, Path p) {
    return f == Fn::ln ? ext_math_detail::ln_by(x, p) : ext_math_detail::exp_by(x, p);
}

bool same(F80Result a, F80Result b) {
    if (a.fault != 0 || b.fault != 0) return a.fault == b.fault;
    return a.value.significand == b.value.significand &&
           a.value.sign_exponent == b.value.sign_exponent;
}

std::string show(Float80 x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04x:%016" PRIx64, x.sign_exponent, x.significand);
    return buf;
}

std::string show(F80Result r) {
    return r.fault != 0 ? "fault " + std::to_string(r.fault) : show(r.value);
}

Float80 bits_of(ExtReal x) { return ext_bits(x); }

// Checks one argument: the function, and both evaluations wherever they say
// they are decided; the accurate one must always be.
struct Tally {
    long checked = 0, failures = 0, undecided_fast = 0;
    std::string first;

    void fail(std::string what) {
        if (failures++ == 0) first = std::move(what);
    }
    void add(const Tally& o) {
        checked += o.checked;
        undecided_fast += o.undecided_fast;
        if (o.failures != 0 && failures == 0) first = o.first;
        failures += o.failures;
    }
};

void check(Fn f, Float80 x, Tally& t, bool both_paths) {
    ++t.checked;
    const F80Result want = reference(f, x);
    const F80Result got = ours(f, x);
    auto describe = [&](const char* what, F80Result r) {
        return std::string(name(f)) + "(" + show(x) + ")" + what + " = " + show(r) + ", MPFR " +
               show(want);
    };
    if (!same(got, want)) t.fail(describe("", got));
    // The run's own entry, which goes its own way to the fast evaluation.
    if (want.fault == 0 && (x.sign_exponent & 0x7fff) != 0x7fff) {
        const ExtReal y = ext_from_bits(x);
        const F80Result run{bits_of(f == Fn::ln ? ext_ln(y) : ext_exp(y)), 0};
        if (!same(run, want)) t.fail(describe(" in a run", run));
    }
    const auto fast = by(f, x, Path::fast);
    if (!fast.decided) ++t.undecided_fast;
    if (!both_paths) return;
    if (fast.decided && !same(fast.result, want)) t.fail(describe(" fast path", fast.result));
    const auto accurate = by(f, x, Path::accurate);
    if (!accurate.decided) t.fail(describe(" accurate path undecided", accurate.result));
    if (!same(accurate.result, want)) t.fail(describe(" accurate path", accurate.result));
}

void expect_clean(const Tally& t) {
    EXPECT_EQ(t.failures, 0) << t.failures << " of " << t.checked << " wrong; first: " << t.first;
}

class Oracle : public ::testing::Test {
   protected:
    void SetUp() override { mpfr80::use_format_range(); }
};

// --- specials: results that follow from the definitions ----------------------

const Float80 one{top, 0x3fff};
const Float80 plus_inf{top, 0x7fff}, minus_inf{top, 0xffff};
const Float80 plus_zero{0, 0}, minus_zero{0, 0x8000};
const Float80 quiet_nan{top | 1ull << 62 | 0x1234, 0x7fff};
const Float80 indefinite{top | 1ull << 62, 0xffff};  // the x87's default NaN
const Float80 signalling_nan{top | 1, 0x7fff};
const Float80 pseudo_infinity{0, 0x7fff};
const Float80 unnormal{1ull << 62, 0x3fff};
const Float80 smallest_subnormal{1, 0}, largest_finite{~0ull, 0x7ffe};
const Float80 smallest_normal{top, 1}, pseudo_denormal{top, 0};

struct Special {
    Fn f;
    Float80 x;
    F80Result want;
    const char* why;
};

constexpr int invalid = fault::invalid_operation;

const Special specials[] = {
    {Fn::ln, one, {plus_zero, 0}, "ln 1 is +0"},
    {Fn::ln, plus_inf, {plus_inf, 0}, "ln +inf"},
    {Fn::ln, plus_zero, {{}, invalid}, "ln +0"},
    {Fn::ln, minus_zero, {{}, invalid}, "ln -0"},
    {Fn::ln, {top, 0xbfff}, {{}, invalid}, "ln -1"},
    {Fn::ln, {1, 0x8000}, {{}, invalid}, "ln of the negative subnormal"},
    {Fn::ln, minus_inf, {{}, invalid}, "ln -inf"},
    {Fn::ln, quiet_nan, {{}, invalid}, "ln of a quiet NaN"},
    {Fn::ln, indefinite, {{}, invalid}, "ln of the default NaN"},
    {Fn::ln, signalling_nan, {{}, invalid}, "ln of a signalling NaN"},
    {Fn::ln, pseudo_infinity, {{}, invalid}, "ln of a pseudo-infinity"},
    {Fn::ln, unnormal, {{}, invalid}, "ln of an unnormal"},
    {Fn::exp, plus_zero, {one, 0}, "exp +0"},
    {Fn::exp, minus_zero, {one, 0}, "exp -0"},
    {Fn::exp, smallest_subnormal, {one, 0}, "exp of the smallest subnormal"},
    {Fn::exp, {1, 0x8000}, {one, 0}, "exp of minus the smallest subnormal"},
    {Fn::exp, plus_inf, {plus_inf, 0}, "exp +inf"},
    {Fn::exp, minus_inf, {plus_zero, 0}, "exp -inf"},
    {Fn::exp, quiet_nan, {quiet_nan, 0}, "a quiet NaN comes back unchanged"},
    {Fn::exp, indefinite, {indefinite, 0}, "the default NaN too"},
    {Fn::exp, signalling_nan, {{}, invalid}, "exp of a signalling NaN"},
    {Fn::exp, pseudo_infinity, {{}, invalid}, "exp of a pseudo-infinity"},
    {Fn::exp, unnormal, {{}, invalid}, "exp of an unnormal"},
    {Fn::exp, largest_finite, {{}, fault::overflow}, "exp of the largest finite value"},
    {Fn::exp, {~0ull, 0xfffe}, {plus_zero, 0}, "exp of minus the largest finite value"},
};

TEST_F(Oracle, Specials) {
    for (const Special& s : specials) {
        EXPECT_TRUE(same(ours(s.f, s.x), s.want))
            << s.why << ": " << show(ours(s.f, s.x)) << ", want " << show(s.want);
        EXPECT_TRUE(same(reference(s.f, s.x), s.want)) << "the reference disagrees: " << s.why;
    }
    Tally t;
    for (Float80 x : {smallest_subnormal, largest_finite, smallest_normal, pseudo_denormal,
                      Float80{top + 1, 0x3fff}, Float80{~0ull, 0x3ffe}, Float80{top, 0x4000}})
        check(Fn::ln, x, t, true);
    for (Float80 x : {one, Float80{top, 0xbfff}, Float80{top, 0x3fbf}, Float80{top, 0xbfbe},
                      Float80{top, 0x3fbd}})
        check(Fn::exp, x, t, true);
    expect_clean(t);
}

// The Float80 next to x, count steps away in its binade.
Float80 step(Float80 x, int count) {
    x.significand += static_cast<std::uint64_t>(static_cast<std::int64_t>(count));
    return x;
}

// e^x where it leaves the finite range, enters the subnormals and reaches
// zero: the 64 arguments on each side of ln(threshold) are all checked, and
// they must straddle it.
TEST_F(Oracle, ExpThresholds) {
    struct Threshold {
        const char* what;
        int log2_bound;  // the threshold is 2^log2_bound
        bool (*beyond)(F80Result);
    } thresholds[] = {
        {"overflow", 16384, [](F80Result r) { return r.fault == fault::overflow; }},
        {"subnormal", -16382,
         [](F80Result r) { return r.fault == 0 && (r.value.sign_exponent & 0x7fff) == 0; }},
        {"zero", -16446, [](F80Result r) { return r.fault == 0 && r.value.significand == 0; }},
    };
    for (const Threshold& th : thresholds) {
        mpfr_t v;
        mpfr_init2(v, 64);
        mpfr_const_log2(v, MPFR_RNDN);
        mpfr_mul_si(v, v, th.log2_bound, MPFR_RNDN);  // near enough: 64 steps each way
        const Float80 centre = mpfr80::get(v).value;
        mpfr_clear(v);
        Tally t;
        int beyond = 0;
        for (int i = -64; i <= 64; ++i) {
            const Float80 x = step(centre, i);
            check(Fn::exp, x, t, true);
            beyond += th.beyond(f80_exp(x));
        }
        expect_clean(t);
        EXPECT_GT(beyond, 0) << th.what;
        EXPECT_LT(beyond, 129) << th.what;
    }
}

// e^x for x within four units in the last place of m ln 2 / 2^16, where the
// reduction's estimate of m may be one below and the reduced argument lies at
// an end of its range: m at the ends of the two table indices, of both signs,
// near the ends of the range and at random; and x just below -k ln 2, where
// no tabulated logarithm is added to the reduced argument and for large k the
// estimate comes nearest to its bound.
TEST_F(Oracle, ExpNextToAMultipleOfTheStep) {
    std::vector<long> ms = {-(16380L << 16), -(12345L << 16), -(5000L << 16), -(1000L << 16)};
    for (long m : {1L, 2L, 255L, 256L, 257L, 65535L, 65536L, 65537L, 16380L << 16})
        ms.insert(ms.end(), {m, -m});
    std::mt19937_64 g(0x57e9);
    while (ms.size() < 400) ms.push_back(static_cast<long>(g() % (32000L << 16)) - (16000L << 16));
    mpfr_t exact, near;
    mpfr_init2(exact, 256);
    mpfr_init2(near, 64);
    Tally t;
    for (long m : ms) {
        mpfr_const_log2(exact, MPFR_RNDN);
        mpfr_mul_si(exact, exact, m, MPFR_RNDN);
        mpfr_div_2ui(exact, exact, 16, MPFR_RNDN);
        mpfr_set(near, exact, MPFR_RNDN);
        const Float80 centre = mpfr80::get(near).value;
        for (int i = -4; i <= 4; ++i) check(Fn::exp, step(centre, i), t, true);
    }
    mpfr_clears(exact, near, static_cast<mpfr_ptr>(nullptr));
    expect_clean(t);
}

// --- every argument a run gives ln and exp (and a few more) -----------------

TEST_F(Oracle, EveryArgumentOfARun) {
    auto w = fitted_workspace();
    std::vector<ExtReal> xs;
    for (int k = 0; k <= grid_last; ++k) xs.push_back(grid_x(k, w->step, w->left_end));
    const ExtReal curve_step = (w->right_end - w->left_end) / 1000;
    for (ExtReal x = w->left_end; x <= w->right_end; x = x + curve_step) xs.push_back(x);
    Tally t;
    for (ExtReal x : xs) {
        check(Fn::ln, bits_of(x), t, true);
        const ExtReal lx = ext_ln(x);
        // power(x, e) for the exponents of the normal equations and poly_value
        for (int e = 0; e <= 2 * 15; ++e)
            check(Fn::exp, bits_of(static_cast<ExtReal>(e) * lx), t, true);
        // the two exponentials of the tabulated function
        using namespace builtin_coefficient;
        const ExtReal zero = 0;
        ExtReal s = c2 * x;
        s = s + c3;
        check(Fn::exp, bits_of(s * lx), t, true);
        ExtReal v = (zero * x) * x;
        v = v + c5 * x;
        v = v + zero;
        check(Fn::exp, bits_of(v), t, true);
    }
    expect_clean(t);
    EXPECT_GT(t.checked, 30000);
    EXPECT_EQ(t.undecided_fast, 0) << "the slow path in a run";
}

// --- arguments whose result lies close to a rounding midpoint ---------------

struct Hard {
    Fn f;
    Float80 x;
};

// Found with MPFR by find_hard_cases (tests/support), each within 2^-20 ulp of
// a midpoint: in the program's ranges ([0.5, 8] for ln, [-20, 20] for exp)
// and across the domain.
const Hard hard_cases[] = {
#include "support/hard_cases.inc"
};

TEST_F(Oracle, HardCases) {
    Tally t;
    for (const Hard& h : hard_cases) {
        const double d = mpfr80::midpoint_distance_log2(h.f == Fn::ln, h.x);
        EXPECT_LT(d, -20) << name(h.f) << "(" << show(h.x) << ") is not a hard case";
        check(h.f, h.x, t, true);
    }
    expect_clean(t);
}

// e^x for tiny x is 1 + x + x^2/2: with x = 2^-64 (or -2^-65) the result
// sits 2^-66 ulp above a midpoint, beyond what the fast path can settle.
TEST_F(Oracle, TinyExponentsTakeTheAccuratePath) {
    Tally t;
    for (Float80 x : {Float80{top, 0x3fbf}, Float80{top, 0xbfbe}, Float80{top + 1, 0x3fbf},
                      Float80{top + 3, 0xbfbe}}) {
        EXPECT_LT(mpfr80::midpoint_distance_log2(false, x), -60) << show(x);
        EXPECT_FALSE(by(Fn::exp, x, Path::fast).decided) << show(x);
        check(Fn::exp, x, t, true);
    }
    expect_clean(t);
}

// ln x near 1 is (x - 1) - (x - 1)^2 / 2 + ..., whose first terms end in a few
// binary digits: these, found by find_hard_cases near-one 100000, lie closer
// to a midpoint than the random hard cases. The fast evaluation there is good
// to 2^-126 relative, about 2^-63 ulp, so below that it must hand over to the
// accurate one, and the run's ext_ln must return what the accurate one gives.
const Float80 ln_near_one_hard_cases[] = {
    {0xfffffffffffffffeu, 0x3ffe},  // 2^-64.6 ulp
    {0x8000000000000006u, 0x3fff},  // 2^-58.8 ulp
    {0xfffffffffffffff4u, 0x3ffe},  // 2^-58.8 ulp
    {0x8000000000000014u, 0x3fff},  // 2^-55.6 ulp
    {0xffffffffffffffd8u, 0x3ffe},  // 2^-55.6 ulp
};

TEST_F(Oracle, LnNearOneTakesTheAccuratePath) {
    Tally t;
    int beyond_fast = 0;
    for (Float80 x : ln_near_one_hard_cases) {
        const double d = mpfr80::midpoint_distance_log2(true, x);
        EXPECT_LT(d, -55) << show(x) << " is not a hard case";
        if (d < -63) {
            ++beyond_fast;
            EXPECT_FALSE(by(Fn::ln, x, Path::fast).decided) << show(x);
        }
        check(Fn::ln, x, t, true);
        EXPECT_EQ(show(bits_of(ext_ln(ext_from_bits(x)))), show(mpfr80::ln(x)))
            << "ext_ln(" << show(x) << ")";
    }
    expect_clean(t);
    EXPECT_GT(beyond_fast, 0);
}

// --- random arguments -------------------------------------------------------

long random_count() {
    if (const char* n = std::getenv("LSQFIT_ORACLE_RANDOM")) return std::atol(n);
    return LSQFIT_ORACLE_DEFAULT;
}

// A finite value with the biased exponent in [lo, hi] and a random significand.
Float80 random_value(std::mt19937_64& g, int lo, int hi, bool negative) {
    const int biased = std::uniform_int_distribution<int>(lo, hi)(g);
    std::uint64_t s = g();
    s = biased == 0 ? s >> 1 : s | top;
    return {s, static_cast<std::uint16_t>((negative ? 0x8000 : 0) | biased)};
}

Float80 random_ln_argument(std::mt19937_64& g) {
    const int kind = static_cast<int>(g() % 10);
    if (kind < 4) return random_value(g, 0x3ffe, 0x4001, false);  // [0.5, 8)
    if (kind < 6) {
        // within 2^-k of 1, either side
        const int k = static_cast<int>(g() % 64);
        const std::uint64_t d = (g() >> k) | 1;
        return g() & 1 ? Float80{top + (d >> 1), 0x3fff} : Float80{0 - d, 0x3ffe};
    }
    Float80 x = random_value(g, 0, 0x7ffe, false);  // anywhere
    if (x.significand == 0) x.significand = 1;
    return x;
}

Float80 random_exp_argument(std::mt19937_64& g) {
    const int kind = static_cast<int>(g() % 10);
    const bool negative = g() & 1;
    if (kind < 4) {  // [-20, 20]
        Float80 x = random_value(g, 0x3ff5, 0x4003, negative);
        if ((x.sign_exponent & 0x7fff) == 0x4003 && x.significand >= 0xa000000000000000u)
            x.significand -= 0x6000000000000000u;  // 16 <= |x| < 20
        return x;
    }
    if (kind < 5) return random_value(g, 0x3fb0, 0x3ff5, negative);  // tiny
    if (kind < 6) {
        // near the ends of the range: |x| in [11352, 11404)
        Float80 x{0xb160000000000000u + (g() % 0x0340000000000000u), 0x400c};
        if (negative) x.sign_exponent |= 0x8000;
        return x;
    }
    if (kind < 9) return random_value(g, 0x3fb0, 0x400d, negative);  // up to 2^15
    return random_value(g, 0, 0x7ffe, negative);                     // anywhere
}

TEST_F(Oracle, RandomArguments) {
    const long count = random_count();
    const char* threads_env = std::getenv("LSQFIT_ORACLE_THREADS");
    const int threads = threads_env ? std::max(1, std::atoi(threads_env)) : 4;
    for (Fn f : {Fn::ln, Fn::exp}) {
        std::vector<Tally> tallies(threads);
        std::vector<std::thread> pool;
        for (int i = 0; i < threads; ++i)
            pool.emplace_back([&, i] {
                mpfr80::use_format_range();
                std::mt19937_64 g(0x5eed0000u + static_cast<unsigned>(i) * 2 + (f == Fn::exp));
                for (long n = i; n < count; n += threads) {
                    const Float80 x = f == Fn::ln ? random_ln_argument(g) : random_exp_argument(g);
                    check(f, x, tallies[i], n % 16 == 0);
                }
                mpfr_free_cache();  // the thread's own constants, or they leak
            });
        for (std::thread& t : pool) t.join();
        Tally all;
        for (const Tally& t : tallies) all.add(t);
        expect_clean(all);
        EXPECT_EQ(all.checked, count);
        std::printf("%s: %ld random arguments, %ld needed the accurate path\n", name(f),
                    all.checked, all.undecided_fast);
    }
}

// --- ln's choice between its evaluations -------------------------------------

// Where the fast evaluation does not settle the rounding, ln must take the
// accurate one's value whatever the fast one guessed. No argument off the
// near-one range is known whose fast guess is undecided, let alone wrong, so
// the choice is handed one that is both (its value moved one unit in the last
// place): it must still give MPFR's value. On the hard cases, near one and on
// random arguments of every kind.
TEST_F(Oracle, LnUndecidedGoesToTheAccurateValue) {
    std::vector<Float80> xs(std::begin(ln_near_one_hard_cases), std::end(ln_near_one_hard_cases));
    for (const Hard& h : hard_cases)
        if (h.f == Fn::ln) xs.push_back(h.x);
    std::mt19937_64 g(0xc401ce);
    while (xs.size() < 2000) {
        const Float80 x = random_ln_argument(g);
        // ln 1 and the faults are settled without a choice
        if (!same({x, 0}, {one, 0}) && mpfr80::ln(x).fault == 0) xs.push_back(x);
    }
    int general = 0;
    for (Float80 x : xs) {
        const auto c = ext_math_detail::ln_choice_after_a_wrong_guess(x);
        const F80Result want = mpfr80::ln(x);
        ASSERT_FALSE(c.fast.decided) << "ln(" << show(x) << ")";
        ASSERT_FALSE(same(c.fast.result, want)) << "ln(" << show(x) << "): the guess is right";
        EXPECT_TRUE(same(c.chosen, want))
            << "ln(" << show(x) << ") chose " << show(c.chosen) << " over the undecided "
            << show(c.fast.result) << ", MPFR " << show(want);
        // |ln x| of 2^-14 or more: x is not within 2^-15 of 1, and the fast
        // evaluation the 128-bit one
        if ((want.value.sign_exponent & 0x7fff) >= 0x3fff - 14) ++general;
    }
    EXPECT_GT(general, 1000);
}

// --- the error bounds ---------------------------------------------------------

// |exact - approximation| in units of 2^scale, by MPFR at 800 bits with no
// exponent limit.
double error_in_units(Fn f, Float80 x, const ext_math_detail::Approximation& a) {
    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
    mpfr_t arg, exact, approx, word;
    mpfr_inits2(800, arg, exact, approx, word, static_cast<mpfr_ptr>(nullptr));
    mpfr80::set(arg, x);
    if (f == Fn::ln)
        mpfr_log(exact, arg, MPFR_RNDN);
    else
        mpfr_exp(exact, arg, MPFR_RNDN);
    mpfr_set_ui(approx, 0, MPFR_RNDN);
    for (int i = 4; i >= 0; --i) {
        mpfr_mul_2ui(approx, approx, 64, MPFR_RNDN);
        mpfr_set_ui(word, a.mag[i], MPFR_RNDN);
        mpfr_add(approx, approx, word, MPFR_RNDN);  // exact: 320 bits
    }
    if (a.negative) mpfr_neg(approx, approx, MPFR_RNDN);
    mpfr_mul_2si(exact, exact, -a.scale, MPFR_RNDN);
    mpfr_sub(exact, exact, approx, MPFR_RNDN);
    const double units = std::fabs(mpfr_get_d(exact, MPFR_RNDN));
    mpfr_clears(arg, exact, approx, word, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return units;
}

// Each evaluation's stated error bound holds, with the margin it claims: the
// largest error seen is reported as a fraction of the bound.
TEST_F(Oracle, ErrorBoundsHold) {
    std::mt19937_64 g(0xb0d);
    for (Fn f : {Fn::ln, Fn::exp})
        for (Path p : {Path::fast, Path::accurate}) {
            double worst = 0;
            int measured = 0;
            for (int n = 0; n < 20000; ++n) {
                const Float80 x = f == Fn::ln ? random_ln_argument(g) : random_exp_argument(g);
                ext_math_detail::Approximation a;
                const bool has = f == Fn::ln ? ext_math_detail::ln_approximation(x, p, a)
                                             : ext_math_detail::exp_approximation(x, p, a);
                if (!has) continue;
                ++measured;
                const double ratio = error_in_units(f, x, a) / static_cast<double>(a.err);
                EXPECT_LE(ratio, 1.0) << name(f) << "(" << show(x) << ")";
                worst = std::max(worst, ratio);
            }
            EXPECT_GT(measured, 10000);
            std::printf("%s, %s path: largest error %.3f of the bound\n", name(f),
                        p == Path::fast ? "fast" : "accurate", worst);
        }
}

}  // namespace
