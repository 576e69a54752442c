/*
 * Carries 80-bit patterns into MPFR numbers and back, so that ln and e^x come out in the form the
 * program's own results have. set and get convert; between them ln and exp sort out the operands
 * that fault, let MPFR compute at precision 64 and pass the result with its ternary value through
 * rounded. midpoint_distance_log2 works apart, at 320 bits and with the exponent range opened for
 * its duration.
 */
#include "support/mpfr80.hpp"

#include <cmath>

#include "unit/unit.hpp"

namespace mpfr80 {

namespace {

static_assert(sizeof(unsigned long) == 8, "a significand in one MPFR unsigned long");

// A precision-64 MPFR number for the length of a scope.
struct Temp {
    mpfr_t v;
    Temp() { mpfr_init2(v, 64); }
    ~Temp() { mpfr_clear(v); }
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
};

bool is_nan(Float80 x) {
    return (x.sign_exponent & float80_exponent_mask) == float80_exponent_mask &&
           x.significand != float80_integer_bit;
}

}  // namespace

void use_format_range() {
    mpfr_set_emin(-16444);  // MPFR's exponents are one above the format's: 0.5 <= m < 1
    mpfr_set_emax(16384);
}

void set(mpfr_t v, Float80 x) {
    const bool negative = (x.sign_exponent >> 15) != 0;
    const int biased = x.sign_exponent & float80_exponent_mask;
    if (biased == float80_exponent_mask) {
        mpfr_set_inf(v, negative ? -1 : 1);
        return;
    }
    mpfr_set_ui(v, x.significand, MPFR_RNDN);  // exact: 64 bits
    // The value is significand * 2^(biased - bias - 63): 1.0 is 2^63 with biased equal to the
    // bias, so 2^63 * 2^-63. A biased exponent of 0 scales as 1 does, which is the rule for
    // subnormals.
    mpfr_mul_2si(v, v, (biased == 0 ? 1 : biased) - float80_bias - 63, MPFR_RNDN);
    if (negative) mpfr_neg(v, v, MPFR_RNDN);
}

F80Result get(const mpfr_t v) {
    const std::uint16_t sign = mpfr_signbit(v) ? 0x8000 : 0;
    if (mpfr_inf_p(v)) return {{float80_integer_bit, static_cast<std::uint16_t>(sign | 0x7fff)}, 0};
    if (mpfr_zero_p(v)) return {{0, sign}, 0};
    Temp m;
    mpfr_abs(m.v, v, MPFR_RNDN);
    const long e = mpfr_get_exp(v) - 1;  // v = 1.f * 2^e
    Float80 r{};
    if (e < 1 - float80_bias) {
        mpfr_mul_2si(m.v, m.v, 16445, MPFR_RNDN);  // subnormal: units of 2^-16445
        r.sign_exponent = sign;
    } else {
        // Brings |v| into 2^63 <= m < 2^64, so the integer bit is set: 1.5 has e = 0 and becomes
        // 1.5 * 2^63.
        mpfr_mul_2si(m.v, m.v, 63 - e, MPFR_RNDN);
        r.sign_exponent = static_cast<std::uint16_t>(sign | (e + float80_bias));
    }
    r.significand = mpfr_get_ui(m.v, MPFR_RNDN);
    return {r, 0};
}

int rounded(mpfr_t v, int t) {
    // The ternary value tells which way the operation already rounded, so that mpfr_subnormalize
    // does not round a subnormal twice.
    t = mpfr_check_range(v, t, MPFR_RNDN);
    return mpfr_subnormalize(v, t, MPFR_RNDN);
}

F80Result ln(Float80 x) {
    // Zeros of either sign and patterns with a non-zero exponent but no integer bit fault here
    // too; +infinity goes on to MPFR.
    if (is_nan(x) || (x.sign_exponent >> 15) != 0 ||
        ((x.sign_exponent & float80_exponent_mask) != 0 &&
         (x.significand & float80_integer_bit) == 0) ||
        x.significand == 0)
        return {{0, 0}, fault::invalid_operation};
    Temp a, r;
    set(a.v, x);
    rounded(r.v, mpfr_log(r.v, a.v, MPFR_RNDN));
    return get(r.v);
}

F80Result exp(Float80 x) {
    if (is_nan(x)) {
        const bool quiet = (x.significand & float80_integer_bit) && (x.significand & (1ull << 62));
        return quiet ? F80Result{x, 0} : F80Result{{0, 0}, fault::invalid_operation};
    }
    if ((x.sign_exponent & float80_exponent_mask) != 0 &&
        (x.significand & float80_integer_bit) == 0)
        return {{0, 0}, fault::invalid_operation};
    Temp a, r;
    set(a.v, x);
    rounded(r.v, mpfr_exp(r.v, a.v, MPFR_RNDN));
    // Only a finite argument can overflow; e^x of +infinity is returned as infinity without a
    // fault.
    if (mpfr_inf_p(r.v) && !mpfr_inf_p(a.v)) return {{0, 0}, fault::overflow};
    return get(r.v);
}

}  // namespace mpfr80

namespace mpfr80 {

double midpoint_distance_log2(bool is_ln, Float80 x) {
    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    mpfr_set_emin(mpfr_get_emin_min());  // the exact value, also below the format's range
    mpfr_set_emax(mpfr_get_emax_max());
    mpfr_t a, y, t;
    mpfr_inits2(320, a, y, t, static_cast<mpfr_ptr>(nullptr));
    set(a, x);
    if (is_ln)
        mpfr_log(y, a, MPFR_RNDN);
    else
        mpfr_exp(y, a, MPFR_RNDN);
    mpfr_abs(y, y, MPFR_RNDN);
    // The last place of the result: 2^(e - 64) for y = 0.1... * 2^e, but never
    // below the subnormal spacing 2^-16445.
    long ulp = mpfr_get_exp(y) - 64;
    if (ulp < -16445) ulp = -16445;
    mpfr_mul_2si(y, y, -ulp, MPFR_RNDN);  // y in units in the last place
    mpfr_frac(t, y, MPFR_RNDN);
    // The fraction is 0.5 on a midpoint: y = n + 0.5 + 2^-20 leaves 2^-20, and the result is -20.
    mpfr_sub_d(t, t, 0.5, MPFR_RNDN);
    mpfr_abs(t, t, MPFR_RNDN);
    double d = -1e9;  // on a midpoint
    if (!mpfr_zero_p(t)) {
        long e;
        d = std::log2(mpfr_get_d_2exp(&e, t, MPFR_RNDN)) + static_cast<double>(e);
    }
    mpfr_clears(a, y, t, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return d;
}

}  // namespace mpfr80
