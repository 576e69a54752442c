// The fit in exact rationals (GMP), and the one rounding of each result to
// the nearest ExtReal or to a 20-digit decimal.
#include "core/arithmetic_exact.hpp"

#include <gmpxx.h>

#include <vector>

#include "core/solver.hpp"
#include "number/ext_bits.hpp"

template <>
inline constexpr bool exact_sums<mpq_class> = true;

namespace {

using RationalSystem = LinearSystem<mpq_class>;

// A finite ExtReal as significand * 2^exponent exactly.
struct Dyadic {
    bool negative;
    mpz_class significand;
    long exponent;
};

Dyadic dyadic(ExtReal x) {
    const Float80 b = ext_bits(x);
    const int biased = b.sign_exponent & float80_exponent_mask;
    Dyadic d{(b.sign_exponent & 0x8000) != 0, 0, (biased == 0 ? 1 : biased) - float80_bias - 63};
    mpz_import(d.significand.get_mpz_t(), 1, 1, sizeof b.significand, 0, 0, &b.significand);
    return d;
}

mpq_class exact(ExtReal x) {
    const Dyadic d = dyadic(x);
    mpq_class q(d.significand);
    if (d.exponent >= 0)
        mpq_mul_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(d.exponent));
    else
        mpq_div_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(-d.exponent));
    return d.negative ? mpq_class(-q) : q;
}

// The nearest ExtReal (ties to even) to the value q * 2^-s, plus a little
// when sticky; q >= 0, and with sticky q has at least 66 bits, so that what
// it stands for lies below the rounding bit.
ExtReal nearest(bool negative, const mpz_class& q, long s, bool sticky) {
    if (q == 0 && !sticky) return negative ? -ExtReal(0) : ExtReal(0);
    const long bits = static_cast<long>(mpz_sizeinbase(q.get_mpz_t(), 2));
    const long e = bits - 1 - s;  // the value lies in [2^e, 2^(e+1))
    const long min_exponent = 1 - float80_bias;
    long unit = (e < min_exponent ? min_exponent : e) - 63;  // of the significand's last bit
    const long shift = s + unit;                             // q / 2^shift is the significand
    mpz_class m, rest;
    if (shift <= 0) {
        m = q << static_cast<mp_bitcnt_t>(-shift);
    } else {
        mpz_fdiv_q_2exp(m.get_mpz_t(), q.get_mpz_t(), static_cast<mp_bitcnt_t>(shift));
        rest = q - (m << static_cast<mp_bitcnt_t>(shift));
        const mpz_class half = mpz_class(1) << static_cast<mp_bitcnt_t>(shift - 1);
        if (rest > half || (rest == half && (sticky || mpz_odd_p(m.get_mpz_t())))) m += 1;
    }
    if (m == mpz_class(1) << 64) {
        m >>= 1;
        unit += 1;
    }
    const bool normal = m >= mpz_class(1) << 63;
    const long biased = normal ? unit + 63 + float80_bias : 0;
    Float80 b{0, 0};
    if (biased >= 0x7fff) {
        b = {float80_integer_bit, 0x7fff};  // beyond the format: infinity
    } else {
        std::uint64_t significand = 0;
        mpz_export(&significand, nullptr, 1, sizeof significand, 0, 0, m.get_mpz_t());
        b = {significand, static_cast<std::uint16_t>(biased)};
    }
    if (negative) b.sign_exponent = static_cast<std::uint16_t>(b.sign_exponent | 0x8000);
    return ext_from_bits(b);
}

// The nearest ExtReal to the rational a / b (negated when negative), a >= 0,
// b > 0, in any form.
ExtReal nearest_ratio(bool negative, const mpz_class& a, const mpz_class& b) {
    if (a == 0) return 0;
    const long la = static_cast<long>(mpz_sizeinbase(a.get_mpz_t(), 2));
    const long lb = static_cast<long>(mpz_sizeinbase(b.get_mpz_t(), 2));
    const long s = 67 - (la - lb);  // a 2^s / b has 66 or 67 bits
    mpz_class n = a, q, r;
    if (s >= 0)
        n <<= static_cast<mp_bitcnt_t>(s);
    else
        n >>= static_cast<mp_bitcnt_t>(-s);  // only bits far below the rounding go
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), n.get_mpz_t(), b.get_mpz_t());
    const bool dropped = s < 0 && mpz_scan1(a.get_mpz_t(), 0) < static_cast<mp_bitcnt_t>(-s);
    return nearest(negative, q, s, r != 0 || dropped);
}

ExtReal nearest(const mpq_class& v) { return nearest_ratio(v < 0, abs(v.get_num()), v.get_den()); }

// The nearest ExtReal to the square root of v >= 0.
ExtReal nearest_sqrt(const mpq_class& v) {
    if (v == 0) return 0;
    const mpz_class& a = v.get_num();
    const mpz_class& b = v.get_den();
    const long la = static_cast<long>(mpz_sizeinbase(a.get_mpz_t(), 2));
    const long lb = static_cast<long>(mpz_sizeinbase(b.get_mpz_t(), 2));
    long s = (140 - (la - lb)) / 2 + 1;  // a 2^(2s) / b has at least 138 bits
    if (s < 0) s = 0;
    mpz_class n = a << static_cast<mp_bitcnt_t>(2 * s), q, r, root;
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), n.get_mpz_t(), b.get_mpz_t());
    mpz_sqrt(root.get_mpz_t(), q.get_mpz_t());
    return nearest(false, root, s, r != 0 || root * root != q);
}

