// The value D * 10^E of the digits, as a quotient of big integers A / B with
// A = D * 10^max(E, 0) and B = 10^max(-E, 0), divided bit by bit into as many
// bits as the result keeps plus one for rounding, the remainder telling
// whether anything lies beyond: round to nearest, ties to even, in one step.
#include "report/decimal_reader.hpp"

#include <cstdint>
#include <string>

#include "report/big_natural.hpp"

namespace {

// Digits past this many are folded into one non-zero digit: the rounding
// cannot change, since a point where it changes (a value of the format or a
// half-way point) has at most 11 515 significant digits (2^-16446 times a
// 65-bit odd number).
constexpr int kept_digits = 12000;

// The largest numbers: B = 10^(12000 + 4952) of 56 316 bits, and A shifted to
// 66 bits above it.
using Big = BigNatural<1840>;

// No decimal exponent of a value in range is larger than these, whatever
// its digits: |value| < 10^4933, and below 10^-4951 it is nearer zero than
// the smallest subnormal 2^-16445.
constexpr long highest_leading = 4932;
constexpr long lowest_leading = -4952;

// The table of powers of ten reaches the largest B.
constexpr int table_size = (kept_digits + 4952) / 256 + 1;

bool same_word(std::string_view a, std::string_view word) {
    if (a.size() != word.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

struct Parsed {
    bool negative = false;
    std::string digits;  // significant digits, no leading zero; empty for zero
    long exponent = 0;   // the value is digits * 10^exponent
};

// The form of the header; false when the text is not of it.
bool parse(std::string_view t, Parsed& p) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) p.negative = t[i++] == '-';
    bool any_digit = false, point = false;
    long dropped = 0;  // digits past kept_digits, and whether one is not zero
    bool dropped_nonzero = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.') {
            if (point) return false;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        any_digit = true;
        if (point) --p.exponent;
        if (p.digits.empty() && c == '0') continue;
        if (static_cast<int>(p.digits.size()) < kept_digits) {
            p.digits += c;
        } else {
            ++dropped;
            dropped_nonzero = dropped_nonzero || c != '0';
        }
    }
    if (!any_digit) return false;
    p.exponent += dropped;
    if (dropped_nonzero) {  // a digit after the kept ones stands for them all
        p.digits += '1';
        --p.exponent;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        if (i == t.size()) return false;
        long e = 0;
        for (; i < t.size(); ++i) {
            if (t[i] < '0' || t[i] > '9') return false;
            if (e < 100000000) e = e * 10 + (t[i] - '0');  // far past any range
        }
        p.exponent += negative ? -e : e;
    }
    return i == t.size();
}

}  // namespace

DecimalValue read_decimal(std::string_view text) {
    DecimalValue out;
    {
        std::string_view word = text;
        if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
        if (same_word(word, "inf") || same_word(word, "infinity") || same_word(word, "nan")) {
            out.status = DecimalStatus::not_finite;
            return out;
        }
    }
    Parsed p;
    if (!parse(text, p)) return out;
    out.status = DecimalStatus::ok;
    const std::uint16_t sign = p.negative ? 0x8000 : 0;
    out.value = {0, sign};
    if (p.digits.empty()) return out;

    const long leading = static_cast<long>(p.digits.size()) - 1 + p.exponent;
    if (leading > highest_leading) {
        out.status = DecimalStatus::out_of_range;
        return out;
    }
    if (leading < lowest_leading) return out;  // nearer zero than any subnormal

    static thread_local Big a, b;
    a.set(0);
    for (std::size_t i = 0; i < p.digits.size(); i += 9) {
        std::uint32_t group = 0, scale = 1;
        for (std::size_t j = i; j < i + 9 && j < p.digits.size(); ++j) {
            group = group * 10 + static_cast<std::uint32_t>(p.digits[j] - '0');
            scale *= 10;
        }
        a.multiply(scale);
        a.add_small(group);
    }
    b.set(1);
    if (p.exponent >= 0)
        multiply_by_ten_to(a, static_cast<int>(p.exponent));
    else
        set_ten_to<Big, table_size>(b, static_cast<int>(-p.exponent));

    // 2^e2 <= A / B < 2^(e2 + 1).
    const auto shift_apart = [](Big& x, Big& y, long s) {
        if (s >= 0)
            x.shift_left(static_cast<int>(s));
        else
            y.shift_left(static_cast<int>(-s));
    };
    long e2 = a.bit_length() - b.bit_length();
    {
        static thread_local Big x, y;
        x = a;
        y = b;
        shift_apart(y, x, e2);  // A against B * 2^e2
        if (compare(x, y) < 0) --e2;
    }
    if (e2 > 16383) {
        out.status = DecimalStatus::out_of_range;
        return out;
    }
    // The significand's bits: 64, fewer where the value is subnormal (its
    // last bit is 2^-16445 whatever its size).
    const long keep = e2 >= -16382 ? 64 : 16446 + e2;
    if (keep < 0) return out;  // below half the smallest subnormal

    // q = floor(A / B * 2^(keep - e2)), keep + 1 bits: the kept ones and the
    // rounding bit.
    shift_apart(a, b, keep - e2);
    std::uint64_t significand = 0;
    bool round_bit = false;
    for (long i = keep; i >= 0; --i) {
        const bool bit = [&] {
            static thread_local Big term;
            term = b;
            term.shift_left(static_cast<int>(i));
            if (compare(a, term) < 0) return false;
            a.subtract(term);
            return true;
        }();
        if (i == 0)
            round_bit = bit;
        else
            significand = significand << 1 | (bit ? 1 : 0);
    }
    const bool sticky = !a.is_zero();
    int biased = keep == 64 ? static_cast<int>(e2) + float80_bias : 0;
    if (round_bit && (sticky || (significand & 1) != 0)) {
        ++significand;
        if (significand == 0) {  // 64 ones became 2^64: the next binade
            significand = float80_integer_bit;
            ++biased;
        }
    }
    // A subnormal rounded up to 2^63 is the smallest normal value.
    if (biased == 0 && (significand & float80_integer_bit) != 0) biased = 1;
    if (biased >= float80_exponent_mask) {
        out.status = DecimalStatus::out_of_range;
        return out;
    }
    out.value = {significand, static_cast<std::uint16_t>(sign | biased)};
    return out;
}
