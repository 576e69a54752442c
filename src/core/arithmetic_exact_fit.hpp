// The exact fit written once over a back end of arbitrary-precision
// integers: GMP's natively (arithmetic_exact.cpp), Boost.Multiprecision's in
// the page (src/web/arithmetic_exact_boost.cpp). Every value is exact until
// it is rounded once, by integer operations alone, so both back ends give
// the same bits.
//
// A back end is a struct with
//   Integer              the number type, with + - * / and comparisons with
//                        int; / truncates; << multiplies by a power of two;
//                        >> is used on non-negative values only
//   bit_length(a)        the number of bits of a > 0
//   lowest_bit(a)        the index of the lowest set bit of a > 0
//   odd(a)
//   integer(u), low_64(a)  from and to a std::uint64_t (a < 2^64)
//   gcd(a, b)            positive, of any a and b not both 0
//   floor_sqrt(a)
//
// Every rational is a pair of integers: the samples and abscissae are dyadic,
// so the normal equations are integers over powers of two; the elimination
// keeps each row as integers over one denominator of its own (RowSystem
// below), the same values as in rationals, so the same steps and results,
// with one gcd chain a row operation instead of a gcd or two an entry; and
// what is rounded is rounded from its fraction in any terms.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/arithmetic.hpp"
#include "core/solver.hpp"
#include "number/ext_bits.hpp"

namespace exact_fit_detail {

// A row's entry as the numerator over its row's denominator: what the
// elimination may ask of it is whether it is zero. It has no arithmetic and
// no assignment, so that the solver's own row operations, which would divide
// it as a number or swap it without its row's denominator, do not build for
// it; the row operations below take their place.
template <class Exact>
struct Numerator {
    typename Exact::Integer n;
    Numerator() = default;
    Numerator(const Numerator&) = default;
    Numerator& operator=(const Numerator&) = delete;
    friend bool operator==(const Numerator& a, int b) { return a.n == b; }
    friend bool operator!=(const Numerator& a, int b) { return a.n != b; }
};

// The normal equations in the solver's fields: row k stands for
// normal_matrix[k][c].n / denominator[k] and rhs[k].n / denominator[k],
// the denominator positive and the row in lowest terms after every operation.
template <class Exact>
struct RowSystem {
    Matrix<Numerator<Exact>> normal_matrix;
    Vector<Numerator<Exact>> rhs;
    Vector<typename Exact::Integer> denominator;
    std::uint8_t degree = 0;
    std::uint8_t column_count = 0;
    std::uint8_t pivot_step = 0;
    std::uint8_t zero_run = 0;
};

template <class Exact>
void lowest_terms(RowSystem<Exact>& w, int k) {
    using Integer = typename Exact::Integer;
    Integer g = w.denominator[k];
    for (int c = 1; c <= w.column_count + 1 && g != 1; ++c) {
        const Integer& n = c <= w.column_count ? w.normal_matrix[k][c].n : w.rhs[k].n;
        if (n != 0) g = Exact::gcd(g, n);
    }
    if (g == 1) return;
    for (int c = 1; c <= w.column_count; ++c) w.normal_matrix[k][c].n /= g;
    w.rhs[k].n /= g;
    w.denominator[k] /= g;
}

// The solver's row operations for RowSystem, found by argument-dependent
// lookup as more specialised than its own.

template <class Exact>
bool is_zero_row(const RowSystem<Exact>& w, int k) {
    return solver_detail::has_zero_coefficients(w, k) && w.rhs[k] == 0;
}

template <class Exact>
void swap_rows(RowSystem<Exact>& w, int a, int b) {
    using std::swap;
    for (int c = 1; c <= w.column_count; ++c)
        swap(w.normal_matrix[a][c].n, w.normal_matrix[b][c].n);
    swap(w.rhs[a].n, w.rhs[b].n);
    swap(w.denominator[a], w.denominator[b]);
}

// Row k over its entry d: the entry's denominator cancels, d becomes the
// row's denominator.
template <class Exact>
void divide_row(RowSystem<Exact>& w, int k, Numerator<Exact> d) {
    if (d.n < 0) {
        for (int c = 1; c <= w.column_count; ++c)
            w.normal_matrix[k][c].n = -w.normal_matrix[k][c].n;
        w.rhs[k].n = -w.rhs[k].n;
        d.n = -d.n;
    }
    w.denominator[k] = d.n;
    lowest_terms(w, k);
}

// Row a minus row b over their least common denominator.
template <class Exact>
void subtract_row(RowSystem<Exact>& w, int a, int b) {
    using Integer = typename Exact::Integer;
    const Integer g = Exact::gcd(w.denominator[a], w.denominator[b]);
    const Integer fa = w.denominator[b] / g, fb = w.denominator[a] / g;
    for (int c = 1; c <= w.column_count + 1; ++c) {
        Integer& x = c <= w.column_count ? w.normal_matrix[a][c].n : w.rhs[a].n;
        const Integer& y = c <= w.column_count ? w.normal_matrix[b][c].n : w.rhs[b].n;
        if (fa != 1) x *= fa;
        if (y != 0) x -= fb == 1 ? y : Integer(y * fb);
    }
    w.denominator[a] *= fa;
    lowest_terms(w, a);
}

}  // namespace exact_fit_detail

