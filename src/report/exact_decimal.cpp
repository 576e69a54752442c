// Steele and White's free-format digit generation (in Burger and Dybvig's
// form) over exact big integers: the value and the half-way points to its two
// neighbours are fractions r / s, (r + m_plus) / s and (r - m_minus) / s,
// scaled by a power of ten until the first digit is the leading one; then
// digits are taken until the rest lies within the interval that rounds back.
#include "report/exact_decimal.hpp"

#include <cstdint>
#include <cstdio>

#include "report/big_natural.hpp"

namespace {

// Up to 17 280 bits: the smallest subnormal times 10^4951, with room for the
// digits' factors of ten.
using Big = BigNatural<540>;

// No exponent passes 4951: the table holds 10^(256 j) up to 10^4864.
constexpr int table_size = 20;

void set_ten_to(Big& b, int n) { ::set_ten_to<Big, table_size>(b, n); }

int bit_length(std::uint64_t v) {
    int n = 0;
    for (; v != 0; v >>= 1) ++n;
    return n;
}

struct Digits {
    char digit[24];  // at most 21 are ever needed for 64 bits
    int count = 0;
    int exponent = 0;  // the value is 0.d1d2... * 10^exponent
};

// The shortest digits of f * 2^e (f > 0); asymmetric when the neighbour below
// is half as far as the one above (f is the lowest significand of a binade
// that has one below it).
Digits shortest_digits(std::uint64_t f, int e, bool asymmetric) {
    const bool ends_included = (f & 1) == 0;  // a tie reads back to the even one
    const int l = asymmetric ? 2 : 1;
    const int up = e > 0 ? e : 0, down = e < 0 ? -e : 0;

    // k: 10^(k-1) <= v < 10^k, or one too low; fixed below.
    const std::int64_t b = std::int64_t{e} + bit_length(f) - 1;  // 2^b <= v < 2^(b+1)
    int k = static_cast<int>((b * 1292913986) >> 32) + 1;        // log10(2) * 2^32

    static thread_local Big r, s, m_plus, m_minus_apart, power;
    // The two half-gaps are one number unless the neighbours lie unevenly.
    Big& m_minus = asymmetric ? m_minus_apart : m_plus;
    set_ten_to(power, k >= 0 ? k : -k);
    if (k >= 0) {
        r.set(f);
        r.shift_left(up + l);
        s = power;
        s.shift_left(down + l);
        m_plus.set(1);
        m_plus.shift_left(up + l - 1);
        m_minus.set(1);
        m_minus.shift_left(up);
    } else {
        r.set_product(power, f);
        r.shift_left(up + l);
        s.set(1);
        s.shift_left(down + l);
        m_plus = power;
        m_plus.shift_left(up + l - 1);
        m_minus = power;
        m_minus.shift_left(up);
    }
    const auto high_reached = [&](const Big& limit) {
        const int c = compare_sum(r, m_plus, limit);
        return ends_included ? c >= 0 : c > 0;
    };
    while (high_reached(s)) {
        s.multiply(10);
        ++k;
    }
    for (;;) {
        Big high = r;  // is the upper end below 10^(k-1)?
        high.add(m_plus);
        high.multiply(10);
        const int c = compare(high, s);
        if (ends_included ? c >= 0 : c > 0) break;
        r.multiply(10);
        m_plus.multiply(10);
        if (asymmetric) m_minus.multiply(10);
        --k;
    }

    Digits out;
    out.exponent = k;
    for (;;) {
        r.multiply(10);
        m_plus.multiply(10);
        if (asymmetric) m_minus.multiply(10);
        int d = r.take_digit(s);
        const int lc = compare(r, m_minus);
        const bool low_ok = ends_included ? lc <= 0 : lc < 0;
        const bool high_ok = high_reached(s);
        if (!low_ok && !high_ok) {
            out.digit[out.count++] = static_cast<char>('0' + d);
            continue;
        }
        if (low_ok && high_ok) {
            Big twice = r;
            twice.add(r);
            const int t = compare(twice, s);
            if (t > 0 || (t == 0 && d % 2 == 1)) ++d;
        } else if (high_ok) {
            ++d;
        }
        out.digit[out.count++] = static_cast<char>('0' + d);
        break;
    }
    // A last digit of ten carries. It cannot in practice (the shorter number
    // would have ended the loop a digit earlier), nor can a last zero.
    for (int i = out.count - 1; i > 0 && out.digit[i] > '9'; --i) {
        out.digit[i] = '0';
        ++out.digit[i - 1];
    }
    if (out.digit[0] > '9') {
        out.digit[0] = '1';
        out.count = 1;
        ++out.exponent;
    }
    return out;
}

}  // namespace

std::string shortest_decimal(Float80 x) {
    constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;
    const bool negative = (x.sign_exponent >> 15) != 0;
    const int biased = x.sign_exponent & float80_exponent_mask;
    const std::uint64_t f = x.significand;
    if (biased == float80_exponent_mask)
        return f == integer_bit ? (negative ? "-inf" : "inf") : "nan";
    if (biased != 0 && (f & integer_bit) == 0) return "nan";
    std::string text = negative ? "-" : "";
    if (f == 0) return text + "0e+00";

    const int e = (biased == 0 ? 1 : biased) - float80_bias - 63;
    const Digits d = shortest_digits(f, e, f == integer_bit && biased > 1);
    text += d.digit[0];
    if (d.count > 1) {
        text += '.';
        text.append(d.digit + 1, d.digit + d.count);
    }
    char exponent[16];
    const int scientific = d.exponent - 1;
    std::snprintf(exponent, sizeof exponent, "e%c%02d", scientific < 0 ? '-' : '+',
                  scientific < 0 ? -scientific : scientific);
    return text + exponent;
}
