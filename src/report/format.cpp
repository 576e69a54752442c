/*
 * Turns integers, characters, strings and extended reals into padded text. A finite real first
 * goes through decimal_digits, which scales its magnitude to an 18-digit integer and splits that
 * into characters. fixed_text or floating_text then shortens the digit string with round_digits
 * and lays it out. All later rounding works on these characters and not on the binary value, so a
 * printed number depends only on the 18 digits and the requested form.
 */
#include "report/format.hpp"

#include <algorithm>

#include "number/ext_bits.hpp"
#include "unit/unit.hpp"

// As bit patterns: a decimal literal would be rounded twice where long double
// is not the x87 format.
constexpr ExtReal ten_to_8_times_2_to[10] = {
    ext_from_bits({0xBEBC200000000000u, 0x4019}),  // 10^8, exact
    ext_from_bits({0x8E1BC9BF04000000u, 0x4034}),  // 10^16, exact
    ext_from_bits({0x9DC5ADA82B70B59Eu, 0x4069}),  // 10^32
    ext_from_bits({0xC2781F49FFCFA6D5u, 0x40D3}),  // 10^64
    ext_from_bits({0x93BA47C980E98CE0u, 0x41A8}),  // 10^128
    ext_from_bits({0xAA7EEBFB9DF9DE8Eu, 0x4351}),  // 10^256
    ext_from_bits({0xE319A0AEA60E91C7u, 0x46A3}),  // 10^512
    ext_from_bits({0xC976758681750C17u, 0x4D48}),  // 10^1024
    ext_from_bits({0x9E8B3B5DC53D5DE5u, 0x5A92}),  // 10^2048
    ext_from_bits({0xC46052028A20979Bu, 0x7525}),  // 10^4096
};

