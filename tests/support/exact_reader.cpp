/*
 * Turns decimal text into an 80-bit value with a single rounding. The parser gathers the digits
 * into one whole number and a power of ten, settles infinities, NaN, zero and hopelessly large or
 * small values itself, and passes the rest on as a quotient of two positive integers. The quotient
 * is scaled to a 64-bit whole part, whose remainder decides the rounding exactly.
 */
#include "support/exact_reader.hpp"

#include <gmpxx.h>

#include <cctype>
#include <string>

namespace {

constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;

// Taken in two 32-bit halves, because get_ui returns an unsigned long, which has only 32 bits on
// some platforms.
std::uint64_t low_64(const mpz_class& v) {
    const mpz_class low = v & ((mpz_class(1) << 64) - 1);
    return (mpz_class(low >> 32).get_ui() << 32) | mpz_class(low & 0xffffffffu).get_ui();
}

mpz_class ten_to(unsigned long n) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, n);
    return p;
}

// num / den (both > 0) rounded to the format.
Float80 nearest(const mpz_class& num, const mpz_class& den, std::uint16_t sign) {
    // t: 2^t <= num/den < 2^(t+1).
    long t = static_cast<long>(mpz_sizeinbase(num.get_mpz_t(), 2)) -
             static_cast<long>(mpz_sizeinbase(den.get_mpz_t(), 2));
    // Shifts whichever side keeps both whole, so nothing is lost. The first guess for t is right
    // or one too high: for 1/10 the bit lengths 1 and 4 give -3, and the loop lowers it to -4, as
    // 1/16 <= 1/10 < 1/8.
    const auto at_least_2_to = [&](long p) {
        return p >= 0 ? num >= (den << p) : (num << -p) >= den;
    };
    while (!at_least_2_to(t)) --t;
    while (at_least_2_to(t + 1)) ++t;
    if (t > float80_bias) return {integer_bit, static_cast<std::uint16_t>(sign | 0x7fff)};

    // q = num/den * 2^shift, whole part and the rest; subnormals keep the
    // smallest normal's scale.
    const long exponent = t < 1 - float80_bias ? 1 - float80_bias : t;
    const long shift = 63 - exponent;
    mpz_class n = num, d = den;
    if (shift >= 0)
        n <<= shift;
    else
        d <<= -shift;
    mpz_class q, rest;
    mpz_fdiv_qr(q.get_mpz_t(), rest.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
    // Comparing twice the remainder with the divisor tells below, at or above half; at exactly
    // half only an odd q goes up.
    const int half = cmp(rest * 2, d);
    if (half > 0 || (half == 0 && mpz_odd_p(q.get_mpz_t()))) ++q;
    long biased = exponent + float80_bias;
    if (q == (mpz_class(1) << 64)) {  // rounded up into the next binade
        q >>= 1;
        ++biased;
    }
    if (biased > 0x7ffe) return {integer_bit, static_cast<std::uint16_t>(sign | 0x7fff)};
    const std::uint64_t significand = low_64(q);
    // A subnormal that rounded up to 2^63 has the integer bit and keeps exponent 1, the smallest
    // normal.
    if ((significand & integer_bit) == 0) biased = 0;  // subnormal (or zero)
    return {significand, static_cast<std::uint16_t>(sign | biased)};
}

}  // namespace

std::optional<Float80> read_decimal80(std::string_view text) {
    std::size_t i = 0;
    std::uint16_t sign = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) sign = text[i++] == '-' ? 0x8000 : 0;
    const std::string_view rest = text.substr(i);
    if (rest == "inf") return Float80{integer_bit, static_cast<std::uint16_t>(sign | 0x7fff)};
    if (rest == "nan") return Float80{integer_bit | (integer_bit >> 1), 0x7fff};

    std::string digits;
    long exponent = 0;  // of the last digit
    bool point = false;
    for (; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.');
         ++i) {
        if (text[i] == '.') {
            if (point) return std::nullopt;
            point = true;
        } else {
            digits += text[i];
            // For "1.25e3" the digits are 125 and the exponent -2, then 1 after the e3: 125 * 10 =
            // 1250.
            if (point) --exponent;
        }
    }
    if (digits.empty()) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) minus = text[i++] == '-';
        if (i == text.size()) return std::nullopt;
        long e = 0;
        for (; i < text.size(); ++i) {
            // The limit is tested before each digit is added, so e stays below 10000010 and cannot
            // overflow.
            if (!std::isdigit(static_cast<unsigned char>(text[i])) || e > 1000000)
                return std::nullopt;
            e = e * 10 + (text[i] - '0');
        }
        exponent += minus ? -e : e;
    }
    if (i != text.size()) return std::nullopt;

    const mpz_class mantissa(digits, 10);
    // Zero keeps its sign and must leave here, since nearest needs a positive numerator.
    if (mantissa == 0) return Float80{0, sign};
    // Far outside the range the result is known without the huge powers.
    const long magnitude = exponent + static_cast<long>(digits.size());
    if (magnitude > 6000) return Float80{integer_bit, static_cast<std::uint16_t>(sign | 0x7fff)};
    if (magnitude < -6000) return Float80{0, sign};
    if (exponent >= 0)
        return nearest(mantissa * ten_to(static_cast<unsigned long>(exponent)), 1, sign);
    return nearest(mantissa, ten_to(static_cast<unsigned long>(-exponent)), sign);
}