namespace exact_fit_detail {

template <class Exact>
struct Fit {
    using Integer = typename Exact::Integer;

    // A finite ExtReal as significand * 2^exponent exactly.
    struct Dyadic {
        bool negative;
        Integer significand;
        long exponent;
    };

    static Dyadic dyadic(ExtReal x) {
        const Float80 b = ext_bits(x);
        const int biased = b.sign_exponent & float80_exponent_mask;
        return {(b.sign_exponent & 0x8000) != 0, Exact::integer(b.significand),
                (biased == 0 ? 1 : biased) - float80_bias - 63};
    }

    static Integer power_of_two(long e) { return Integer(1) << static_cast<unsigned>(e); }

    static long bits(const Integer& a) { return Exact::bit_length(a); }

    // The nearest ExtReal (ties to even) to the value q * 2^-s, plus a little
    // when sticky; q >= 0, and with sticky q has at least 66 bits, so that
    // what it stands for lies below the rounding bit.
    static ExtReal nearest(bool negative, const Integer& q, long s, bool sticky) {
        if (q == 0 && !sticky) return negative ? -ExtReal(0) : ExtReal(0);
        const long e = bits(q) - 1 - s;  // the value lies in [2^e, 2^(e+1))
        const long min_exponent = 1 - float80_bias;
        long unit = (e < min_exponent ? min_exponent : e) - 63;  // of the significand's last bit
        const long shift = s + unit;                             // q / 2^shift is the significand
        Integer m;
        if (shift <= 0) {
            m = q << static_cast<unsigned>(-shift);
        } else {
            m = q >> static_cast<unsigned>(shift);
            const Integer rest = q - Integer(m << static_cast<unsigned>(shift));
            const Integer half = power_of_two(shift - 1);
            if (rest > half || (rest == half && (sticky || Exact::odd(m)))) m += 1;
        }
        if (m == power_of_two(64)) {
            m >>= 1;
            unit += 1;
        }
        const bool normal = m >= power_of_two(63);
        const long biased = normal ? unit + 63 + float80_bias : 0;
        Float80 b{0, 0};
        if (biased >= 0x7fff)
            b = {float80_integer_bit, 0x7fff};  // beyond the format: infinity
        else
            b = {Exact::low_64(m), static_cast<std::uint16_t>(biased)};
        if (negative) b.sign_exponent = static_cast<std::uint16_t>(b.sign_exponent | 0x8000);
        return ext_from_bits(b);
    }

    // The nearest ExtReal to the rational a / b (negated when negative),
    // a >= 0, b > 0, in any form.
    static ExtReal nearest_ratio(bool negative, const Integer& a, const Integer& b) {
        if (a == 0) return 0;
        const long s = 67 - (bits(a) - bits(b));  // a 2^s / b has 66 or 67 bits
        const Integer n =
            s >= 0
                ? Integer(a << static_cast<unsigned>(s))
                : Integer(a >> static_cast<unsigned>(-s));  // only bits far below the rounding go
        const Integer q = n / b;
        const Integer r = n - Integer(q * b);
        const bool dropped = s < 0 && Exact::lowest_bit(a) < -s;
        return nearest(negative, q, s, r != 0 || dropped);
    }

    static Integer magnitude(const Integer& a) { return a < 0 ? Integer(-a) : a; }

    // The nearest ExtReal to the square root of a / b, a >= 0, b > 0, in any
    // form.
    static ExtReal nearest_sqrt(const Integer& a, const Integer& b) {
        if (a == 0) return 0;
        long s = (140 - (bits(a) - bits(b))) / 2 + 1;  // a 2^(2s) / b has at least 138 bits
        if (s < 0) s = 0;
        const Integer n = a << static_cast<unsigned>(2 * s);
        const Integer q = n / b;
        const Integer r = n - Integer(q * b);
        const Integer root = Exact::floor_sqrt(q);
        return nearest(false, root, s, r != 0 || Integer(root * root) != q);
    }

