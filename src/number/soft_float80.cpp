#include "number/soft_float80.hpp"

#include <bit>

#include "number/faults.hpp"

namespace {

// The helpers below are forced inline: each operation is a few dozen
// instructions, and calls with structs passed through memory would double it.

__extension__ typedef unsigned __int128 u128;  // a GCC extension, hence the marker for -Wpedantic

constexpr int invalid = fault::invalid_operation;
constexpr int zero_divide = fault::division_by_zero;
constexpr int overflow = fault::overflow;

constexpr std::uint16_t sign_bit = 0x8000;
constexpr std::int32_t max_exponent = float80_exponent_mask;  // infinities and NaNs

enum class Kind { zero, finite, infinity, quiet_nan, signalling_nan, unsupported };

// An operand taken apart. A finite one is normalised: its significand has the
// integer bit set and its value is significand * 2^(exponent - bias - 63),
// with the exponent below 1 for what was subnormal.
struct Unpacked {
    Kind kind;
    bool negative;
    std::int32_t exponent;
    std::uint64_t significand;
};

[[gnu::always_inline]] inline Unpacked unpack(Float80 x) {
    const bool negative = (x.sign_exponent & sign_bit) != 0;
    const std::int32_t e = x.sign_exponent & float80_exponent_mask;
    const std::uint64_t s = x.significand;
    if (e != 0 && e != max_exponent) {
        // An unnormal (integer bit clear) is an unsupported format to the x87.
        if (s & float80_integer_bit) return {Kind::finite, negative, e, s};
        return {Kind::unsupported, negative, e, s};
    }
    if (e == 0) {
        if (s == 0) return {Kind::zero, negative, 0, 0};
        // Subnormal, or a pseudo-denormal (integer bit set), which the x87
        // accepts: both scale as exponent 1.
        const int shift = __builtin_clzll(s);
        return {Kind::finite, negative, 1 - shift, s << shift};
    }
    if (!(s & float80_integer_bit))
        return {Kind::unsupported, negative, e, s};  // pseudo-infinity or pseudo-NaN
    if (s == float80_integer_bit) return {Kind::infinity, negative, e, s};
    return {(s & float80_quiet_bit) ? Kind::quiet_nan : Kind::signalling_nan, negative, e, s};
}

bool is_nan_or_unsupported(Kind k) { return k >= Kind::quiet_nan; }

Float80 pack(bool negative, std::int32_t exponent, std::uint64_t significand) {
    return {significand, static_cast<std::uint16_t>((negative ? sign_bit : 0) | exponent)};
}

F80Result ok(Float80 v) { return {v, 0}; }
F80Result faulted(int code) { return {{0, 0}, code}; }

F80Result signed_zero(bool negative) { return ok(pack(negative, 0, 0)); }
F80Result signed_infinity(bool negative) {
    return ok(pack(negative, max_exponent, float80_integer_bit));
}

// The result of an operation with a NaN or unsupported operand: a signalling
// NaN or an unsupported format is invalid; of two quiet NaNs the one with the
// larger significand wins, and on equal significands the positive one.
F80Result nan_result(const Unpacked& a, const Unpacked& b) {
    if (a.kind == Kind::unsupported || b.kind == Kind::unsupported ||
        a.kind == Kind::signalling_nan || b.kind == Kind::signalling_nan)
        return faulted(invalid);
    const Unpacked* pick = &a;
    if (b.kind == Kind::quiet_nan) {
        if (a.kind != Kind::quiet_nan || b.significand > a.significand ||
            (b.significand == a.significand && !b.negative))
            pick = &b;
    }
    return ok(pack(pick->negative, max_exponent, pick->significand));
}

F80Result nan_result(const Unpacked& a) {
    if (a.kind != Kind::quiet_nan) return faulted(invalid);
    return ok(pack(a.negative, max_exponent, a.significand));
}

[[gnu::always_inline]] inline int leading_zeros(u128 m) {
    const auto hi = static_cast<std::uint64_t>(m >> 64);
    const auto lo = static_cast<std::uint64_t>(m);
    return hi != 0 ? __builtin_clzll(hi) : 64 + __builtin_clzll(lo);
}

// m shifted right, any bit shifted out kept as a 1 in the lowest place.
[[gnu::always_inline]] inline u128 shift_right_sticky(u128 m, int shift) {
    if (shift > 127) return m != 0;
    const u128 lost = m & ((static_cast<u128>(1) << shift) - 1);
    return (m >> shift) | (lost != 0);
}

// Rounds m * 2^(exponent - bias - 127) to the format, nearest even, where m
// has its top bit set and its lowest bit is sticky: whatever lies below
// counts only as "not zero". Below the normal range the value is rounded at
// the subnormal's precision; a rounded value beyond the largest finite one
// is an overflow.
[[gnu::always_inline]] inline F80Result round_pack(bool negative, std::int32_t exponent, u128 m) {
    if (exponent <= 0) {
        m = shift_right_sticky(m, 1 - exponent);
        exponent = 0;
    }
    auto kept = static_cast<std::uint64_t>(m >> 64);
    const auto rest = static_cast<std::uint64_t>(m);
    const std::uint64_t up = (rest > float80_integer_bit) | ((rest == float80_integer_bit) & kept);
    kept += up;
    if (kept == 0 && up) {  // carried out of all ones
        kept = float80_integer_bit;
        ++exponent;
    }
    if (exponent == 0 && (kept & float80_integer_bit))
        exponent = 1;  // rounded up to the smallest normal
    if (exponent >= max_exponent) return faulted(overflow);
    return ok(pack(negative, exponent, kept));
}

// a + b, with b's sign taken as b_negative.
[[gnu::always_inline]] inline F80Result add_signed(const Unpacked& a, const Unpacked& b,
                                                   bool b_negative) {
    if (a.kind == Kind::finite && b.kind == Kind::finite) {
        // The larger magnitude first; selections rather than branches, as
        // the order and the signs come from the data.
        const bool swap =
            b.exponent > a.exponent || (b.exponent == a.exponent && b.significand > a.significand);
        const std::int32_t big_exponent = swap ? b.exponent : a.exponent;
        const std::int32_t small_exponent = swap ? a.exponent : b.exponent;
        const std::uint64_t big_significand = swap ? b.significand : a.significand;
        const std::uint64_t small_significand = swap ? a.significand : b.significand;
        const bool negative = swap ? b_negative : a.negative;
        // One bit of headroom above for the carry, 63 below for the alignment.
        const u128 mb = static_cast<u128>(big_significand) << 63;
        const u128 ms = shift_right_sticky(static_cast<u128>(small_significand) << 63,
                                           big_exponent - small_exponent);
        const u128 m = mb + (a.negative == b_negative ? ms : 0 - ms);
        if (m == 0) return signed_zero(false);  // exact cancellation: +0 when rounding to nearest
        const int lz = leading_zeros(m);
        return round_pack(negative, big_exponent + 1 - lz, m << lz);
    }
    if (is_nan_or_unsupported(a.kind) || is_nan_or_unsupported(b.kind)) return nan_result(a, b);
    if (a.kind == Kind::infinity) {
        if (b.kind == Kind::infinity && b_negative != a.negative) return faulted(invalid);
        return signed_infinity(a.negative);
    }
    if (b.kind == Kind::infinity) return signed_infinity(b_negative);
    if (a.kind == Kind::zero && b.kind == Kind::zero) return signed_zero(a.negative && b_negative);
    // One zero: the other operand, renormalised if it was a pseudo-denormal.
    const Unpacked& x = a.kind == Kind::zero ? b : a;
    const bool x_negative = a.kind == Kind::zero ? b_negative : a.negative;
    return round_pack(x_negative, x.exponent, static_cast<u128>(x.significand) << 64);
}

}  // namespace

