// The decimal digits against MPFR's correctly rounded ones.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdlib>
#include <string>

#include "number/ext_bits.hpp"
#include "report/format.hpp"

namespace {

// Over every binary exponent of the normal numbers, the smallest and the
// largest significand: the first digit is never 0, the decimal exponent is
// MPFR's, and the 18 digits are within one unit of the last digit of MPFR's
// correctly rounded ones (the scaling by powers of ten rounds).
TEST(DecimalDigits, FirstDigitAndExponentOverTheWholeRange) {
    mpfr_t v;
    mpfr_init2(v, 64);
    long long worst = 0;
    for (unsigned biased = 1; biased <= 0x7FFE; ++biased) {
        for (std::uint64_t significand : {0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
            const Float80 bits{significand, static_cast<std::uint16_t>(biased)};
            const DecimalDigits d = decimal_digits(ext_from_bits(bits));
            ASSERT_EQ(d.count, 18);
            ASSERT_NE(d.digit[0], '0') << "biased exponent " << biased;

            mpz_t z;
            mpz_init(z);
            mpz_import(z, 1, 1, sizeof significand, 0, 0, &significand);
            mpfr_set_z_2exp(v, z, static_cast<mpfr_exp_t>(biased) - float80_bias - 63, MPFR_RNDN);
            mpz_clear(z);
            mpfr_exp_t e = 0;
            char* digits = mpfr_get_str(nullptr, &e, 10, 18, v, MPFR_RNDN);  // 0.ddd * 10^e
            ASSERT_EQ(d.exponent, e - 1) << "biased exponent " << biased;
            const long long difference =
                std::llabs(std::strtoll(std::string(d.digit, 18).c_str(), nullptr, 10) -
                           std::strtoll(digits, nullptr, 10));
            mpfr_free_str(digits);
            worst = std::max(worst, difference);
        }
    }
    mpfr_clear(v);
    EXPECT_LE(worst, 1) << "units of the 18th digit";
}

}  // namespace