    static Integer ten_to(long k) {
        Integer t = 1;
        for (long i = 0; i < k; ++i) t *= 10;
        return t;
    }

    // a / b (b > 0, in any form) as d.ddddddddddddddddddde+XX, rounded to
    // nearest (ties to even).
    static std::string decimal_20(const Integer& a, const Integer& b) {
        if (a == 0) return "0e+00";
        const Integer num = magnitude(a);
        const Integer& den = b;
        // 10^e <= |v| < 10^(e+1), from an estimate corrected either way.
        long e =
            static_cast<long>(static_cast<double>(bits(num) - bits(den)) * 0.30102999566398120);
        // |v| / 10^k as a fraction n / d.
        auto scaled = [&](long k, Integer& n, Integer& d) {
            n = k >= 0 ? num : Integer(num * ten_to(-k));
            d = k >= 0 ? Integer(den * ten_to(k)) : den;
        };
        Integer n, d;
        for (scaled(e, n, d); n >= Integer(d * 10); scaled(e, n, d)) ++e;
        for (scaled(e, n, d); n < d; scaled(e, n, d)) --e;
        scaled(e - 19, n, d);  // 10^19 <= n / d < 10^20
        Integer q = n / d;
        const Integer twice_r = Integer(n - Integer(q * d)) * 2;
        if (twice_r > d || (twice_r == d && Exact::odd(q))) q += 1;
        if (q == ten_to(20)) {
            q = ten_to(19);
            ++e;
        }
        // q < 10^20 < 2^67: its two halves of ten digits each are machine words.
        const Integer ten_digits = ten_to(10);
        std::string digits = std::to_string(Exact::low_64(Integer(q / ten_digits)));
        const std::string low =
            std::to_string(Exact::low_64(Integer(q - Integer(q / ten_digits) * ten_digits)));
        digits += std::string(10 - low.size(), '0') + low;
        std::string out = a < 0 ? "-" : "";
        out += digits[0];
        out += '.';
        out += digits.substr(1);
        out += e < 0 ? "e-" : "e+";
        const long exponent = e < 0 ? -e : e;
        if (exponent < 10) out += '0';
        out += std::to_string(exponent);
        return out;
    }

    // The polynomial with coefficients numerator[i] / denominator, at a
    // dyadic x, exactly in integers: with x = M 2^-k,
    // D 2^(kd) p(x) = sum n_i M^i 2^(k(d-i)), formed by Horner's rule.
    struct Polynomial {
        std::vector<Integer> numerator;  // of x^0..x^degree
        Integer denominator = 1;

        // D 2^(kd) p(x), and kd.
        long scaled_at(ExtReal x, Integer& value) const {
            const Dyadic d = dyadic(x);
            const int degree = static_cast<int>(numerator.size()) - 1;
            Integer m = d.negative ? Integer(-d.significand) : d.significand;
            long k = -d.exponent;
            if (k < 0) {
                m <<= static_cast<unsigned>(-k);
                k = 0;
            }
            value = numerator[static_cast<std::size_t>(degree)];
            for (int i = degree - 1; i >= 0; --i)
                value = Integer(value * m) + Integer(numerator[static_cast<std::size_t>(i)]
                                                     << static_cast<unsigned>(k * (degree - i)));
            return k * degree;
        }

        ExtReal at(ExtReal x) const {
            Integer value;
            const long shift = scaled_at(x, value);
            return nearest_ratio(value < 0, magnitude(value),
                                 Integer(denominator << static_cast<unsigned>(shift)));
        }
    };

    // Values given as ExtReals, exactly as integers v_k over one power of
    // two 2^shift, shift >= 0.
    struct Scaled {
        std::vector<Integer> v;
        long shift = 0;
    };

    static Scaled scaled(const std::vector<ExtReal>& values) {
        Scaled s;
        std::vector<Dyadic> d;
        for (ExtReal x : values) {
            d.push_back(dyadic(x));
            if (d.back().significand != 0 && -d.back().exponent > s.shift)
                s.shift = -d.back().exponent;
        }
        for (const Dyadic& x : d) {
            const Integer n =
                x.significand == 0
                    ? Integer(0)
                    : Integer(x.significand << static_cast<unsigned>(x.exponent + s.shift));
            s.v.push_back(x.negative ? Integer(-n) : n);
        }
        return s;
    }

    static Integer lcm(const Integer& a, const Integer& b) {
        return Integer(a / Exact::gcd(a, b)) * b;
    }