F80Result f80_add(Float80 a, Float80 b) {
    const Unpacked ua = unpack(a), ub = unpack(b);
    return add_signed(ua, ub, ub.negative);
}

F80Result f80_sub(Float80 a, Float80 b) {
    const Unpacked ua = unpack(a), ub = unpack(b);
    return add_signed(ua, ub, !ub.negative);
}

F80Result f80_mul(Float80 a, Float80 b) {
    const Unpacked ua = unpack(a), ub = unpack(b);
    const bool negative = ua.negative != ub.negative;
    if (ua.kind == Kind::finite && ub.kind == Kind::finite) {
        u128 m = static_cast<u128>(ua.significand) * ub.significand;
        std::int32_t exponent = ua.exponent + ub.exponent - float80_bias + 1;
        if (!(m >> 127)) {
            m <<= 1;
            --exponent;
        }
        return round_pack(negative, exponent, m);
    }
    if (is_nan_or_unsupported(ua.kind) || is_nan_or_unsupported(ub.kind)) return nan_result(ua, ub);
    if (ua.kind == Kind::infinity || ub.kind == Kind::infinity) {
        if (ua.kind == Kind::zero || ub.kind == Kind::zero) return faulted(invalid);
        return signed_infinity(negative);
    }
    return signed_zero(negative);
}

