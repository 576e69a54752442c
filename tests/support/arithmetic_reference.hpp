// Independent references for the fits in other arithmetics: exact values of
// 80-bit numbers, rounding through MPFR, the interpolating polynomial by
// divided differences, and the elimination written again over MPFR numbers
// of a given precision (53 bits: binary64; 64 bits: the 80-bit format) or
// GMP's rationals, with a record of its exchanges and removals.
#pragma once

#include <gmpxx.h>
#include <mpfr.h>

#include <string>
#include <utility>
#include <vector>

#include "core/normal_equations.hpp"
#include "core/test_function.hpp"
#include "core/workspace.hpp"
#include "number/ext_bits.hpp"
#include "support/exact_rational.hpp"

namespace arithmetic_reference {

using ::exact;

inline bool same_bits(ExtReal a, ExtReal b) {
    const Float80 x = ext_bits(a), y = ext_bits(b);
    return x.significand == y.significand && x.sign_exponent == y.sign_exponent;
}

// An MPFR value of at most 64 bits, normal in the 80-bit format, as ExtReal
// (from its bits: the software ExtReal has no long double to go through).
inline ExtReal ext_of(const mpfr_t r) {
    if (mpfr_zero_p(r)) return mpfr_signbit(r) ? -ExtReal(0) : ExtReal(0);
    mpz_class z;
    mpfr_exp_t e = mpfr_get_z_2exp(z.get_mpz_t(), r);
    const bool negative = z < 0;
    z = abs(z);
    const long shift = 64 - static_cast<long>(mpz_sizeinbase(z.get_mpz_t(), 2));
    z <<= static_cast<mp_bitcnt_t>(shift);
    e -= shift;
    std::uint64_t significand = 0;
    mpz_export(&significand, nullptr, 1, sizeof significand, 0, 0, z.get_mpz_t());
    const int biased = static_cast<int>(e) + 63 + float80_bias;
    return ext_from_bits(
        {significand, static_cast<std::uint16_t>(biased | (negative ? 0x8000 : 0))});
}

// q to the nearest 64-bit-significand value, through MPFR.
inline ExtReal nearest_by_mpfr(const mpq_class& q) {
    mpfr_t r;
    mpfr_init2(r, 64);
    mpfr_set_q(r, q.get_mpq_t(), MPFR_RNDN);
    const ExtReal v = ext_of(r);
    mpfr_clear(r);
    return v;
}

// q to 20 significant digits through MPFR at a precision far beyond them.
inline std::string decimal_by_mpfr(const mpq_class& q) {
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
inline std::vector<mpq_class> interpolating(const std::vector<mpq_class>& x,
                                            std::vector<mpq_class> d) {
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

// An MPFR number of P bits, each operation rounded to nearest.
template <mpfr_prec_t P>
struct Mp {
    mpfr_t v;
    Mp() { mpfr_init2(v, P), mpfr_set_zero(v, 1); }
    Mp(double d) { mpfr_init2(v, P), mpfr_set_d(v, d, MPFR_RNDN); }
    explicit Mp(ExtReal x) { mpfr_init2(v, P), mpfr_set_q(v, exact(x).get_mpq_t(), MPFR_RNDN); }
    Mp(const Mp& o) { mpfr_init2(v, P), mpfr_set(v, o.v, MPFR_RNDN); }
    Mp& operator=(const Mp& o) {
        mpfr_set(v, o.v, MPFR_RNDN);
        return *this;
    }
    ~Mp() { mpfr_clear(v); }
    friend Mp operator+(const Mp& a, const Mp& b) {
        Mp r;
        mpfr_add(r.v, a.v, b.v, MPFR_RNDN);
        return r;
    }
    friend Mp operator-(const Mp& a, const Mp& b) {
        Mp r;
        mpfr_sub(r.v, a.v, b.v, MPFR_RNDN);
        return r;
    }
    friend Mp operator*(const Mp& a, const Mp& b) {
        Mp r;
        mpfr_mul(r.v, a.v, b.v, MPFR_RNDN);
        return r;
    }
    friend Mp operator/(const Mp& a, const Mp& b) {
        Mp r;
        mpfr_div(r.v, a.v, b.v, MPFR_RNDN);
        return r;
    }
    double value() const { return mpfr_get_d(v, MPFR_RNDN); }
    ExtReal ext() const { return ext_of(v); }
};
using R53 = Mp<53>;
using R64 = Mp<64>;

template <mpfr_prec_t P>
bool is_zero(const Mp<P>& x) {
    return mpfr_zero_p(x.v) != 0;
}
inline bool is_zero(const mpq_class& x) { return x == 0; }

// The elimination as the program describes it, written again over rows of
// Real: remove exactly zero rows (scanning again from the top after each),
// exchange every later row that is non-zero in the pivot column with the
// pivot row, work in the first non-zero column of the pivot row, scale every
// row non-zero there, subtract that column's row from the others, and at the
// end divide by the diagonal and remove zero rows once more.
template <class Real>
struct Elimination {
    struct Step {
        int exchanges = 0, brought_row = 0, column = 0;
    };
    int degree, columns;
    std::vector<std::vector<Real>> a;  // [row][column], 1-based, a spare column
    std::vector<Real> b;
    std::vector<Step> steps;                    // steps[p - 1] for step p
    std::vector<std::pair<int, int>> removals;  // {step, row}; step 0 after the last
    std::vector<int> inconsistent;

    Elimination(int m)
        : degree(m),
          columns(m + 1),
          a(static_cast<std::size_t>(m + 3), std::vector<Real>(static_cast<std::size_t>(m + 3))),
          b(static_cast<std::size_t>(m + 3)) {}

    bool zero_coefficients(int k) const {
        for (int c = 1; c <= columns; ++c)
            if (!is_zero(a[k][c])) return false;
        return true;
    }
    bool zero_row(int k) const { return zero_coefficients(k) && is_zero(b[k]); }
    void exchange(int i, int j) {
        std::swap(a[i], a[j]);
        std::swap(b[i], b[j]);
    }
    void remove(int step, int k) {
        removals.push_back({step, k});
        exchange(k, degree + 1);
        --degree;
    }
    void divide(int k, Real d) {
        for (int c = 1; c <= columns; ++c) a[k][c] = a[k][c] / d;
        b[k] = b[k] / d;
    }
    void run() {
        int p = 1;
        while (p <= degree + 1) {
            bool removed = false;
            for (int i = 1; i <= degree + 1 && !removed; ++i)
                if (degree > 0 && zero_row(i)) remove(p, i), removed = true;
            if (removed) continue;
            Step s{0, p, 0};
            for (int i = p + 1; i <= degree + 1; ++i)
                if (!is_zero(a[i][p])) exchange(p, i), s.exchanges += 1, s.brought_row = i;
            int c = p;
            while (c <= columns && is_zero(a[p][c])) ++c;
            s.column = c;
            steps.push_back(s);
            for (int k = 1; k <= degree + 1; ++k)
                if (!is_zero(a[k][c])) divide(k, a[k][c]);
            for (int k = 1; k <= degree + 1; ++k)
                if (k != c && !is_zero(a[k][c])) {
                    for (int j = 1; j <= columns; ++j) a[k][j] = a[k][j] - a[c][j];
                    b[k] = b[k] - b[c];
                }
            ++p;
        }
        for (int i = 1; i <= degree + 1; ++i)
            if (!is_zero(a[i][i])) divide(i, a[i][i]);
        for (int i = 1; i <= degree + 1; ++i)
            if (degree > 0 && zero_row(i)) remove(0, i);
        for (int i = 1; i <= degree + 1; ++i)
            if (zero_coefficients(i) && !is_zero(b[i])) inconsistent.push_back(i);
    }
};

// The power as the binary64 fit is defined to take it: the 80-bit
// exp(e ln x) of the program's own ln and exp, rounded once.
inline double power_64(ExtReal x, int e) {
    return static_cast<double>(power_of_ln(ext_ln(x), static_cast<ExtReal>(e)));
}

// The binary64 normal equations of w's chosen degree and points, eliminated.
inline Elimination<R53> binary64_elimination(const Workspace& w) {
    const int m = w.chosen_degree, n = w.last_point;
    Elimination<R53> r(m);
    for (int i = 0; i <= m; ++i) {
        for (int j = 0; j <= m; ++j) {
            R53 s;
            for (int k = 0; k <= n; ++k) s = R53(power_64(point_x(w, k), i + j)) + s;
            r.a[i + 1][j + 1] = s;
        }
        R53 s;
        for (int k = 0; k <= n; ++k)
            s = R53(power_64(point_x(w, k), i)) * R53(static_cast<double>(w.samples[k])) + s;
        r.b[i + 1] = s;
    }
    r.run();
    return r;
}

// The exact normal equations: x and y taken exactly, x^k the exact product.
inline Elimination<mpq_class> exact_elimination(const Workspace& w) {
    const int m = w.chosen_degree, n = w.last_point;
    Elimination<mpq_class> r(m);
    // power[k][e] = x_k^e, by repeated multiplication.
    std::vector<std::vector<mpq_class>> power(static_cast<std::size_t>(n + 1));
    for (int k = 0; k <= n; ++k) {
        auto& p = power[static_cast<std::size_t>(k)];
        p.push_back(1);
        for (int e = 1; e <= 2 * m; ++e) p.push_back(p.back() * exact(point_x(w, k)));
    }
    for (int i = 0; i <= m; ++i) {
        for (int j = 0; j <= m; ++j) {
            mpq_class s = 0;
            for (int k = 0; k <= n; ++k)
                s += power[static_cast<std::size_t>(k)][static_cast<std::size_t>(i + j)];
            r.a[i + 1][j + 1] = s;
        }
        mpq_class s = 0;
        for (int k = 0; k <= n; ++k)
            s += power[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] *
                 exact(w.samples[k]);
        r.b[i + 1] = s;
    }
    r.run();
    return r;
}

}  // namespace arithmetic_reference

namespace arithmetic_reference {

// The 80-bit normal equations as the program builds them (checked on their
// own elsewhere), eliminated by the reference at 64 bits, which rounds as
// the x87 does with a 64-bit significand.
inline Elimination<R64> extended_elimination(const Workspace& tabulated) {
    std::vector<Workspace> own(1, tabulated);
    Workspace& w = own[0];
    w.degree = w.chosen_degree;
    w.column_count = static_cast<std::uint8_t>(w.degree + 1);
    build_normal_equations(w);
    Elimination<R64> r(w.degree);
    for (int i = 1; i <= w.degree + 1; ++i) {
        for (int j = 1; j <= w.degree + 1; ++j) r.a[i][j] = R64(w.normal_matrix[i][j]);
        r.b[i] = R64(w.rhs[i]);
    }
    r.run();
    return r;
}

}  // namespace arithmetic_reference