// v as d.ddddddddddddddddddde+XX, rounded to nearest (ties to even).
std::string decimal_20(const mpq_class& v) {
    if (v == 0) return "0e+00";
    const mpq_class a = abs(v);
    // 10^e <= a < 10^(e+1), from an estimate corrected either way.
    long e = static_cast<long>((static_cast<double>(mpz_sizeinbase(a.get_num_mpz_t(), 2)) -
                                static_cast<double>(mpz_sizeinbase(a.get_den_mpz_t(), 2))) *
                               0.30102999566398120);
    auto ten_to = [](long k) {
        mpz_class t;
        mpz_ui_pow_ui(t.get_mpz_t(), 10, static_cast<unsigned long>(k));
        return mpq_class(t);
    };
    auto scaled = [&](long k) {
        return k >= 0 ? mpq_class(a / ten_to(k)) : mpq_class(a * ten_to(-k));
    };
    while (scaled(e) >= 10) ++e;
    while (scaled(e) < 1) --e;
    const mpq_class t = scaled(e - 19);  // 10^19 <= t < 10^20
    mpz_class q, r;
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), t.get_num_mpz_t(), t.get_den_mpz_t());
    const int c = cmp(2 * r, t.get_den());
    if (c > 0 || (c == 0 && mpz_odd_p(q.get_mpz_t()))) q += 1;
    if (q == mpz_class("100000000000000000000")) {
        q = mpz_class("10000000000000000000");
        ++e;
    }
    const std::string digits = q.get_str();
    std::string out = v < 0 ? "-" : "";
    out += digits[0];
    out += '.';
    out += digits.substr(1);
    out += e < 0 ? "e-" : "e+";
    const long magnitude = e < 0 ? -e : e;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

// The polynomial with coefficients numerator[i] / denominator, at a dyadic x,
// exactly in integers: with x = M 2^-k, D 2^(kd) p(x) = sum n_i M^i 2^(k(d-i)),
// formed by Horner's rule.
struct ExactPolynomial {
    std::vector<mpz_class> numerator;  // of x^0..x^degree
    mpz_class denominator = 1;

    ExtReal at(ExtReal x) const {
        const Dyadic d = dyadic(x);
        const int degree = static_cast<int>(numerator.size()) - 1;
        mpz_class m = d.negative ? mpz_class(-d.significand) : d.significand;
        long k = -d.exponent;
        if (k < 0) {
            m <<= static_cast<mp_bitcnt_t>(-k);
            k = 0;
        }
        mpz_class acc = numerator[static_cast<std::size_t>(degree)];
        for (int i = degree - 1; i >= 0; --i)
            acc = acc * m + (numerator[static_cast<std::size_t>(i)]
                             << static_cast<mp_bitcnt_t>(k * (degree - i)));
        const mpz_class den = denominator << static_cast<mp_bitcnt_t>(k * degree);
        return nearest_ratio(acc < 0, abs(acc), den);
    }
};

}  // namespace

bool exact_arithmetic_built() { return true; }

ArithmeticFit fit_exact(const Workspace& w) {
    const int m = w.chosen_degree;
    const int n = w.last_point;
    std::vector<RationalSystem> own(1);  // too large for the stack
    RationalSystem* s = &own[0];
    s->degree = static_cast<std::uint8_t>(m);
    s->column_count = static_cast<std::uint8_t>(m + 1);
    std::vector<mpq_class> x(static_cast<std::size_t>(n + 1)), y(x.size()), power(x.size(), 1);
    for (int k = 0; k <= n; ++k) {
        x[static_cast<std::size_t>(k)] = exact(point_x(w, k));
        y[static_cast<std::size_t>(k)] = exact(w.samples[k]);
    }
    std::vector<mpq_class> power_sum(static_cast<std::size_t>(2 * m + 1)),
        sample_sum(static_cast<std::size_t>(m + 1));
    for (int e = 0; e <= 2 * m; ++e) {
        for (std::size_t k = 0; k < x.size(); ++k) {
            if (e > 0) power[k] *= x[k];
            power_sum[static_cast<std::size_t>(e)] += power[k];
            if (e <= m) sample_sum[static_cast<std::size_t>(e)] += power[k] * y[k];
        }
    }
    for (int r = 0; r <= m; ++r) {
        for (int j = 0; j <= m; ++j)
            s->normal_matrix[r + 1][j + 1] = power_sum[static_cast<std::size_t>(r + j)];
        s->rhs[r + 1] = sample_sum[static_cast<std::size_t>(r)];
    }

    ArithmeticFit result;
    ArithmeticFit* fit = &result;
    fit->arithmetic = Arithmetic::exact;
    fit->record.unknowns = s->column_count;
    solve_system_recorded(*s, fit->record);
    fit->degree = s->degree;

    ExactPolynomial polynomial;
    ExactPolynomial* p = &polynomial;
    for (int i = 0; i <= fit->degree; ++i) {
        const mpq_class& c = s->rhs[i + 1];
        fit->coefficient[i] = nearest(c);
        fit->exact_text[i] = decimal_20(c);
        mpz_lcm(p->denominator.get_mpz_t(), p->denominator.get_mpz_t(), c.get_den_mpz_t());
    }
    for (int i = 0; i <= fit->degree; ++i) {
        const mpq_class& c = s->rhs[i + 1];
        p->numerator.push_back(c.get_num() * (p->denominator / c.get_den()));
    }

    mpq_class sum = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        mpq_class v = 0, xi = 1;
        for (int i = 0; i <= fit->degree; ++i, xi *= x[k]) v += s->rhs[i + 1] * xi;
        const mpq_class q = (v - y[k]) * (v - y[k]);
        fit->squared_residual[k] = nearest(q);
        sum += q;
    }
    const mpq_class d = sum / static_cast<long>(x.size());
    fit->dispersion = nearest(d);
    fit->deviation = nearest_sqrt(d);
    fit->value = [polynomial](ExtReal at) { return polynomial.at(at); };
    return result;
}
