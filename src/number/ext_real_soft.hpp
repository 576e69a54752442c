// ExtReal in software: the x87 80-bit format and its arithmetic done with
// integers (number/soft_float80.hpp), for machines without the unit. An
// operation the unit would trap on goes to the unit (number/unit_fault.hpp)
// with the unit's number: the run-time error stop, or, while the unit's
// faults are masked, the unit's masked result.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>

#include "number/float80.hpp"
#include "number/soft_float80.hpp"

namespace soft_detail {

enum class Op { add, sub, mul, div, sqrt, round_integral, from_double };

// A non-zero fault of an operation: the run-time error stop at the caller's
// place, or, while faults are masked, the x87's masked result for op on a, b.
[[gnu::noinline, gnu::cold]] Float80 fault(int code, Op op, Float80 a, Float80 b);
// The same for a comparison (returns when masked: the operands are unordered)
// and for a conversion to an integer (returns the x87's integer indefinite).
[[gnu::noinline, gnu::cold]] void compare_fault(int code);
[[gnu::noinline, gnu::cold]] std::int64_t integer_fault(int code, std::int64_t indefinite);

// An integer exactly: 64 bits of significand hold any of them.
constexpr Float80 from_magnitude(std::uint64_t m, bool negative) {
    const std::uint16_t sign = negative ? 0x8000 : 0;
    if (m == 0) return {0, 0};
    const int shift = std::countl_zero(m);
    return {m << shift, static_cast<std::uint16_t>(sign | (float80_bias + 63 - shift))};
}

template <class I>
constexpr Float80 from_integer(I v) {
    if constexpr (std::is_signed_v<I>) {
        const auto w = static_cast<std::int64_t>(v);
        const auto m = static_cast<std::uint64_t>(w);
        return from_magnitude(w < 0 ? 0 - m : m, w < 0);
    } else {
        return from_magnitude(static_cast<std::uint64_t>(v), false);
    }
}

Float80 from_double(double d);  // exact; a signalling NaN is an invalid operation
double to_double(Float80 x);    // nearest, ties to even; never a fault

}  // namespace soft_detail

template <class I>
concept ExtInteger = std::integral<I> && !std::same_as<I, bool>;

class ExtReal {
   public:
    ExtReal() = default;  // uninitialised, as a long double is
    template <ExtInteger I>
    constexpr ExtReal(I v) : b_(soft_detail::from_integer(v)) {}  // exact
    ExtReal(double d) : b_(soft_detail::from_double(d)) {}        // exact
    // Where long double is binary128 the value would already be rounded once.
    ExtReal(long double) = delete;

    // Toward zero, as a C cast does; the value must fit a signed 64-bit integer.
    template <ExtInteger I>
    explicit operator I() const {
        const F80Int r = f80_to_int64_truncate(b_);
        if (r.fault != 0) [[unlikely]]
            return static_cast<I>(soft_detail::integer_fault(r.fault, INT64_MIN));
        return static_cast<I>(r.value);
    }
    explicit operator double() const { return soft_detail::to_double(b_); }

    static constexpr ExtReal from_bits(Float80 b) { return ExtReal(b, 0); }
    constexpr Float80 bits() const { return b_; }

    friend ExtReal operator+(ExtReal a, ExtReal b) {
        return from_bits(checked(f80_add(a.b_, b.b_), soft_detail::Op::add, a.b_, b.b_));
    }
    friend ExtReal operator-(ExtReal a, ExtReal b) {
        return from_bits(checked(f80_sub(a.b_, b.b_), soft_detail::Op::sub, a.b_, b.b_));
    }
    friend ExtReal operator*(ExtReal a, ExtReal b) {
        return from_bits(checked(f80_mul(a.b_, b.b_), soft_detail::Op::mul, a.b_, b.b_));
    }
    friend ExtReal operator/(ExtReal a, ExtReal b) {
        return from_bits(checked(f80_div(a.b_, b.b_), soft_detail::Op::div, a.b_, b.b_));
    }
    friend ExtReal operator-(ExtReal a) { return from_bits(f80_negate(a.b_)); }
    friend ExtReal operator+(ExtReal a) { return a; }
    ExtReal& operator+=(ExtReal o) { return *this = *this + o; }
    ExtReal& operator-=(ExtReal o) { return *this = *this - o; }
    ExtReal& operator*=(ExtReal o) { return *this = *this * o; }
    ExtReal& operator/=(ExtReal o) { return *this = *this / o; }

