// The fit in exact rationals and in binary64 against references of their own:
// the exact one against the known facts of the singular built-in system and
// the interpolating polynomial found by divided differences (GMP); the binary64
// one against the same steps written again here in MPFR at 53 bits.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <memory>
#include <string>
#include <vector>

#include "core/arithmetic.hpp"
#include "core/test_function.hpp"
#include "number/ext_bits.hpp"
#include "support/fixtures.hpp"

namespace {

bool same_bits(ExtReal a, ExtReal b) {
    const Float80 x = ext_bits(a), y = ext_bits(b);
    return x.significand == y.significand && x.sign_exponent == y.sign_exponent;
}

mpq_class exact(ExtReal x) {
    const Float80 b = ext_bits(x);
    const int biased = b.sign_exponent & float80_exponent_mask;
    const int e = (biased == 0 ? 1 : biased) - float80_bias - 63;
    mpz_class z;
    mpz_import(z.get_mpz_t(), 1, 1, sizeof b.significand, 0, 0, &b.significand);
    mpq_class q(z);
    if (e >= 0)
        mpq_mul_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(e));
    else
        mpq_div_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(-e));
    return ext_signbit(x) ? mpq_class(-q) : q;
}

// q to the nearest 64-bit-significand value, through MPFR.
ExtReal nearest_by_mpfr(const mpq_class& q) {
    mpfr_t r;
    mpfr_init2(r, 64);
    mpfr_set_q(r, q.get_mpq_t(), MPFR_RNDN);
    const long double v = mpfr_get_ld(r, MPFR_RNDN);
    mpfr_clear(r);
    return ExtReal(v);
}

// q to 20 significant digits through MPFR at a precision far beyond them.
std::string decimal_by_mpfr(const mpq_class& q) {
    mpfr_t r;
    mpfr_init2(r, 4000);
    mpfr_set_q(r, q.get_mpq_t(), MPFR_RNDN);
    char text[64];
    mpfr_snprintf(text, sizeof text, "%.19Re", r);
    mpfr_clear(r);
    return text;
}

// The coefficients of the polynomial of degree n through (x_k, y_k),
// k = 0..n, by Newton's divided differences expanded into powers of x.
std::vector<mpq_class> interpolating(const std::vector<mpq_class>& x, std::vector<mpq_class> d) {
    const std::size_t n = x.size() - 1;
    for (std::size_t j = 1; j <= n; ++j)
        for (std::size_t i = n; i >= j; --i) d[i] = (d[i] - d[i - 1]) / (x[i] - x[i - j]);
    std::vector<mpq_class> c(n + 1, 0);
    c[0] = d[n];
    for (std::size_t i = n; i-- > 0;) {  // c := c * (x - x_i) + d_i
        for (std::size_t k = n; k >= 1; --k) c[k] = c[k - 1] - x[i] * c[k];
        c[0] = d[i] - x[i] * c[0];
    }
    return c;
}

TEST(ExactArithmetic, TheSingularSystemLosesItsFiveDependentRowsAtStep12) {
    const auto w = tabulated_workspace();
    const ArithmeticFit fit = fit_in(Arithmetic::exact, *w);

    EXPECT_EQ(fit.degree, 10);
    EXPECT_EQ(fit.record.final_degree, 10);
    ASSERT_EQ(fit.record.removals.size(), 5u);
    for (const auto& r : fit.record.removals) {
        EXPECT_EQ(r.step, 12);
        EXPECT_EQ(r.row, 12);  // each removal brings the next dependent row there
    }
    EXPECT_EQ(fit.record.steps.size(), 11u);
    EXPECT_TRUE(fit.record.inconsistent.empty());
    EXPECT_EQ(ext_bits(fit.dispersion).significand, 0u) << "dispersion exactly 0";
    EXPECT_EQ(fit.dispersion, 0);
    EXPECT_EQ(fit.deviation, 0);
    for (int k = 0; k <= grid_last; ++k) EXPECT_EQ(fit.squared_residual[k], 0) << "point " << k;

    // The degree-10 polynomial through the 11 samples, found another way.
    std::vector<mpq_class> x, y;
    for (int k = 0; k <= grid_last; ++k) {
        x.push_back(exact(point_x(*w, k)));
        y.push_back(exact(w->samples[k]));
    }
    const std::vector<mpq_class> c = interpolating(x, y);
    for (int k = 0; k <= grid_last; ++k) {
        mpq_class p = 0, xi = 1;
        for (int i = 0; i <= 10; ++i, xi *= x[k]) p += c[i] * xi;
        ASSERT_TRUE(p == y[k]) << "the reference misses sample " << k;
    }
    for (int i = 0; i <= 10; ++i) {
        EXPECT_TRUE(same_bits(fit.coefficient[i], nearest_by_mpfr(c[i]))) << "a" << i;
        EXPECT_EQ(fit.exact_text[i], decimal_by_mpfr(c[i])) << "a" << i;
    }
    // The curve: the exact polynomial at a point between samples, rounded once.
    const ExtReal between = ExtReal(23) / 10;
    mpq_class p = 0, xi = 1;
    for (int i = 0; i <= 10; ++i, xi *= exact(between)) p += c[i] * xi;
    EXPECT_TRUE(same_bits(fit.value(between), nearest_by_mpfr(p)));
    // At a sample the exact polynomial gives the sample itself.
    for (int k = 0; k <= grid_last; ++k)
        EXPECT_TRUE(same_bits(fit.value(point_x(*w, k)), w->samples[k])) << "point " << k;
}