F80Result f80_div(Float80 a, Float80 b) {
    const Unpacked ua = unpack(a), ub = unpack(b);
    const bool negative = ua.negative != ub.negative;
    if (ua.kind == Kind::finite && ub.kind == Kind::finite) {
        // The dividend is placed so that the quotient has exactly 64 bits.
        std::int32_t exponent = ua.exponent - ub.exponent + float80_bias;
        u128 n = static_cast<u128>(ua.significand) << 63;
        if (ua.significand < ub.significand) {
            n <<= 1;
            --exponent;
        }
        const auto q = static_cast<std::uint64_t>(n / ub.significand);
        const std::uint64_t r = static_cast<std::uint64_t>(n) - q * ub.significand;
        // The remainder tells whether the rest is below or above half an ulp,
        // which with "not zero" is all the rounding needs. Exactly half cannot
        // happen: the quotient would need 65 significant bits.
        std::uint64_t below = 0;
        if (r != 0) below = (r > ub.significand - r ? float80_integer_bit : 0) | 1;
        return round_pack(negative, exponent, static_cast<u128>(q) << 64 | below);
    }
    if (is_nan_or_unsupported(ua.kind) || is_nan_or_unsupported(ub.kind)) return nan_result(ua, ub);
    if (ua.kind == Kind::infinity) {
        if (ub.kind == Kind::infinity) return faulted(invalid);
        return signed_infinity(negative);
    }
    if (ua.kind == Kind::zero) {
        if (ub.kind == Kind::zero) return faulted(invalid);
        return signed_zero(negative);
    }
    if (ub.kind == Kind::zero) return faulted(zero_divide);
    return signed_zero(negative);  // finite over infinity
}

namespace {

// floor(sqrt(n)) and n - root^2 for n in [2^30, 2^32), a bit at a time.
std::uint32_t sqrt_rem_32(std::uint32_t n, std::uint32_t& remainder) {
    std::uint32_t root = 0;
    for (std::uint32_t bit = 1u << 30; bit != 0; bit >>= 2) {
        const std::uint32_t trial = root + bit;
        const std::uint32_t take =
            0u - static_cast<std::uint32_t>(n >= trial);  // no branch to mispredict
        n -= trial & take;
        root = (root >> 1) + (bit & take);
    }
    remainder = n;
    return root;
}

// The wider roots by Zimmermann's Karatsuba square root: the root of the top
// half, then one division gives the next half of the root's digits, and at
// most one correction. Operands have their top two bits not both clear.
std::uint64_t sqrt_rem_64(std::uint64_t n, std::uint64_t& remainder) {
    std::uint32_t r_top;
    const std::uint64_t s_top = sqrt_rem_32(static_cast<std::uint32_t>(n >> 32), r_top);
    const std::uint64_t numerator = static_cast<std::uint64_t>(r_top) << 16 | (n >> 16 & 0xffff);
    const std::uint64_t q = numerator / (2 * s_top), u = numerator % (2 * s_top);
    std::uint64_t root = (s_top << 16) + q;
    auto r = static_cast<std::int64_t>(u << 16 | (n & 0xffff)) - static_cast<std::int64_t>(q * q);
    if (r < 0) {
        r += static_cast<std::int64_t>(2 * root - 1);
        --root;
    }
    remainder = static_cast<std::uint64_t>(r);
    return root;
}

std::uint64_t sqrt_rem_128(u128 m, u128& remainder) {
    std::uint64_t r_top;
    const u128 s_top = sqrt_rem_64(static_cast<std::uint64_t>(m >> 64), r_top);
    const u128 numerator = static_cast<u128>(r_top) << 32 | (static_cast<std::uint64_t>(m) >> 32);
    const auto divisor = static_cast<std::uint64_t>(2 * s_top);
    const u128 q = numerator / divisor, u = numerator % divisor;
    u128 root = (s_top << 32) + q;
    __extension__ typedef __int128 i128;
    i128 r = static_cast<i128>(u << 32 | (m & 0xffffffffu)) - static_cast<i128>(q * q);
    if (r < 0) {
        r += static_cast<i128>(2 * root - 1);
        --root;
    }
    remainder = static_cast<u128>(r);
    return static_cast<std::uint64_t>(root);
}

}  // namespace