    // Ordered as g++ compiles long double comparisons: < <= > >= signal on
    // any NaN, == and != only on a signalling one.
    friend bool operator<(ExtReal a, ExtReal b) { return ordered(a, b) == F80Order::less; }
    friend bool operator>(ExtReal a, ExtReal b) { return ordered(a, b) == F80Order::greater; }
    friend bool operator<=(ExtReal a, ExtReal b) {
        const F80Order o = ordered(a, b);
        return o == F80Order::less || o == F80Order::equal;
    }
    friend bool operator>=(ExtReal a, ExtReal b) {
        const F80Order o = ordered(a, b);
        return o == F80Order::greater || o == F80Order::equal;
    }
    friend bool operator==(ExtReal a, ExtReal b) { return quiet(a, b) == F80Order::equal; }
    friend bool operator!=(ExtReal a, ExtReal b) { return quiet(a, b) != F80Order::equal; }

    // For generic code that calls abs unqualified, as the solver does.
    friend ExtReal abs(ExtReal x) { return from_bits(f80_abs(x.b_)); }

   private:
    constexpr ExtReal(Float80 b, int) : b_(b) {}

    static Float80 checked(F80Result r, soft_detail::Op op, Float80 a, Float80 b) {
        if (r.fault != 0) [[unlikely]]
            return soft_detail::fault(r.fault, op, a, b);
        return r.value;
    }
    static F80Order ordered(ExtReal a, ExtReal b) { return compared(f80_compare(a.b_, b.b_)); }
    static F80Order quiet(ExtReal a, ExtReal b) { return compared(f80_compare_quiet(a.b_, b.b_)); }
    static F80Order compared(F80Compare c) {
        if (c.fault != 0) [[unlikely]] {
            soft_detail::compare_fault(c.fault);
            return F80Order::unordered;
        }
        return c.order;
    }

    Float80 b_;
};

constexpr Float80 ext_bits(ExtReal x) { return x.bits(); }
constexpr ExtReal ext_from_bits(Float80 b) { return ExtReal::from_bits(b); }

inline ExtReal ext_fabs(ExtReal x) { return abs(x); }
inline bool ext_signbit(ExtReal x) { return (x.bits().sign_exponent & 0x8000) != 0; }
inline bool ext_is_nan(ExtReal x) {
    const Float80 b = x.bits();
    return (b.sign_exponent & float80_exponent_mask) == float80_exponent_mask &&
           (b.significand << 1) != 0;
}
inline bool ext_is_inf(ExtReal x) {
    const Float80 b = x.bits();
    return (b.sign_exponent & float80_exponent_mask) == float80_exponent_mask &&
           (b.significand << 1) == 0;
}

inline ExtReal round_integral(ExtReal x) {
    const F80Result r = f80_round_integral(x.bits());
    if (r.fault != 0) [[unlikely]]  // only a signalling NaN
        return ext_from_bits(
            soft_detail::fault(r.fault, soft_detail::Op::round_integral, x.bits(), x.bits()));
    return ext_from_bits(r.value);
}

// The limits of the format, as the x87's long double has them.
template <>
struct std::numeric_limits<ExtReal> {
    static constexpr bool is_specialized = true;
    static constexpr bool is_signed = true;
    static constexpr bool is_integer = false;
    static constexpr bool is_exact = false;
    static constexpr bool has_infinity = true;
    static constexpr bool has_quiet_NaN = true;
    static constexpr bool has_signaling_NaN = true;
    static constexpr std::float_denorm_style has_denorm = std::denorm_present;
    static constexpr bool is_iec559 = true;
    static constexpr bool is_bounded = true;
    static constexpr bool is_modulo = false;
    static constexpr bool traps = false;
    static constexpr bool tinyness_before = false;
    static constexpr bool has_denorm_loss = false;
    static constexpr std::float_round_style round_style = std::round_to_nearest;
    static constexpr int radix = 2;
    static constexpr int digits = 64;
    static constexpr int digits10 = 18;
    static constexpr int max_digits10 = 21;
    static constexpr int min_exponent = -16381;
    static constexpr int min_exponent10 = -4931;
    static constexpr int max_exponent = 16384;
    static constexpr int max_exponent10 = 4932;

    static constexpr ExtReal min() { return ext_from_bits({0x8000000000000000u, 0x0001}); }
    static constexpr ExtReal max() { return ext_from_bits({0xFFFFFFFFFFFFFFFFu, 0x7FFE}); }
    static constexpr ExtReal lowest() { return ext_from_bits({0xFFFFFFFFFFFFFFFFu, 0xFFFE}); }
    static constexpr ExtReal epsilon() {
        return ext_from_bits({0x8000000000000000u, float80_bias - 63});
    }
    static constexpr ExtReal denorm_min() { return ext_from_bits({1, 0}); }
    static constexpr ExtReal infinity() { return ext_from_bits({0x8000000000000000u, 0x7FFF}); }
    static constexpr ExtReal quiet_NaN() { return ext_from_bits({0xC000000000000000u, 0x7FFF}); }
    static constexpr ExtReal signaling_NaN() {
        return ext_from_bits({0xA000000000000000u, 0x7FFF});
    }
};