// A binary64 number through MPFR: 53 bits, each operation rounded to nearest.
struct R53 {
    mpfr_t v;
    R53() { mpfr_init2(v, 53), mpfr_set_zero(v, 1); }
    R53(double d) { mpfr_init2(v, 53), mpfr_set_d(v, d, MPFR_RNDN); }
    R53(const R53& o) { mpfr_init2(v, 53), mpfr_set(v, o.v, MPFR_RNDN); }
    R53& operator=(const R53& o) {
        mpfr_set(v, o.v, MPFR_RNDN);
        return *this;
    }
    ~R53() { mpfr_clear(v); }
    friend R53 operator+(const R53& a, const R53& b) {
        R53 r;
        mpfr_add(r.v, a.v, b.v, MPFR_RNDN);
        return r;
    }
    friend R53 operator-(const R53& a, const R53& b) {
        R53 r;
        mpfr_sub(r.v, a.v, b.v, MPFR_RNDN);
        return r;
    }
    friend R53 operator*(const R53& a, const R53& b) {
        R53 r;
        mpfr_mul(r.v, a.v, b.v, MPFR_RNDN);
        return r;
    }
    friend R53 operator/(const R53& a, const R53& b) {
        R53 r;
        mpfr_div(r.v, a.v, b.v, MPFR_RNDN);
        return r;
    }
    bool zero() const { return mpfr_zero_p(v) != 0; }
    double value() const { return mpfr_get_d(v, MPFR_RNDN); }
};

// The elimination as the program describes it, written again over MPFR rows:
// remove exactly zero rows (scanning again from the top after each), exchange
// every later row that is non-zero in the pivot column with the pivot row,
// work in the first non-zero column of the pivot row, scale every row non-zero
// there, subtract that column's row from the others, and at the end divide by
// the diagonal and remove zero rows once more.
struct ReferenceElimination {
    int degree, columns;
    std::vector<std::vector<R53>> a;  // [row][column], 1-based, a spare column
    std::vector<R53> b;

    bool zero_row(int k) const {
        for (int c = 1; c <= columns; ++c)
            if (!a[k][c].zero()) return false;
        return b[k].zero();
    }
    void exchange(int i, int j) {
        std::swap(a[i], a[j]);
        std::swap(b[i], b[j]);
    }
    void remove(int k) {
        exchange(k, degree + 1);
        --degree;
    }
    void divide(int k, R53 d) {
        for (int c = 1; c <= columns; ++c) a[k][c] = a[k][c] / d;
        b[k] = b[k] / d;
    }
    void run() {
        int p = 1;
        while (p <= degree + 1) {
            bool removed = false;
            for (int i = 1; i <= degree + 1 && !removed; ++i)
                if (degree > 0 && zero_row(i)) remove(i), removed = true;
            if (removed) continue;
            for (int i = p + 1; i <= degree + 1; ++i)
                if (!a[i][p].zero()) exchange(p, i);
            int c = p;
            while (c <= columns && a[p][c].zero()) ++c;
            for (int k = 1; k <= degree + 1; ++k)
                if (!a[k][c].zero()) divide(k, a[k][c]);
            for (int k = 1; k <= degree + 1; ++k)
                if (k != c && !a[k][c].zero()) {
                    for (int j = 1; j <= columns; ++j) a[k][j] = a[k][j] - a[c][j];
                    b[k] = b[k] - b[c];
                }
            ++p;
        }
        for (int i = 1; i <= degree + 1; ++i)
            if (!a[i][i].zero()) divide(i, a[i][i]);
        for (int i = 1; i <= degree + 1; ++i)
            if (degree > 0 && zero_row(i)) remove(i);
    }
};