    static ArithmeticFit fit(const Workspace& w) {
        const int m = w.chosen_degree;
        const int n = w.last_point;
        std::vector<ExtReal> abscissae, ordinates;
        for (int k = 0; k <= n; ++k) {
            abscissae.push_back(point_x(w, k));
            ordinates.push_back(w.samples[k]);
        }
        // x_k = X_k 2^-sx and y_k = Y_k 2^-sy; so sum_k x_k^e = P_e 2^(-sx e)
        // and sum_k x_k^e y_k = S_e 2^(-sx e - sy).
        const Scaled x = scaled(abscissae), y = scaled(ordinates);
        std::vector<Integer> power(x.v.size(), Integer(1)),
            power_sum(static_cast<std::size_t>(2 * m + 1)),
            sample_sum(static_cast<std::size_t>(m + 1));
        for (int e = 0; e <= 2 * m; ++e) {
            for (std::size_t k = 0; k < x.v.size(); ++k) {
                if (e > 0) power[k] *= x.v[k];
                power_sum[static_cast<std::size_t>(e)] += power[k];
                if (e <= m) sample_sum[static_cast<std::size_t>(e)] += Integer(power[k] * y.v[k]);
            }
        }
        std::vector<RowSystem<Exact>> own(1);  // too large for the stack
        RowSystem<Exact>* s = &own[0];
        s->degree = static_cast<std::uint8_t>(m);
        s->column_count = static_cast<std::uint8_t>(m + 1);
        for (int r = 0; r <= m; ++r) {
            // Row r over 2^top: its entries' powers of two are 2^(sx (r + j)) and 2^(sx r + sy).
            const long top = std::max(x.shift * (r + m), x.shift * r + y.shift);
            for (int j = 0; j <= m; ++j)
                s->normal_matrix[r + 1][j + 1].n =
                    power_sum[static_cast<std::size_t>(r + j)]
                    << static_cast<unsigned>(top - x.shift * (r + j));
            s->rhs[r + 1].n = sample_sum[static_cast<std::size_t>(r)]
                              << static_cast<unsigned>(top - x.shift * r - y.shift);
            s->denominator[r + 1] = power_of_two(top);
            lowest_terms(*s, r + 1);
        }

        ArithmeticFit result = solved_fit(Arithmetic::exact, *s);
        ArithmeticFit* f = &result;

        // Coefficient i is rhs / denominator of row i + 1; the polynomial
        // over their least common denominator.
        Polynomial polynomial;
        for (int i = 0; i <= f->degree; ++i) {
            const Integer& a = s->rhs[i + 1].n;
            const Integer& b = s->denominator[i + 1];
            f->coefficient[i] = nearest_ratio(a < 0, magnitude(a), b);
            f->exact_text[i] = decimal_20(a, b);
            polynomial.denominator = lcm(polynomial.denominator, b);
        }
        for (int i = 0; i <= f->degree; ++i)
            polynomial.numerator.push_back(
                Integer(s->rhs[i + 1].n * Integer(polynomial.denominator / s->denominator[i + 1])));

        // p(x_k) - y_k = (V 2^sy - Y_k D 2^t_k) / (D 2^(t_k + sy)), with
        // V = D 2^t_k p(x_k); the squares' sum over (D 2^top)^2.
        std::vector<Integer> difference(x.v.size());
        std::vector<long> shift(x.v.size());
        long top = 0;
        for (std::size_t k = 0; k < x.v.size(); ++k) {
            Integer v;
            const long t = polynomial.scaled_at(abscissae[k], v);
            difference[k] =
                Integer(v << static_cast<unsigned>(y.shift)) -
                Integer(Integer(y.v[k] * polynomial.denominator) << static_cast<unsigned>(t));
            shift[k] = t + y.shift;
            if (shift[k] > top) top = shift[k];
            const Integer d = polynomial.denominator << static_cast<unsigned>(shift[k]);
            f->squared_residual[k] =
                nearest_ratio(false, Integer(difference[k] * difference[k]), Integer(d * d));
        }
        Integer sum = 0;
        for (std::size_t k = 0; k < x.v.size(); ++k)
            sum += Integer(difference[k] * difference[k])
                   << static_cast<unsigned>(2 * (top - shift[k]));
        const Integer d = polynomial.denominator << static_cast<unsigned>(top);
        const Integer points = Integer(d * d) * static_cast<long>(x.v.size());
        f->dispersion = nearest_ratio(false, sum, points);
        f->deviation = nearest_sqrt(sum, points);
        f->value = [polynomial](ExtReal at) { return polynomial.at(at); };
        return result;
    }
};

}  // namespace exact_fit_detail

// The fit of arithmetic.hpp's fit_in in exact arithmetic, through the back
// end Exact.
template <class Exact>
ArithmeticFit fit_exact_through(const Workspace& w) {
    return exact_fit_detail::Fit<Exact>::fit(w);
}
