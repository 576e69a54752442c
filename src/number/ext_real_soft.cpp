// The software ExtReal's conversions to and from double and its faults: the
// x87's masked results are plain arithmetic on the operands and live here;
// whether a fault stops the run or takes them is the unit's to say
// (number/unit_fault.hpp).
#include "number/ext_real_soft.hpp"

#include <bit>
#include <cstdint>

#include "number/faults.hpp"
#include "number/unit_fault.hpp"

namespace {

constexpr std::uint16_t sign_bit = 0x8000;
constexpr Float80 indefinite = {0xC000000000000000u, 0xFFFF};  // the x87's default NaN

bool is_nan(Float80 x) {
    return (x.sign_exponent & float80_exponent_mask) == float80_exponent_mask &&
           (x.significand << 1) != 0;
}
bool is_signalling(Float80 x) { return is_nan(x) && (x.significand & float80_quiet_bit) == 0; }

Float80 infinity(bool negative) {
    return {0x8000000000000000u, static_cast<std::uint16_t>(negative ? 0xFFFF : 0x7FFF)};
}

bool negative(Float80 x) { return (x.sign_exponent & sign_bit) != 0; }

// An invalid operation with the fault masked: a NaN operand comes back quiet
// (a quiet one before a signalling one, else the larger significand), any
// other invalid operation gives the default NaN.
Float80 masked_invalid(Float80 a, Float80 b) {
    Float80 r;
    if (is_nan(a) && is_nan(b)) {
        if (is_signalling(a) != is_signalling(b))
            r = is_signalling(a) ? b : a;
        else
            r = a.significand >= b.significand ? a : b;
    } else if (is_nan(a)) {
        r = a;
    } else if (is_nan(b)) {
        r = b;
    } else {
        return indefinite;
    }
    r.significand |= float80_quiet_bit;
    return r;
}

Float80 masked_result(int code, soft_detail::Op op, Float80 a, Float80 b) {
    using soft_detail::Op;
    switch (code) {
        case fault::division_by_zero:
            return infinity(negative(a) != negative(b));
        case fault::overflow:
            // Only a product or quotient takes its sign from both operands; a
            // sum overflows only toward the sign of its first operand.
            return infinity(op == Op::mul || op == Op::div ? negative(a) != negative(b)
                                                           : negative(a));
        default:
            return masked_invalid(a, b);
    }
}

}  // namespace

Float80 soft_detail::fault(int code, Op op, Float80 a, Float80 b) {
    unit_fault(code, FAULT_CALLER);
    return masked_result(code, op, a, b);
}

void soft_detail::compare_fault(int code) { unit_fault(code, FAULT_CALLER); }

std::int64_t soft_detail::integer_fault(int code, std::int64_t indefinite_value) {
    unit_fault(code, FAULT_CALLER);
    return indefinite_value;
}

Float80 soft_detail::from_double(double d) {
    const F80Result r = f80_from_double(d);
    if (r.fault == 0) [[likely]]
        return r.value;
    // A signalling NaN: its payload, quieted, as the unit loads it.
    const auto bits = std::bit_cast<std::uint64_t>(d);
    const Float80 loaded = {0x8000000000000000u | (bits & ((1ull << 52) - 1)) << 11,
                            static_cast<std::uint16_t>(bits >> 63 ? 0xFFFF : 0x7FFF)};
    return fault(r.fault, Op::from_double, loaded, loaded);
}

double soft_detail::to_double(Float80 x) {
    const std::uint64_t sign = static_cast<std::uint64_t>(negative(x)) << 63;
    const int biased = x.sign_exponent & float80_exponent_mask;
    std::uint64_t m = x.significand;
    if (biased == float80_exponent_mask)
        return std::bit_cast<double>(sign | 0x7FF0000000000000u |
                                     ((m << 1) != 0 ? 0x0008000000000000u | (m << 1) >> 12 : 0));
    if (m == 0) return std::bit_cast<double>(sign);
    // x = m * 2^(e - 63) with m normalised to [2^63, 2^64).
    int e = (biased == 0 ? 1 : biased) - float80_bias;
    const int lead = std::countl_zero(m);
    m <<= lead;
    e -= lead;
    if (e > 1023) return std::bit_cast<double>(sign | 0x7FF0000000000000u);
    // 53 bits kept for a normal double; fewer below its smallest exponent.
    const int drop = e >= -1022 ? 11 : 11 + (-1022 - e);
    if (drop > 64) return std::bit_cast<double>(sign);
    std::uint64_t q = drop == 64 ? 0 : m >> drop;
    const std::uint64_t rest = drop == 64 ? m : m & ((1ull << drop) - 1);
    const std::uint64_t half = 1ull << (drop - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    if (e < -1022) return std::bit_cast<double>(sign | q);  // a carry makes it the smallest normal
    if (q >> 53 != 0) {
        q >>= 1;
        ++e;
        if (e > 1023) return std::bit_cast<double>(sign | 0x7FF0000000000000u);
    }
    return std::bit_cast<double>(sign | static_cast<std::uint64_t>(e + 1023) << 52 |
                                 (q & ((1ull << 52) - 1)));
}