// The power as the binary64 fit is defined to take it: the 80-bit
// exp(e ln x) of the program's own ln and exp, rounded once.
double power_64(ExtReal x, int e) {
    return static_cast<double>(power_of_ln(ext_ln(x), static_cast<ExtReal>(e)));
}

TEST(Binary64Arithmetic, SameAsTheStepsInMpfrAt53Bits) {
    struct Case {
        const char* name;
        int degree, last_point;
    };
    const Case cases[] = {{"built-in degree 15, 11 points", 15, 10},
                          {"degree 3, 11 points", 3, 10},
                          {"degree 10, 11 points", 10, 10},
                          {"degree 6, 30 points", 6, 29}};
    for (const Case& t : cases) {
        auto w = tabulated_workspace();
        w->chosen_degree = static_cast<std::uint8_t>(t.degree);
        w->last_point = t.last_point;
        tabulate_samples(*w);
        const ArithmeticFit fit = fit_in(Arithmetic::binary64, *w);

        const int m = t.degree, n = t.last_point;
        ReferenceElimination r{m, m + 1, {}, {}};
        r.a.assign(static_cast<std::size_t>(m + 3), std::vector<R53>(static_cast<std::size_t>(m + 3)));
        r.b.assign(static_cast<std::size_t>(m + 3), R53());
        for (int i = 0; i <= m; ++i) {
            for (int j = 0; j <= m; ++j) {
                R53 s;
                for (int k = 0; k <= n; ++k) s = R53(power_64(point_x(*w, k), i + j)) + s;
                r.a[i + 1][j + 1] = s;
            }
            R53 s;
            for (int k = 0; k <= n; ++k)
                s = R53(power_64(point_x(*w, k), i)) * R53(static_cast<double>(w->samples[k])) + s;
            r.b[i + 1] = s;
        }
        r.run();

        ASSERT_EQ(fit.degree, r.degree) << t.name;
        for (int i = 0; i <= r.degree; ++i)
            EXPECT_TRUE(same_bits(fit.coefficient[i], ExtReal(r.b[i + 1].value())))
                << t.name << ", a" << i << ": " << static_cast<double>(fit.coefficient[i])
                << " and " << r.b[i + 1].value();
        R53 sum;
        for (int k = 0; k <= n; ++k) {
            R53 p;
            for (int i = 0; i <= r.degree; ++i) p = R53(power_64(point_x(*w, k), i)) * r.b[i + 1] + p;
            const R53 q = p - R53(static_cast<double>(w->samples[k]));
            EXPECT_TRUE(same_bits(fit.squared_residual[k], ExtReal((q * q).value())))
                << t.name << ", point " << k;
            sum = q * q + sum;
        }
        const R53 d = sum / R53(n + 1);
        EXPECT_TRUE(same_bits(fit.dispersion, ExtReal(d.value()))) << t.name;
    }
}

// The recorded steps of a full-rank run: no removal, every step pivots.
TEST(Record, ADegree3RunPivotsWithoutRemovingRows) {
    auto w = tabulated_workspace();
    w->chosen_degree = 3;
    for (Arithmetic a : {Arithmetic::exact, Arithmetic::extended, Arithmetic::binary64}) {
        const ArithmeticFit fit = fit_in(a, *w);
        const EliminationRecord& r = fit.record;
        EXPECT_EQ(r.unknowns, 4);
        EXPECT_TRUE(r.removals.empty());
        ASSERT_EQ(r.steps.size(), 4u);
        for (int p = 1; p <= 4; ++p) {
            const auto& s = r.steps[static_cast<std::size_t>(p - 1)];
            EXPECT_EQ(s.step, p);
            // Every entry is a positive power sum at step 1, so every row
            // below is exchanged in turn.
            if (p == 1) {
                EXPECT_EQ(s.exchanges, 3);
            }
            EXPECT_EQ(s.column, p);
            // The working row is scaled and every other scaled row loses it.
            EXPECT_EQ(s.subtracted_from.size() + 1, s.scaled.size());
        }
        EXPECT_EQ(r.final_degree, 3);
        EXPECT_EQ(fit.degree, 3);
    }
}

}  // namespace