F80Result f80_sqrt(Float80 a) {
    const Unpacked u = unpack(a);
    switch (u.kind) {
        case Kind::zero:
            return signed_zero(u.negative);
        case Kind::infinity:
            return u.negative ? faulted(invalid) : signed_infinity(false);
        case Kind::finite:
            break;
        default:
            return nan_result(u);
    }
    if (u.negative) return faulted(invalid);
    // An even power of two comes out of the root; the rest of the operand is
    // placed so that its root has 64 bits.
    const std::int32_t e = u.exponent - float80_bias;
    const u128 m = static_cast<u128>(u.significand) << ((e & 1) ? 64 : 63);
    u128 r;
    const std::uint64_t root = sqrt_rem_128(m, r);
    // The root is never a tie: (root + 1/2)^2 is not an integer.
    const std::uint64_t below = r == 0 ? 0 : r > root ? float80_integer_bit | 1 : 1;
    return round_pack(false, (e >> 1) + float80_bias, static_cast<u128>(root) << 64 | below);
}

namespace {

// |x| of a finite operand rounded to an integer, nearest even or toward
// zero; a magnitude of 2^64 or more reports false.
bool integer_magnitude(const Unpacked& u, bool truncate, std::uint64_t& magnitude) {
    const std::int32_t e = u.exponent - float80_bias;
    if (e >= 64) return false;
    if (e >= 63) {
        magnitude = u.significand;
        return true;
    }
    if (e < -1) {
        magnitude = 0;
        return true;
    }
    const int fraction_bits = 63 - e;  // 1 to 64
    const std::uint64_t whole = fraction_bits == 64 ? 0 : u.significand >> fraction_bits;
    const std::uint64_t rest =
        fraction_bits == 64 ? u.significand : u.significand & ((1ull << fraction_bits) - 1);
    const std::uint64_t half = 1ull << (fraction_bits - 1);
    magnitude = whole;
    if (!truncate && (rest > half || (rest == half && (whole & 1)))) ++magnitude;
    return true;
}

}  // namespace

F80Result f80_round_integral(Float80 a) {
    const Unpacked u = unpack(a);
    switch (u.kind) {
        case Kind::zero:
            return signed_zero(u.negative);
        case Kind::infinity:
            return signed_infinity(u.negative);
        case Kind::finite:
            break;
        default:
            return nan_result(u);
    }
    if (u.exponent - float80_bias >= 63) return ok(pack(u.negative, u.exponent, u.significand));
    std::uint64_t magnitude;
    integer_magnitude(u, false, magnitude);
    if (magnitude == 0) return signed_zero(u.negative);
    const int lz = __builtin_clzll(magnitude);
    return ok(pack(u.negative, float80_bias + 63 - lz, magnitude << lz));
}

