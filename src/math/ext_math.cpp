// Correctly rounded ln and exp by Ziv's strategy: an evaluation in 128-bit
// fixed point with a proved error bound, a test whether that bound settles
// the rounding, and where it does not (about once in 2^44 calls) the generic
// evaluation in 256-bit fixed point with longer series. The constants come
// from scripts/gen_ext_math_tables.py (ext_math_tables.hpp).
//
// Notation: N is the number of 64-bit words of the evaluation (2 or 4) and
// u = 2^(-64N). A number "Qk" of N words w stands for w / 2^(64N - k).
// Every table value of the generic evaluations is within 2^-257 (relative
// to its scale) of the true one and is used truncated to N words, so it is
// off by less than one unit of its last word plus that.
#include "math/ext_math.hpp"

#include "math/ext_math_tables.hpp"
#include "number/ext_bits.hpp"
#include "unit/unit.hpp"

namespace {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;  // g++ and clang, on every 64-bit target
__extension__ typedef __int128 i128;
using ext_math_detail::Attempt;
namespace tb = ext_math_tables;

constexpr int smallest_exponent = -16445;  // of the smallest subnormal, 2^-16445

// An unsigned number of L words, least significant first; modular arithmetic
// where a sign is needed (two's complement).
template <int L>
struct Num {
    u64 w[L];
};

template <int L>
Num<L> add(Num<L> a, const Num<L>& b) {
    u64 carry = 0;
    for (int i = 0; i < L; ++i) {
        u128 s = static_cast<u128>(a.w[i]) + b.w[i] + carry;
        a.w[i] = static_cast<u64>(s);
        carry = static_cast<u64>(s >> 64);
    }
    return a;
}

template <int L>
Num<L> sub(Num<L> a, const Num<L>& b) {
    u64 borrow = 0;
    for (int i = 0; i < L; ++i) {
        u128 d = static_cast<u128>(a.w[i]) - b.w[i] - borrow;
        a.w[i] = static_cast<u64>(d);
        borrow = static_cast<u64>(d >> 64) & 1;
    }
    return a;
}

template <int L>
Num<L> negate(const Num<L>& a) {
    return sub(Num<L>{}, a);
}

template <int L>
bool is_negative(const Num<L>& a) {
    return (a.w[L - 1] >> 63) != 0;
}

template <int L>
bool less(const Num<L>& a, const Num<L>& b) {
    for (int i = L - 1; i >= 0; --i)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
    return false;
}

// floor(a * b / 2^(64L - k)), 0 <= k < 64: a Qp times a Qq is a Q(p + q) for
// k = 0, a Q(p + q - k) otherwise. The caller makes sure it fits.
template <int L>
Num<L> mul_shift(const Num<L>& a, const Num<L>& b, int k) {
    u64 p[2 * L] = {};
    for (int i = 0; i < L; ++i) {
        u64 carry = 0;
        for (int j = 0; j < L; ++j) {
            u128 t = static_cast<u128>(a.w[i]) * b.w[j] + p[i + j] + carry;
            p[i + j] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        p[i + L] = carry;
    }
    Num<L> r;
    for (int i = 0; i < L; ++i)
        r.w[i] = k == 0 ? p[L + i] : (p[L + i] << k) | (p[L + i - 1] >> (64 - k));
    return r;
}

// a * m, exactly.
template <int L>
Num<L + 1> mul_word(const Num<L>& a, u64 m) {
    Num<L + 1> r;
    u64 carry = 0;
    for (int i = 0; i < L; ++i) {
        u128 t = static_cast<u128>(a.w[i]) * m + carry;
        r.w[i] = static_cast<u64>(t);
        carry = static_cast<u64>(t >> 64);
    }
    r.w[L] = carry;
    return r;
}

// The L most significant words of a table value.
template <int L, int M>
Num<L> top_words(const u64 (&t)[M]) {
    Num<L> r;
    for (int i = 0; i < L; ++i) r.w[i] = t[M - L + i];
    return r;
}

// One more word on top, zero.
template <int L>
Num<L + 1> widen(const Num<L>& a) {
    Num<L + 1> r{};
    for (int i = 0; i < L; ++i) r.w[i] = a.w[i];
    return r;
}

// floor(v * 2^shift) as L words (shift >= -127); bits above them are lost.
template <int L>
Num<L> place(u128 v, int shift) {
    if (shift < 0) {
        v >>= -shift;
        shift = 0;
    }
    const int word = shift / 64, off = shift % 64;
    const u128 low = v << off;
    const u64 parts[3] = {static_cast<u64>(low), static_cast<u64>(low >> 64),
                          off == 0 ? 0 : static_cast<u64>(v >> (128 - off))};
    Num<L> r{};
    for (int i = 0; i < 3; ++i)
        if (word + i < L) r.w[word + i] = parts[i];
    return r;
}

// c * m for a constant c of 5 words standing for c / 2^320, as L + 1 words
// standing for value / 2^(64L): the top L + 1 words of c times m, the lowest
// word of the product dropped. Below the exact product by less than
// 1 + m * 2^-64 units.
template <int L>
Num<L + 1> constant_times(const u64 (&c)[5], u64 m) {
    const Num<L + 2> p = mul_word(top_words<L + 1>(c), m);
    Num<L + 1> r;
    for (int i = 0; i <= L; ++i) r.w[i] = p.w[i + 1];
    return r;
}

template <int L>
int top_bit(const Num<L>& a) {
    for (int i = L - 1; i >= 0; --i)
        if (a.w[i] != 0) return 64 * i + 63 - __builtin_clzll(a.w[i]);
    return -1;
}

// The 64 bits of a from bit pos upwards; bits past the top read as zero.
template <int L>
u64 bits_from(const Num<L>& a, int pos) {
    const int word = pos / 64, off = pos % 64;
    u64 lo = word < L ? a.w[word] >> off : 0;
    u64 hi = off != 0 && word + 1 < L ? a.w[word + 1] << (64 - off) : 0;
    return lo | hi;
}

// A value mag * 2^scale (negated when negative) known to be within
// err * 2^scale of the exact result.
template <int L>
struct Approx {
    bool negative;
    Num<L> mag;
    int scale;
    u64 err;
};

F80Result value(Float80 v) { return {v, 0}; }
F80Result invalid() { return {{0, 0}, fault::invalid_operation}; }

// The ExtReal nearest to v = mag * 2^scale (ties to even, subnormals and
// zero below the normal range, overflow past the largest finite value), and
// whether that is also the nearest to every value within err * 2^scale of v,
// the exact one among them. mag must be non-zero with the result's last
// place at bit 1 or above, and err far below mag.
template <int L>
Attempt round_to_f80(const Approx<L>& a) {
    const bool negative = a.negative;
    const int scale = a.scale;
    const u64 err = a.err;
    const Num<L + 1> v = widen(a.mag);  // room for the half unit above the top
    const int top = top_bit(v);
    int ulp = top - 63;  // bit of v that becomes the result's last place
    if (ulp < smallest_exponent - scale) ulp = smallest_exponent - scale;
    const auto sign = static_cast<std::uint16_t>(negative ? 0x8000 : 0);
    if (ulp >= top + 3) return {true, value({0, sign})};  // below a quarter of the spacing

    u64 sig = bits_from(v, ulp);
    Num<L + 1> tail = v;
    for (int i = ulp / 64; i <= L; ++i) tail.w[i] = 0;
    if (ulp % 64 != 0) tail.w[ulp / 64] = v.w[ulp / 64] & ((1ull << (ulp % 64)) - 1);
    Num<L + 1> half{};
    half.w[(ulp - 1) / 64] = 1ull << ((ulp - 1) % 64);

    const Num<L + 1> d = sub(tail, half);
    const bool below = is_negative(d);
    const Num<L + 1> distance = below ? negate(d) : d;
    bool tie = true, within = distance.w[0] <= err;
    for (int i = 1; i <= L; ++i)
        if (distance.w[i] != 0) within = false;
    for (int i = 0; i <= L; ++i)
        if (distance.w[i] != 0) tie = false;

    int exponent = ulp + scale;  // of the result's last place
    const bool up = !below && (!tie || (sig & 1) != 0);
    if (up && ++sig == 0) {
        sig = float80_integer_bit;
        ++exponent;
    }
    if (sig == 0) return {!within, value({0, sign})};
    if ((sig & float80_integer_bit) == 0) return {!within, value({sig, sign})};  // subnormal
    const int biased = exponent + 63 + float80_bias;
    if (biased >= float80_exponent_mask) return {!within, {{0, 0}, fault::overflow}};
    return {!within, value({sig, static_cast<std::uint16_t>(sign | biased)})};
}

template <int N>
struct Degrees;
template <>
struct Degrees<2> {
    static constexpr int log = 8, exp = 7;
};
template <>
struct Degrees<4> {
    static constexpr int log = 17, exp = 13;
};

// ln(1 + r) / r = 1 - r/2 + r^2/3 - ... (or, with below_one, ln(1 - r) / -r
// = 1 + r/2 + r^2/3 + ...) for 0 <= r < 2^-15 (1 + 2^-13), r a Q0, the result
// a Q1. By Horner's rule each step adds or subtracts r times the previous
// one: the coefficient is off by < 2u, the product's truncation < 2u, and
// the earlier error comes in times r, so the result is off by
// < 4u / (1 - 2^-15) < 4.001u; the terms left out add < r^(d+1) / (d+2),
// below 0.001u with d = 8 for N = 2 and d = 17 for N = 4.
template <int N>
Num<N> log_ratio(const Num<N>& r, bool below_one) {
    constexpr int d = Degrees<N>::log;
    Num<N> h = top_words<N>(tb::log_coef[d]);
    for (int k = d - 1; k >= 0; --k) {
        const Num<N> t = mul_shift(r, h, 0);
        const Num<N> c = top_words<N>(tb::log_coef[k]);
        h = below_one ? add(c, t) : sub(c, t);
    }
    return h;
}

// x = s * 2^(e - 63) within 2^-15 of 1, above or below: ln x from x - 1 by
// the series, with no table.
bool ln_just_above_one(int e, u64 s) { return e == 0 && s - float80_integer_bit < (1ull << 48); }
bool ln_just_below_one(int e, u64 s) { return e == -1 && 0 - s <= (1ull << 49); }

// The table reduction of every ln evaluation, exact: for m = s / 2^63 in
// [1, 2), c1 = ln_c1[i] / 2^16 for the top 7 fraction bits i of m,
// c2 = ln_c2[j] / 2^32 for j = floor(r1 2^15) where m c1 = 1 + r1, and the
// product m c1 c2 = 1 + r2, exact in 128 bits, with 0 <= r2 < 2^-15 (1 + 2^-13).
// ln m = (-ln c1) + (-ln c2) + ln(1 + r2), the first two ln_l1[i] and ln_l2[j].
struct LnReduction {
    unsigned i, j;
    u128 r2;  // r2 * 2^111
};

[[gnu::always_inline]] inline LnReduction ln_reduce(u64 s) {
    const unsigned i = static_cast<unsigned>(s >> 56) & 127;
    const u128 p1 = static_cast<u128>(s) * tb::ln_c1[i];  // (1 + r1) * 2^79
    const auto j = static_cast<unsigned>((p1 - (static_cast<u128>(1) << 79)) >> 64);
    const u128 p2 = p1 * tb::ln_c2[j];  // (1 + r2) * 2^111
    return {i, j, p2 - (static_cast<u128>(1) << 111)};
}

// ln x for x = s * 2^(e - 63), s with its top bit set, x finite, positive,
// not 1. Three cases:
// - x in (1, 1 + 2^-15): ln x = r q(r), r = x - 1 exact, q = log_ratio off by
//   < 4.001u on a value near 1, the product exact: relative error < 4.01u.
// - x in [1 - 2^-15, 1): likewise with r = 1 - x and the all-positive series.
// - otherwise x = 2^e m, m in [1, 2), reduced by ln_reduce, and
//       ln x = e ln 2 + (-ln c1) + (-ln c2) + r2 q(r2).
//   Errors: each of the two tabulated logarithms < u; r2 q < 2u (truncation)
//   + r2 * 4.001u; e ln 2 < u (the dropped word) + 2^15 * 2^-64 u: in all
//   < 5.01u. |ln x| >= 2^-15 here, so the relative error is below
//   5.01u * 2^15 < 2^-110 for N = 2, 2^-238 for N = 4.
// The sum is formed in N + 1 words, the top one holding the integer part.
template <int N>
Approx<N + 1> ln_approx(int e, u64 s) {
    constexpr int bits = 64 * N;
    if (ln_just_above_one(e, s)) {
        const u64 r = s - float80_integer_bit;  // x - 1 = r * 2^-63
        const Num<N> q = log_ratio(place<N>(r, bits - 63), false);
        // r * q is exact; q's error of < 2.001 units of its last bit becomes
        // < 2.001 r units of the product's.
        return {false, mul_word(q, r), -63 - (bits - 1), 3 * r};
    }
    if (ln_just_below_one(e, s)) {
        const u64 r = 0 - s;  // 1 - x = r * 2^-64
        const Num<N> q = log_ratio(place<N>(r, bits - 64), true);
        return {true, mul_word(q, r), -64 - (bits - 1), 3 * r};
    }
    const LnReduction red = ln_reduce(s);
    const Num<N> r2 = place<N>(red.r2, bits - 111);
    Num<N> p = mul_shift(r2, log_ratio(r2, false), 0);
    p = add(p, p);  // a Q1 below 2^-15 made a Q0
    const Num<N> sum = add(add(top_words<N>(tb::ln_l1[red.i]), top_words<N>(tb::ln_l2[red.j])), p);
    const Num<N + 1> e_ln2 = constant_times<N>(tb::ln2, static_cast<u64>(e < 0 ? -e : e));
    Num<N + 1> t = e < 0 ? sub(widen(sum), e_ln2) : add(widen(sum), e_ln2);
    const bool negative = is_negative(t);
    if (negative) t = negate(t);
    return {negative, t, -bits, 8};
}

// e^x for |x| = s * 2^(e - 63) in [2^-66, 11400): with n = floor(x 2^16 / ln 2),
// k = floor(n / 2^16), j = n mod 2^16 = 256 j1 + j2 and r = x - n ln2 / 2^16
// in [0, ln 2 / 2^16),
//     e^x = 2^k * 2^(j1/256) * 2^(j2/65536) * e^r.
// x is held in N + 1 words with 64N fraction bits (exact, or for N = 2 and
// |x| < 2^-65 off by < u) and n ln 2 / 2^16 is off by < u + 2^-33 u, so r is
// off by < 2.001u, which is a relative error of e^r of < 2.002u. e^r by
// Horner's rule in Q2 (units 4u): coefficients < 4u, truncations < 4u,
// the earlier error times r < 2^-16.5: < 8.001u, plus < 2^-147 (N = 2,
// degree 7) or < 2^-267 (N = 4, degree 13) for the terms left out; 10.01u
// in all. The two tabulated powers (< 4u each, below 2 and 1.003) multiply
// to < 2 with an error < 2 * 4u + 1.003 * 4u + 4u < 16.02u; times e^r
// (< 1.00002): < 2 * 10.01u + 1.00002 * 16.02u + 4u < 40.1u, which is
// 10.03 units of the Q2 result in [1, 2), a relative error below 2^-122 for
// N = 2 and 2^-250 for N = 4.
template <int N>
Num<N> exp_series(const Num<N>& r) {
    constexpr int d = Degrees<N>::exp;
    Num<N> h = top_words<N>(tb::exp_coef[d]);
    for (int k = d - 1; k >= 0; --k) h = add(top_words<N>(tb::exp_coef[k]), mul_shift(r, h, 0));
    return h;
}

// The reduction of the generic exp evaluations: n = floor(x / step), step =
// ln 2 / 2^16 as the evaluation holds it, and r = x - n step in [0, step).
// The first guess, from floor(x 2^32) times 2^62 / ln 2, is off by one at
// most; the loop mends it. remainder(n) is x - n step in the evaluation's
// fixed point.
template <class Fixed, class Remainder>
[[gnu::always_inline]] inline std::int64_t exp_reduce(std::int64_t x32, const Fixed& step,
                                                      Remainder remainder, Fixed& r) {
    auto n = static_cast<std::int64_t>((static_cast<i128>(x32) * tb::inv_ln2_step) >> 78);
    for (;;) {
        r = remainder(n);
        if (is_negative(r)) {
            --n;
        } else if (!less(r, step)) {
            ++n;
        } else {
            return n;
        }
    }
}

// n = 2^16 k + 256 j1 + j2: e^x = 2^k * exp_t1[j1] * exp_t2[j2] * e^r.
struct ExpSplit {
    std::int64_t k;
    unsigned j1, j2;
};

ExpSplit exp_split(std::int64_t n) {
    const auto j = static_cast<unsigned>(n & 0xffff);
    return {n >> 16, j >> 8, j & 255};
}

template <int N>
Num<N + 1> times_step(std::int64_t n) {
    const Num<N + 1> m = constant_times<N>(tb::ln2_step, static_cast<u64>(n < 0 ? -n : n));
    return n < 0 ? negate(m) : m;
}

template <int N>
Approx<N + 1> exp_approx(bool negative, int e, u64 s) {
    constexpr int bits = 64 * N;
    Num<N + 1> x = place<N + 1>(s, e - 63 + bits);
    if (negative) x = negate(x);
    // x * 2^32: the integer word and the top half of the next.
    const auto x32 = static_cast<std::int64_t>(x.w[N] << 32 | x.w[N - 1] >> 32);
    Num<N + 1> r;
    const ExpSplit n = exp_split(exp_reduce(
        x32, widen(top_words<N>(tb::ln2_step)),
        [&](std::int64_t m) { return sub(x, times_step<N>(m)); }, r));
    Num<N> low;
    for (int i = 0; i < N; ++i) low.w[i] = r.w[i];
    const Num<N> powers =
        mul_shift(top_words<N>(tb::exp_t1[n.j1]), top_words<N>(tb::exp_t2[n.j2]), 2);
    const Num<N> m = mul_shift(powers, exp_series(low), 2);
    return {false, widen(m), static_cast<int>(n.k) - (bits - 2), 12};
}

// The argument of ln or exp after the specials: either the result at once
// (settled) or |x| = s * 2^(e - 63), with s's top bit set for ln.
struct Argument {
    bool settled;
    F80Result result;
    bool negative;
    int e;
    u64 s;
};

[[gnu::always_inline]] inline Argument ln_argument(Float80 x) {
    const bool negative = (x.sign_exponent >> 15) != 0;
    const int biased = x.sign_exponent & float80_exponent_mask;
    u64 s = x.significand;
    if (biased == float80_exponent_mask)
        return {true, s == float80_integer_bit && !negative ? value(x) : invalid(), false, 0, 0};
    if (s == 0 || negative || (biased != 0 && (s & float80_integer_bit) == 0))
        return {true, invalid(), false, 0, 0};
    int e = (biased == 0 ? 1 : biased) - float80_bias;
    const int lead = __builtin_clzll(s);
    s <<= lead;
    e -= lead;
    if (e == 0 && s == float80_integer_bit) return {true, value({0, 0}), false, 0, 0};
    return {false, {}, false, e, s};
}

[[gnu::always_inline]] inline Argument exp_argument(Float80 x) {
    const bool negative = (x.sign_exponent >> 15) != 0;
    const int biased = x.sign_exponent & float80_exponent_mask;
    const u64 s = x.significand;
    if (biased == float80_exponent_mask) {
        if (s == float80_integer_bit)
            return {true, value(negative ? Float80{0, 0} : x), false, 0, 0};
        const bool quiet_nan = (s & float80_integer_bit) != 0 && (s & float80_quiet_bit) != 0;
        return {true, quiet_nan ? value(x) : invalid(), false, 0, 0};
    }
    if (biased != 0 && (s & float80_integer_bit) == 0) return {true, invalid(), false, 0, 0};
    const int e = biased - float80_bias;
    // |x| < 2^-66: e^x is within a quarter of a unit of 1.
    if (biased == 0 || e < -66)
        return {true, value({float80_integer_bit, float80_bias}), false, 0, 0};
    // Past 11357 the result overflows; below -11400 it is under half the
    // smallest subnormal.
    if (e >= 14 || (e == 13 && (s >> 50) >= (negative ? 11400u : 11357u)))
        return {true, negative ? value({0, 0}) : F80Result{{0, 0}, fault::overflow}, false, 0, 0};
    return {false, {}, negative, e, s};
}

template <int L>
void export_approx(const Approx<L>& a, ext_math_detail::Approximation& out) {
    static_assert(L <= 5);
    out.negative = a.negative;
    for (int i = 0; i < 5; ++i) out.mag[i] = i < L ? a.mag.w[i] : 0;
    out.scale = a.scale;
    out.err = a.err;
}

// --- the fast evaluation in 128-bit words -----------------------------------
//
// The generic evaluation with N = 2 written for one unsigned __int128 where
// the generic code keeps arrays of words: the form every call of a run takes.
// ln's reduction and table indices are the generic ones (ln_reduce); exp
// reduces on its own, to tables whose product is exact in one word, as the
// generic tables' products are not. The series and the rounding are this
// form's own. The rarer cases (ln within 2^-15 of 1, exp results near or
// past the ends of the normal range) go to the generic code.

struct Approx128 {
    bool negative;
    u128 mag;
    int scale;
    u64 err;
};

// floor(a * b / 2^(128 - k)), k = 0 or 2, less by at most 1 for the product
// of the two low words, which is left out (it is below 2^128).
template <int k>
[[gnu::always_inline]] inline u128 mul128(u128 a, u128 b) {
    const u64 a1 = static_cast<u64>(a >> 64), a0 = static_cast<u64>(a);
    const u64 b1 = static_cast<u64>(b >> 64), b0 = static_cast<u64>(b);
    const u128 hi = static_cast<u128>(a1) * b1;
    const u128 m1 = static_cast<u128>(a0) * b1, m2 = static_cast<u128>(a1) * b0;
    const u128 mid = static_cast<u128>(static_cast<u64>(m1)) + static_cast<u64>(m2);
    const u128 top = hi + (m1 >> 64) + (m2 >> 64) + (mid >> 64);
    if constexpr (k == 0) {
        return top;
    } else {
        return top << k | static_cast<u128>(static_cast<u64>(mid)) >> (64 - k);
    }
}

// floor(a * b / 2^64) of two words, and of two words by one.
u64 mul64(u64 a, u64 b) { return static_cast<u64>((static_cast<u128>(a) * b) >> 64); }
u128 mul_word128(u128 a, u64 b) {
    return static_cast<u128>(static_cast<u64>(a >> 64)) * b +
           ((static_cast<u128>(static_cast<u64>(a)) * b) >> 64);
}

// The top two words of a table value.
u128 top128(const u64 (&t)[4]) { return static_cast<u128>(t[3]) << 64 | t[2]; }

// floor(c / 2^pos) mod 2^128 for a constant c of 5 words.
constexpr u128 bits_of(const u64 (&c)[5], int pos) {
    u128 r = 0;
    for (int b = 127; b >= 0; --b) {
        const int bit = pos + b;
        r = r << 1 | (bit < 320 ? (c[bit / 64] >> (bit % 64)) & 1 : 0);
    }
    return r;
}

// ln 2 as l_hi / 2^113 + l_lo / 2^177 and as l_127 / 2^127, all truncated.
constexpr u128 ln2_hi = bits_of(tb::ln2, 207);
constexpr u64 ln2_lo = static_cast<u64>(bits_of(tb::ln2, 143));
constexpr u128 ln2_127 = bits_of(tb::ln2, 193);

// The rounding of round_to_f80 for a 128-bit magnitude of at least 2^64 whose
// result is a normal number.
[[gnu::always_inline]] inline Attempt round128(const Approx128& a) {
    const int top =
        127 - (static_cast<u64>(a.mag >> 64) != 0 ? __builtin_clzll(static_cast<u64>(a.mag >> 64))
                                                  : 64 + __builtin_clzll(static_cast<u64>(a.mag)));
    const int ulp = top - 63;
    u64 sig = static_cast<u64>(a.mag >> ulp);
    const u128 tail = a.mag & ((static_cast<u128>(1) << ulp) - 1);
    const u128 half = static_cast<u128>(1) << (ulp - 1);
    const u128 distance = tail >= half ? tail - half : half - tail;
    const bool up = tail > half || (tail == half && (sig & 1) != 0);
    int exponent = ulp + a.scale;
    if (up && ++sig == 0) {
        sig = float80_integer_bit;
        ++exponent;
    }
    const auto biased = static_cast<std::uint16_t>(exponent + 63 + float80_bias);
    return {distance > a.err,
            value({sig, static_cast<std::uint16_t>((a.negative ? 0x8000 : 0) | biased)})};
}

// Products of two words by two (mul128) are off by < 2 units of their last
// bit, products by one word (mul_word128, mul64) by < 2 and < 1.
//
// ln x for the general case of ln_approx (x not within 2^-15 of 1), reduced
// by ln_reduce, with r2 as a Q0 of 128 bits and q = ln(1 + r2) / r2 as a Q1
// whose terms from r2^5 on (< 2^-75) are formed in one word: their error of
// < 3 * 2^-63 comes in times r2^5, and the four steps in two words add < 3
// units of 2^-127 each (coefficient and product), times r2^0..3, so q is off
// by < 6.01 units of 2^-128. Tabulated logarithms < 1 unit (2^-128) each,
// r2 q < 4 units for the truncation + r2 * 6.01 units; the sum S < 0.71 so is
// off by < 6.01 units. Then by the exponent e:
// - e = 0: ln x = S, err 8 units of 2^-128; |ln x| >= 2^-15, so < 2^-110;
// - e = -1: S / 2 - ln 2 in units of 2^-127 (< 3.01 + 1 + 1): err 6;
//   |ln x| >= 2^-15 again: < 2^-109;
// - otherwise S / 2^15 (< 1 + 0.001 units of 2^-113) plus e ln 2 from its
//   two parts (< 1 + 2^15 * 2^-64): err 3 units of 2^-113, and |ln x| > 0.66,
//   so < 2^-111.
[[gnu::always_inline]] inline Approx128 ln_fast(int e, u64 s) {
    const LnReduction red = ln_reduce(s);
    const u128 r = red.r2 << 17;
    // The terms from r^5 on, r^5 (1/6 - r/7 + r^2/8 - r^3/9), in one word (a
    // Q1 of 64 bits), then r^4 down to 1 in two.
    const u64 r64 = static_cast<u64>(r >> 64);
    u64 g = tb::log_coef[8][3];
    for (int k = 7; k >= 5; --k) g = tb::log_coef[k][3] - mul64(r64, g);
    u128 q = top128(tb::log_coef[4]) - mul_word128(r, g);
    for (int k = 3; k >= 0; --k) q = top128(tb::log_coef[k]) - mul128<0>(r, q);
    const u128 sum = top128(tb::ln_l1[red.i]) + top128(tb::ln_l2[red.j]) + (mul128<0>(r, q) << 1);
    if (e == 0) return {false, sum, -128, 8};
    if (e == -1) return {true, ln2_127 - (sum >> 1), -127, 6};
    const i128 el =
        static_cast<i128>(e) * static_cast<i128>(ln2_hi) + ((static_cast<i128>(e) * ln2_lo) >> 64);
    const i128 t = el + static_cast<i128>(sum >> 15);
    return {t < 0, static_cast<u128>(t < 0 ? -t : t), -113, 3};
}

// The fast exp's constants. ln 2 * 2^127 = exp_l + exp_f / 2^64 + less than
// 2^-64, both parts truncated; exp_k = 2^31 ln 2 * 2^127 rounded up, mod 2^128.
constexpr u128 exp_l = bits_of(tb::ln2, 193);
constexpr u64 exp_f = static_cast<u64>(bits_of(tb::ln2, 129));
constexpr u128 exp_k = bits_of(tb::ln2, 162) + 1;  // ln 2 * 2^158 is no integer

// 2^bits / d to nearest.
constexpr u64 nearest(int bits, u64 d) {
    return static_cast<u64>(((static_cast<u128>(1) << bits) + d / 2) / d);
}
// 1/6 and 1/120 as Q66 and Q70; 1/24 and 1/720 scaled for a factor r * 2^80.
constexpr u64 c6 = nearest(66, 6), c24 = nearest(50, 24), c120 = nearest(70, 120),
              c720 = nearest(54, 720);

// e^x for |x| = s * 2^(e - 63) in [2^-66, 11400) and results in [2^-16380,
// 2^16382) (false for the others: the generic code handles subnormals and
// overflow). With n = 2^16 k + 256 j1 + j2 near x 2^16 / ln 2,
//     e^x = 2^k * C / 2^62 * e^r,   r = x - n ln 2 / 2^16 + d1 + d2,
// C = exp_c1[j1] exp_c2[j2], exact in 64 bits (below 2^63): 2^(j1/256) and
// 2^(j2/65536) rounded down to 32 bits; d1, d2 = exp_d1[j1], exp_d2[j2] the
// logarithms that rounding left out, in [0, 2^-31) and within 0.5u of their
// values. u is 2^-143; "units" are of a quantity's last bit.
//
// The reduction works modulo 2^128, as r is far smaller and the bits above
// cancel. X = x 2^143 is exact (e + 80 in [14, 93]). n is estimated from
// x 2^49 (its floor, or for x < 0 the floor's complement, below by at most
// one) times floor(2^62 / ln 2) / 2^95, less 2^-32 for x < 0: that is never
// above t = x 2^16 / ln 2 and below it by < 2^-31.17, so n is floor(t), or
// floor(t) - 1 where t lies within 2^-31.17 above an integer, and
// x - n ln 2 / 2^16 is in [0, ln 2 / 2^16 (1 + 2^-31.17)). With n' = n + 2^31
// (positive), r0 = X + exp_k - n' exp_l - floor(n' exp_f / 2^64) is above
// x 2^143 - n ln 2 2^127 by < 2.0001u (exp_k rounded up, the floor, ln 2 past
// exp_f); R = r0 + d1 2^143 + d2 2^143 is within 3.0001u of r 2^143 (a
// relative error of e^r below 2^-141), and R / 2^143 < 2^-16.528.
//
// e^r - 1 = r + r^2/2 + r^3 U, U = 1/6 + r/24 + r^2 (1/120 + r/720) + (the
// terms from r^4/5040 on, < 2^-78.4, left out), for r = R / 2^143; floors
// round down:
// - r^2 2^158 from R's top word squared and twice its product with the low
//   word: < 2 units below; r^2 2^97 < 1.0001 below; r 2^80 < 1 below;
// - 1/120 + r/720 as a Q70: < 0.5 (coefficient) + 0.35 + 1 units;
// - U as a Q66 (< 2^63.42): < 1/3 for 1/6, < 1.24 for r/24, < 1.0001 for the
//   r^2 term, < 0.0002 for the terms left out: < 2.58 units;
// - r^3 2^113 (< 2^63.42) from r^2 2^97 times r 2^80: < 0.966 + 0.698 + 1 =
//   2.664 units;
// - r^3 U 2^115: < 0.669 * 2.664 + 0.669 * 2.58 + 1 < 4.51 units;
// so Q = (e^r - 1) 2^144 is off by < 4.51 * 2^29 + 1.0001 units. The result
// M = C 2^64 + C Q / 2^80, units of 2^-126 (M in [2^126, 2^128)), is off by
// < 2^63 / 2^80 times that (< 18473), its floors (< 1.0001) and R's error
// (< 2^-13): err 20000, a relative error below 2^-111.7. Where n is floor(t)
// - 1 and j1 = j2 = 255, the value can reach 2, and M 2^127.
[[gnu::always_inline]] inline bool exp_fast(bool negative, int e, u64 s, Approx128& out) {
    u128 x = static_cast<u128>(s) << (e + 80);
    if (negative) x = 0 - x;
    const int shift = 14 - e;  // x 2^49 = s / 2^shift, shift in [1, 80]
    const u64 a = shift < 64 ? s >> shift : 0;
    const auto x49 = static_cast<std::int64_t>(negative ? ~a : a);
    i128 guess = static_cast<i128>(x49) * static_cast<std::int64_t>(tb::inv_ln2_step_below);
    if (x49 < 0) guess -= static_cast<i128>(1) << 63;
    const u64 n = static_cast<u64>(static_cast<std::int64_t>(guess >> 95)) + (1ull << 31);
    u128 r = x + exp_k -
             (static_cast<u128>(n) * static_cast<u64>(exp_l) +
              (static_cast<u128>(n * static_cast<u64>(exp_l >> 64)) << 64) + mul64(n, exp_f));
    const auto k = static_cast<std::int64_t>(n >> 16) - (1 << 15);
    if (k < -16380 || k > 16381) return false;
    const unsigned j1 = (n >> 8) & 255, j2 = n & 255;
    r += (static_cast<u128>(tb::exp_d1[j1][1]) << 64 | tb::exp_d1[j1][0]) +
         (static_cast<u128>(tb::exp_d2[j2][1]) << 64 | tb::exp_d2[j2][0]);

    const u64 r1 = static_cast<u64>(r >> 64), r80 = static_cast<u64>(r >> 63);
    const u128 square = static_cast<u128>(r1) * r1 +
                        ((static_cast<u128>(r1) * static_cast<u64>(r)) >> 63);  // r^2 2^158
    const u64 r97 = static_cast<u64>(square >> 61);                             // r^2 2^97
    const u64 w = c120 + mul64(r80, c720);                       // (1/120 + r/720) 2^70
    const u64 u = c6 + mul64(r80, c24) + (mul64(r97, w) >> 37);  // U 2^66
    const u64 cube = mul64(r97, r80);                            // r^3 2^113
    const u128 q = (r << 1) + (square >> 15) + (static_cast<u128>(mul64(cube, u)) << 29);
    const u64 c = static_cast<u64>(tb::exp_c1[j1]) * tb::exp_c2[j2];
    const u128 cq =
        static_cast<u128>(c) * static_cast<u64>(q >> 64) + mul64(c, static_cast<u64>(q));
    out = {false, (static_cast<u128>(c) << 64) + (cq >> 16), static_cast<int>(k) - 126, 20000};
    return true;
}

// round128 for exp_fast's magnitude, whose top bit is bit 126 unless the
// value lies within the error of 2: the significand is then bits 63 to 126.
[[gnu::always_inline]] inline Attempt round_exp(const Approx128& a) {
    if (a.mag >> 127) [[unlikely]]
        return round128(a);
    u64 sig = static_cast<u64>(a.mag >> 63);
    const u64 tail = static_cast<u64>(a.mag) << 1, half = 1ull << 63;  // twice the bits below
    const u64 distance = tail >= half ? tail - half : half - tail;
    int biased = a.scale + 126 + float80_bias;
    if (tail > half || (tail == half && (sig & 1) != 0)) {
        if (++sig == 0) {
            sig = float80_integer_bit;
            ++biased;
        }
    }
    return {distance > 2 * a.err, value({sig, static_cast<std::uint16_t>(biased)})};
}

// The evaluation every call of a run takes, inline in ext_exp: exp_fast for
// 2^-66 <= |x| < 2^13 where it settles the rounding; false, and nothing
// stored, for everything else, which f80_exp handles.
[[gnu::always_inline]] inline bool exp_at_once(Float80 x, Float80& out) {
    const int e = (x.sign_exponent & float80_exponent_mask) - float80_bias;
    if (e < -66 || e > 12 || (x.significand & float80_integer_bit) == 0) return false;
    Approx128 f;
    if (!exp_fast((x.sign_exponent >> 15) != 0, e, x.significand, f)) return false;
    const Attempt a = round_exp(f);
    out = a.result.value;
    return a.decided;
}

void export_approx(const Approx128& a, ext_math_detail::Approximation& out) {
    out.negative = a.negative;
    out.mag[0] = static_cast<u64>(a.mag);
    out.mag[1] = static_cast<u64>(a.mag >> 64);
    out.mag[2] = out.mag[3] = out.mag[4] = 0;
    out.scale = a.scale;
    out.err = a.err;
}

bool ln_is_general(int e, u64 s) { return !ln_just_above_one(e, s) && !ln_just_below_one(e, s); }

// ln's fast evaluation: the 128-bit one, or within 2^-15 of 1 the 2-word one.
[[gnu::always_inline]] inline Attempt ln_fast_attempt(const Argument& a) {
    if (ln_is_general(a.e, a.s)) return round128(ln_fast(a.e, a.s));
    return round_to_f80(ln_approx<2>(a.e, a.s));
}

// ln's choice: the fast value where it settles the rounding, else the
// accurate evaluation's.
[[gnu::always_inline]] inline F80Result ln_chosen(const Argument& a, const Attempt& fast) {
    if (fast.decided) return fast.result;
    return round_to_f80(ln_approx<4>(a.e, a.s)).result;
}

}  // namespace

namespace ext_math_detail {

Attempt ln_by(Float80 x, Path path) {
    const Argument a = ln_argument(x);
    if (a.settled) return {true, a.result};
    if (path == Path::accurate) return round_to_f80(ln_approx<4>(a.e, a.s));
    return ln_fast_attempt(a);
}

LnChoice ln_choice_after_a_wrong_guess(Float80 x) {
    const Argument a = ln_argument(x);
    if (a.settled) return {{true, a.result}, a.result};
    Attempt wrong{false, round_to_f80(ln_approx<4>(a.e, a.s)).result};
    Float80& v = wrong.result.value;
    if (++v.significand == 0) {  // past the binade's last value: the next one's first
        v.significand = float80_integer_bit;
        ++v.sign_exponent;
    }
    return {wrong, ln_chosen(a, wrong)};
}

Attempt exp_by(Float80 x, Path path) {
    const Argument a = exp_argument(x);
    if (a.settled) return {true, a.result};
    if (path == Path::accurate) return round_to_f80(exp_approx<4>(a.negative, a.e, a.s));
    Approx128 f;
    if (exp_fast(a.negative, a.e, a.s, f)) return round_exp(f);
    return round_to_f80(exp_approx<2>(a.negative, a.e, a.s));
}

bool ln_approximation(Float80 x, Path path, Approximation& out) {
    const Argument a = ln_argument(x);
    if (a.settled) return false;
    if (path == Path::accurate)
        export_approx(ln_approx<4>(a.e, a.s), out);
    else if (ln_is_general(a.e, a.s))
        export_approx(ln_fast(a.e, a.s), out);
    else
        export_approx(ln_approx<2>(a.e, a.s), out);
    return true;
}

bool exp_approximation(Float80 x, Path path, Approximation& out) {
    const Argument a = exp_argument(x);
    if (a.settled) return false;
    Approx128 f;
    if (path == Path::accurate)
        export_approx(exp_approx<4>(a.negative, a.e, a.s), out);
    else if (exp_fast(a.negative, a.e, a.s, f))
        export_approx(f, out);
    else
        export_approx(exp_approx<2>(a.negative, a.e, a.s), out);
    return true;
}

}  // namespace ext_math_detail

// Correctly rounded: the fast evaluation (relative error < 2^-109, see
// ln_fast; < 2^-126 within 2^-15 of 1, see ln_approx) settles the rounding
// unless the exact value lies within about 2^-45 ulp of a midpoint; then the
// accurate one (< 2^-238, ln_approx with N = 4) does. For it to
// fail as well, ln x would have to lie within 2^-174 ulp of a midpoint: over
// all 2^80 arguments such a case is expected with a chance of about 2^-93,
// and none is known. It would get the accurate evaluation's nearest value.
F80Result f80_ln(Float80 x) {
    const Argument a = ln_argument(x);
    if (a.settled) return a.result;
    return ln_chosen(a, ln_fast_attempt(a));
}

// Likewise: fast evaluation < 2^-111.7 (exp_fast; < 2^-122 near the ends of
// the range, exp_approx), accurate < 2^-250.
F80Result f80_exp(Float80 x) {
    const Argument a = exp_argument(x);
    if (a.settled) return a.result;
    Approx128 f;
    if (exp_fast(a.negative, a.e, a.s, f)) {
        const Attempt fast = round_exp(f);
        if (fast.decided) return fast.result;
    } else {
        const Attempt fast = round_to_f80(exp_approx<2>(a.negative, a.e, a.s));
        if (fast.decided) return fast.result;
    }
    return round_to_f80(exp_approx<4>(a.negative, a.e, a.s)).result;
}

[[gnu::noinline]] ExtReal ext_ln(ExtReal x) {
    const F80Result r = f80_ln(ext_bits(x));
    if (r.fault != 0) runtime_error_stop(r.fault, FAULT_CALLER);
    return ext_from_bits(r.value);
}

[[gnu::noinline]] ExtReal ext_exp(ExtReal x) {
    const Float80 b = ext_bits(x);
    if (Float80 v; exp_at_once(b, v)) return ext_from_bits(v);
    const F80Result r = f80_exp(b);
    if (r.fault != 0) runtime_error_stop(r.fault, FAULT_CALLER);
    return ext_from_bits(r.value);
}
