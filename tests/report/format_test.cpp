// Numbers as the report prints them.
#include "report/format.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "number/ext_bits.hpp"
#include "support/ext_values.hpp"

namespace {

struct RealCase {
    const char* name;
    ExtReal value;
    // The least length of the text: spaces go in front of a shorter one, and a longer one is kept
    // whole. In floating notation it also sets the number of digits.
    std::int16_t width;
    // A negative count selects floating notation. From 0 up it is the number of digits after the
    // point, where more than 18 acts as 18.
    std::int16_t decimals;
    const char* text;
};

const ExtReal inf = std::numeric_limits<ExtReal>::infinity();
const ExtReal nan = std::numeric_limits<ExtReal>::quiet_NaN();

// 10^n by repeated multiplication: within some n ulps of it.
ExtReal ten_to(int n) {
    // The products are exact up to n = 27, because 5^27 still fits a 64-bit significand; beyond
    // that a step may round.
    ExtReal p = 1;
    for (int i = 0; i < n; ++i) p = p * 10;
    return p;
}

// Rounding works on 18 decimal digits: 0.0015 has no exact binary form, yet its digits are 15 and
// then zeros, so three decimals give 0.002. A carry can add a place, as when 9.9996 becomes
// 10.000. From 10^36 on, fixed notation gives way to floating with all 18 digits, even at width 1,
// while 1.5 * 10^35 is still written out.
const RealCase real_cases[] = {
    // fixed notation
    {"half-up to one thousandth", ratio(5, 10000), 1, 3, "0.001"},
    {"below half a thousandth", ratio(4, 10000), 1, 3, "0.000"},
    {"negative rounding to zero keeps its sign", ratio(-4, 10000), 1, 3, "-0.000"},
    {"negative zero keeps its sign", -ExtReal(0), 1, 3, "-0.000"},
    {"rounds half-up", ratio(-123456, 10000), 1, 3, "-12.346"},
    {"zero", 0, 1, 3, "0.000"},
    {"the 18-digit string decides, not the binary value", ratio(15, 10000), 1, 3, "0.002"},
    {"no point with 0 decimals", ratio(5, 2), 1, 0, "3"},
    {"carry lengthens the integer part", ratio(99996, 10000), 1, 3, "10.000"},
    {"width pads in front", ratio(-29, 4), 10, 1, "      -7.3"},
    {"width never cuts", ratio(123456, 1000), 2, 2, "123.46"},
    {"below 10^36 stays fixed", 15 * ten_to(34), 1, 3, "150000000000000000000000000000000000.000"},
    {"more than 18 decimals are 18", ratio(1, 10), 1, 25, "0.100000000000000000"},
    {"small value with leading zeros", ratio(123456, 1000000000), 1, 8, "0.00012346"},
    {"integer coefficient", 4, 1, 3, "4.000"},
    // fixed switching to floating
    {"10^36 and up switch to floating", ten_to(40), 1, 3, " 1.00000000000000000E+0040"},
    {"negative huge", -2 * ten_to(36), 1, 3, "-2.00000000000000000E+0036"},
    // floating notation
    {"width 23", 123, 23, -1, " 1.23000000000000E+0002"},
    {"zero, width 23", 0, 23, -1, " 0.00000000000000E+0000"},
    {"negative, width 23", ratio(-5, 2), 23, -1, "-2.50000000000000E+0000"},
    {"width 1, negative exponent", ratio(15, 100000000), 1, -1, " 1.5E-0007"},
    {"zero, width 1", 0, 1, -1, " 0.0E+0000"},
    {"carry raises the exponent", ratio(996, 100), 1, -1, " 1.0E+0001"},
    {"widths up to 10 give 2 digits", ratio(314159, 100000), 10, -1, " 3.1E+0000"},
    {"width 26 gives 18 digits", ratio(1, 3), 26, -1, " 3.33333333333333333E-0001"},
    {"widths past 26 pad", 2, 30, -1, "     2.00000000000000000E+0000"},
    {"four exponent digits for the extremes", ten_to(4000), 1, -1, " 1.0E+4000"},
    {"tiny normal", 1 / ten_to(4000), 1, -1, " 1.0E-4000"},
    {"largest finite", std::numeric_limits<ExtReal>::max(), 23, -1, " 1.18973149535723E+4932"},
    {"far below 1 the first digit is still not 0",
     ratio(86069840463669594, 10000000000000000) / ten_to(4930), 1, -1, " 8.6E-4930"},
    {"denormal prints as zero", std::numeric_limits<ExtReal>::denorm_min(), 1, -1, " 0.0E+0000"},
    {"a power of ten is exact", ten_to(25), 23, -1, " 1.00000000000000E+0025"},
    // infinities and NaN
    {"plus infinity", inf, 1, 3, "INF"},
    {"minus infinity", -inf, 1, -1, "-INF"},
    {"NaN has no sign", -nan, 6, 3, "   NAN"},
};

TEST(FormatReal, Table) {
    for (const RealCase& c : real_cases) {
        // A mismatch is reported under the row's name and the loop goes on, so one run shows every
        // failing row.
        std::string text = format_real(c.value, c.width, c.decimals);
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// The width picks the number of significant digits, 2 to 18 (the length is
// the digits plus 8), and pads beyond 26; -1/7 written out by hand.
TEST(FormatReal, FloatingDigitsFollowWidth) {
    // The 8 characters besides the digits are the sign, the point, the E, the exponent's sign and
    // its four digits. Width 12 leaves 4 digits, so 1.42857... rounds to 1.429; width 27 would
    // leave 19, so the digits stay at 18 and one space fills the gap.
    struct Case {
        std::int16_t width;
        const char* text;
    } cases[] = {
        {-3, "-1.4E-0001"},
        {0, "-1.4E-0001"},
        {1, "-1.4E-0001"},
        {9, "-1.4E-0001"},
        {10, "-1.4E-0001"},
        {11, "-1.43E-0001"},
        {12, "-1.429E-0001"},
        {16, "-1.4285714E-0001"},
        {22, "-1.4285714285714E-0001"},
        {23, "-1.42857142857143E-0001"},
        {25, "-1.4285714285714286E-0001"},
        {26, "-1.42857142857142857E-0001"},
        {27, " -1.42857142857142857E-0001"},
        {40, "              -1.42857142857142857E-0001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_real(ratio(-1, 7), c.width, -1), c.text) << "width " << c.width;
    // every width from -3 to 40: ten characters up to width 10, then the width
    const std::size_t lengths[] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11,
                                   12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                   27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
    // Width -3 maps to index 0 and width 40 to 43, the last of the 44 entries, so the bounds, the
    // shift by 3 and the table must change together.
    for (std::int16_t width = -3; width <= 40; ++width)
        EXPECT_EQ(format_real(ratio(-1, 7), width, -1).size(), lengths[width + 3])
            << "width " << width;
}

TEST(DecimalDigits, EighteenDigitsAndExponent) {
    struct Case {
        ExtReal value;
        const char* digits;
        // The power of ten of the first digit: 1023 is 1.023 * 10^3, hence 3, and 1/1024 is
        // 9.765625 * 10^-4, hence -4.
        int exponent;
    } cases[] = {
        {1, "100000000000000000", 0},
        {ratio(3, 10), "300000000000000000", -1},
        {1023, "102300000000000000", 3},
        {ten_to(18), "100000000000000000", 18},  // v reaches 10^18 and is divided back
        {65536, "655360000000000000", 4},
        {ratio(1, 1024), "976562500000000000", -4},  // 2^-10, exactly
    };
    for (const Case& c : cases) {
        DecimalDigits d = decimal_digits(c.value);
        // The digits are taken by length, so the check needs no terminating null after them.
        EXPECT_EQ(std::string(d.digit, 18), c.digits) << static_cast<double>(c.value);
        EXPECT_EQ(d.exponent, c.exponent) << static_cast<double>(c.value);
    }
    // Zero has no non-zero first digit to start from, so it is marked by an empty digit string.
    EXPECT_EQ(decimal_digits(0).count, 0);
}

TEST(FormatInteger, Table) {
    // Zero and negative widths add no padding. INT32_MIN has no positive counterpart in 32 bits,
    // so a conversion that simply negated the value would overflow.
    struct Case {
        std::int32_t value;
        std::int16_t width;
        const char* text;
    } cases[] = {
        {0, 0, "0"},
        {15, 0, "15"},
        {-7, 0, "-7"},
        {42, 5, "   42"},
        {-42, 1, "-42"},
        {INT32_MIN, 0, "-2147483648"},
        {INT32_MAX, -4, "2147483647"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_integer(c.value, c.width), c.text) << c.value;
}

TEST(FormatCharAndString, PadInFrontAndKeepBytes) {
    EXPECT_EQ(format_char('a', 0), "a");
    EXPECT_EQ(format_char('a', 3), "  a");
    EXPECT_EQ(format_string(":| ", 1), ":| ");
    // The width counts bytes, so two bytes get two spaces. Both lie above 0x7F, which makes them
    // negative where char is signed, and they must still come through unchanged.
    EXPECT_EQ(format_string("\x84\xA8", 4), "  \x84\xA8");
}

}  // namespace