Float80 f80_negate(Float80 a) {
    return {a.significand, static_cast<std::uint16_t>(a.sign_exponent ^ sign_bit)};
}
Float80 f80_abs(Float80 a) {
    return {a.significand, static_cast<std::uint16_t>(a.sign_exponent & ~sign_bit)};
}

namespace {

F80Compare compare(Float80 a, Float80 b, bool quiet) {
    const Unpacked ua = unpack(a), ub = unpack(b);
    if (is_nan_or_unsupported(ua.kind) || is_nan_or_unsupported(ub.kind)) {
        // The quiet comparison lets quiet NaNs through, nothing else.
        const bool signals = !quiet || ua.kind == Kind::signalling_nan ||
                             ua.kind == Kind::unsupported || ub.kind == Kind::signalling_nan ||
                             ub.kind == Kind::unsupported;
        return {F80Order::unordered, signals ? invalid : 0};
    }
    if (ua.kind == Kind::zero && ub.kind == Kind::zero) return {F80Order::equal, 0};
    if (ua.negative != ub.negative) return {ua.negative ? F80Order::less : F80Order::greater, 0};
    // Same sign: order the magnitudes, then turn them round for negatives.
    auto magnitude_key = [](const Unpacked& u) -> u128 {
        if (u.kind == Kind::zero) return 0;
        // Exponents of finite operands reach down to 1 - 63; shift them positive.
        return static_cast<u128>(static_cast<std::uint64_t>(u.exponent + 64)) << 64 | u.significand;
    };
    const u128 ka = magnitude_key(ua), kb = magnitude_key(ub);
    if (ka == kb) return {F80Order::equal, 0};
    return {(ka < kb) != ua.negative ? F80Order::less : F80Order::greater, 0};
}

}  // namespace

F80Compare f80_compare(Float80 a, Float80 b) { return compare(a, b, false); }
F80Compare f80_compare_quiet(Float80 a, Float80 b) { return compare(a, b, true); }

Float80 f80_from_int64(std::int64_t v) {
    if (v == 0) return pack(false, 0, 0);
    const std::uint64_t magnitude =
        v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    const int lz = __builtin_clzll(magnitude);
    return pack(v < 0, float80_bias + 63 - lz, magnitude << lz);
}

F80Result f80_from_double(double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    const bool negative = (bits >> 63) != 0;
    const auto e = static_cast<std::int32_t>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((1ull << 52) - 1);
    if (e == 0x7ff) {
        if (fraction == 0) return signed_infinity(negative);
        if (!(fraction >> 51)) return faulted(invalid);  // a signalling NaN
        return ok(pack(negative, max_exponent, float80_integer_bit | fraction << 11));
    }
    if (e == 0) {
        if (fraction == 0) return signed_zero(negative);
        // Subnormal: fraction * 2^-1074, a normal number here.
        const int lz = __builtin_clzll(fraction);
        return ok(pack(negative, float80_bias - 1074 + 63 - lz, fraction << lz));
    }
    return ok(pack(negative, e - 1023 + float80_bias, float80_integer_bit | fraction << 11));
}

F80Int f80_to_int32(Float80 a) {
    const Unpacked u = unpack(a);
    if (u.kind == Kind::zero) return {0, 0};
    std::uint64_t magnitude;
    if (u.kind != Kind::finite || !integer_magnitude(u, false, magnitude) ||
        magnitude > (u.negative ? 1ull << 31 : (1ull << 31) - 1))
        return {0, invalid};
    return {
        u.negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude),
        0};
}

F80Int f80_to_int64_truncate(Float80 a) {
    const Unpacked u = unpack(a);
    if (u.kind == Kind::zero) return {0, 0};
    std::uint64_t magnitude;
    if (u.kind != Kind::finite || !integer_magnitude(u, true, magnitude) ||
        magnitude > (u.negative ? 1ull << 63 : (1ull << 63) - 1))
        return {0, invalid};
    return {u.negative ? static_cast<std::int64_t>(0 - magnitude)
                       : static_cast<std::int64_t>(magnitude),
            0};
}
