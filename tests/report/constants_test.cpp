// Every constant the program uses is the x87's nearest ExtReal, and integers
// convert exactly: the bits against MPFR's correctly rounded values.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <limits>

#include "core/test_function.hpp"
#include "number/ext_bits.hpp"
#include "report/format.hpp"
#include "support/ext_values.hpp"

namespace {

// The 80-bit pattern of an MPFR value of 64-bit precision (normal, non-zero).
Float80 bits_of(mpfr_t v) {
    mpz_t z;
    mpz_init(z);
    // MPFR hands out the significand at full precision, so a 64-bit v gives a z whose top bit is
    // set, just as the explicit integer bit of a normal x87 value is.
    const mpfr_exp_t e = mpfr_get_z_2exp(z, v);  // v = z * 2^e, |z| of 64 bits
    const bool negative = mpz_sgn(z) < 0;
    mpz_abs(z, z);
    EXPECT_EQ(mpz_sizeinbase(z, 2), 64u);
    std::uint64_t significand = 0;
    // There is room for one 8-byte word only, so z must not exceed 64 bits.
    mpz_export(&significand, nullptr, -1, sizeof significand, 0, 0, z);
    mpz_clear(z);
    // The leading bit of z is worth 2^(e + 63). For v = 1, z is 2^63 and e is -63, which leaves
    // the bare bias.
    const auto exponent = static_cast<std::uint16_t>(e + 63 + float80_bias);
    return {significand, static_cast<std::uint16_t>(exponent | (negative ? 0x8000 : 0))};
}

// The nearest 64-bit-precision value to a decimal string, or to 10^n.
Float80 nearest_decimal(const char* text) {
    mpfr_t v;
    mpfr_init2(v, 64);
    mpfr_set_str(v, text, 10, MPFR_RNDN);
    Float80 b = bits_of(v);
    mpfr_clear(v);
    return b;
}

Float80 nearest_power_of_ten(unsigned long n) {
    mpfr_t v;
    mpfr_init2(v, 64);
    // MPFR rounds the exact power once, so even 10^4096 carries no error built up over repeated
    // products.
    mpfr_ui_pow_ui(v, 10, n, MPFR_RNDN);
    Float80 b = bits_of(v);
    mpfr_clear(v);
    return b;
}

TEST(Constants, EachIsTheNearestExtReal) {
    for (int k = 0; k < 10; ++k) {
        const unsigned long n = 8ul << k;
        EXPECT_EQ(hex(ext_bits(ten_to_8_times_2_to[k])), hex(nearest_power_of_ten(n)))
            << "10^" << n;
    }
    struct Case {
        const char* name;
        ExtReal value;
        const char* decimal;
    } cases[] = {
        {"test function c2", builtin_coefficient::c2, "0.002"},
        {"test function c3", builtin_coefficient::c3, "-1.001"},
        {"test function c5", builtin_coefficient::c5, "-0.001"},
        {"19-digit limit of the decimal digits", decimal_digits_limit, "1e18"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(ext_bits(c.value)), hex(nearest_decimal(c.decimal))) << c.name;
}

TEST(Conversions, IntegersAreExact) {
    // Zero is absent because bits_of needs a leading one bit; it is checked after the loop. 2^62 +
    // 1 takes 63 significant bits, so a detour through a 53-bit double would lose the last one.
    const std::int64_t values[] = {1,
                                   -1,
                                   10,
                                   600,
                                   450,
                                   std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max(),
                                   (std::int64_t{1} << 62) + 1,
                                   std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
    for (std::int64_t v : values) {
        mpfr_t m;
        mpfr_init2(m, 64);
        // A return of 0 means nothing was rounded, so the reference is the integer itself.
        EXPECT_EQ(mpfr_set_sj(m, v, MPFR_RNDN), 0);
        EXPECT_EQ(hex(ext_bits(ExtReal(v))), hex(bits_of(m))) << v;
        EXPECT_EQ(static_cast<std::int64_t>(ExtReal(v)), v) << v;
        mpfr_clear(m);
    }
    // 2^64 - 1 fills all 64 bits and its top bit is worth 2^63, so the exponent field is 0x3FFF +
    // 63 = 0x403E.
    EXPECT_EQ(hex(ext_bits(ExtReal(std::numeric_limits<std::uint64_t>::max()))),
              hex(Float80{0xFFFFFFFFFFFFFFFFu, 0x403E}));
    // The two zeros compare equal as numbers; only their bits show the sign.
    EXPECT_EQ(hex(ext_bits(ExtReal(0))), hex(Float80{0, 0}));
    EXPECT_EQ(hex(ext_bits(-ExtReal(0))), hex(Float80{0, 0x8000}));
}

}  // namespace