namespace {

// Returns x * 10^p. The power is put together from p % 8 single tens and the table entries picked
// by the bits of p / 8: 853 is 5 tens and 106 groups, that is 10^16, 10^64, 10^256 and 10^512.
ExtReal scale_by_ten_to(ExtReal x, int p) {
    // The smallest normal values need a p near 4949, and 10^4949 is beyond the largest extended
    // value. Taking 10^4096 out first keeps pw finite and the group number within the ten table
    // entries.
    if (p > 4096) {
        x = x * ten_to_8_times_2_to[9];
        p -= 4096;
    } else if (p < -4096) {
        x = x / ten_to_8_times_2_to[9];
        p += 4096;
    }
    int n = p < 0 ? -p : p;
    ExtReal pw = 1;
    for (int i = 0; i < n % 8; ++i) pw = pw * 10;  // exact: at most 10^7
    int groups = n / 8;
    for (int k = 0; groups != 0; ++k, groups >>= 1)
        if (groups & 1) pw = pw * ten_to_8_times_2_to[k];
    // Negative powers divide by 10^n, since small powers of ten are exact in binary and their
    // reciprocals are not.
    return p > 0 ? x * pw : x / pw;
}

int biased_exponent(ExtReal x) { return ext_bits(x).sign_exponent & float80_exponent_mask; }

// Rounds digits to r of them, half-up; a carry out of the first digit leaves
// the single digit 1 and raises the exponent.
void round_digits(DecimalDigits& d, int r) {
    // Nothing to drop; this also passes over the empty digits of zero. With r = 0 the first digit
    // still decides: 0.0006 to three decimals has r = 0, its 6 rounds up, and the result is digit
    // 1 at exponent -3, or 0.001. A negative r means the value is below a tenth of the last place,
    // so nothing remains.
    if (r >= d.count) return;
    if (r < 0) {
        d.count = 0;
        return;
    }
    bool up = d.digit[r] >= '5';
    d.count = r;
    if (!up) return;
    int i = r - 1;
    while (i >= 0 && d.digit[i] == '9') --i;
    if (i < 0) {
        d.digit[0] = '1';
        d.count = 1;
        d.exponent += 1;
        return;
    }
    d.digit[i] += 1;
    d.count = i + 1;  // the nines after it became zeros, which read as "0" anyway
}

// Positions outside the kept digits read as zero, which lets round_digits simply shorten the
// count.
char digit_at(const DecimalDigits& d, int i) { return i >= 0 && i < d.count ? d.digit[i] : '0'; }

// Testing the sign first keeps a negative width from becoming a huge unsigned one in the cast.
std::string pad(std::string text, std::int16_t width) {
    if (width > 0 && text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

std::string exponent_text(int e) {
    std::string t = e >= 0 ? "E+" : "E-";
    int a = e < 0 ? -e : e;
    char four[5];
    for (int i = 3; i >= 0; --i, a /= 10) four[i] = static_cast<char>('0' + a % 10);
    four[4] = '\0';
    return t + four;
}

// d is a copy, so rounding leaves the caller's digits alone. A positive number gets a blank where
// the minus would stand, unlike in fixed_text.
std::string floating_text(bool negative, DecimalDigits d, int significant) {
    round_digits(d, significant);
    std::string t(1, negative ? '-' : ' ');
    t += digit_at(d, 0);
    if (significant > 1) {
        t += '.';
        for (int i = 1; i < significant; ++i) t += digit_at(d, i);
    }
    return t + exponent_text(d.exponent);
}

std::string fixed_text(bool negative, DecimalDigits d, int decimals) {
    // The digits to keep are those before the point, exponent + 1 of them, and the decimals.
    // 12.3456 to three decimals keeps 5 and becomes 12.346.
    round_digits(d, decimals + d.exponent + 1);
    std::string t = negative ? "-" : "";
    // Read after the rounding, which may have raised it: 9.9996 to three decimals carries to a
    // single 1 with exponent 1 and prints as 10.000.
    const int e = d.exponent;
    if (e < 0) {
        t += '0';
    } else {
        for (int i = 0; i <= e; ++i) t += digit_at(d, i);
    }
    if (decimals > 0) {
        t += '.';
        if (e < 0) {
            int zeros = std::min(-e - 1, decimals);
            t.append(static_cast<std::size_t>(zeros), '0');
            for (int i = 0; i < decimals - zeros; ++i) t += digit_at(d, i);
        } else {
            for (int i = 1; i <= decimals; ++i) t += digit_at(d, e + i);
        }
    }
    return t;
}

}  // namespace

// x has to be finite; format_real deals with NaN and the infinities before calling.
DecimalDigits decimal_digits(ExtReal x) {
    DecimalDigits d{};
    const int biased = biased_exponent(x);
    if (biased == 0) return d;  // zero and denormals
    UnitQuiet quiet;
    const int e2 = biased - 16383;
    // For 1000 e2 is 9 and the estimate 2, one too low. Scaling by 10^15 then gives 10^18, which
    // has 19 digits, so the check against the limit divides by 10 and raises e10 to 3.
    int e10 = (e2 * 19728) >> 16;  // floor(e2 * log10(2)), near enough
    ExtReal n = round_integral(scale_by_ten_to(ext_fabs(x), 17 - e10));
    // Far below 1 the estimate can be one too high, which would leave a
    // leading 0: scale again from one decade lower. Values nearer 1 never
    // come here, so their digits stay as they were.
    if (n < decimal_digits_limit / 10) {
        e10 -= 1;
        n = round_integral(scale_by_ten_to(ext_fabs(x), 17 - e10));
    }
    if (n >= decimal_digits_limit) {
        n = round_integral(n / 10);
        e10 += 1;
    }
    auto digits = static_cast<std::uint64_t>(n);
    for (int i = 17; i >= 0; --i, digits /= 10) d.digit[i] = static_cast<char>('0' + digits % 10);
    d.count = 18;
    d.exponent = e10;
    return d;
}

std::string format_integer(std::int32_t value, std::int16_t width) {
    // Widened before negating, because the magnitude of -2147483648 does not fit in 32 bits.
    std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
    std::string digits;
    // The body runs at least once, so that 0 gives "0".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits.insert(digits.begin(), '-');
    return pad(digits, width);
}

std::string format_char(char c, std::int16_t width) { return pad(std::string(1, c), width); }

std::string format_string(std::string_view s, std::int16_t width) {
    return pad(std::string(s), width);
}

std::string format_real(ExtReal x, std::int16_t width, std::int16_t decimals) {
    if (ext_is_nan(x)) return pad("NAN", width);
    if (ext_is_inf(x)) return pad(x < 0 ? "-INF" : "INF", width);
    const bool negative = ext_signbit(x);  // -0 too
    const DecimalDigits d = decimal_digits(x);
    if (decimals < 0) {
        // Sign, point and the six characters of the exponent make 8 beside the digits, so width 23
        // gives 15 digits and fills the field exactly. Width 1 still gives 2 digits and a text of
        // 10 characters.
        int significant = std::clamp(width - 8, 2, 18);
        return pad(floating_text(negative, d, significant), width);
    }
    if (d.exponent >= 36) return pad(floating_text(negative, d, 18), width);
    return pad(fixed_text(negative, d, std::min<int>(decimals, 18)), width);
}
