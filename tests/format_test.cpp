// Numbers as the report prints them.
#include "report/format.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

// One row of the table: format_real gets value, width and decimals, and text is the exact result,
// blanks included. The name only labels a failure.
struct RealCase {
    const char* name;
    ExtReal value;
    // A minimum, never a limit: -7.25 at width 10 gets six blanks before "-7.3", while 123.456 at
    // width 2 still prints all six characters of "123.46". In floating notation it also sets how
    // many digits appear.
    std::int16_t width;
    // Negative asks for floating notation; zero or more is fixed notation, which still turns
    // floating from 10^36 up.
    std::int16_t decimals;
    const char* text;
};

const ExtReal inf = std::numeric_limits<ExtReal>::infinity();
// The table negates this to set its sign bit, which must not show in the text, whereas -inf keeps
// its minus.
const ExtReal nan = std::numeric_limits<ExtReal>::quiet_NaN();

const RealCase real_cases[] = {
    // fixed notation
    {"half-up to one thousandth", 0.0005L, 1, 3, "0.001"},
    {"below half a thousandth", 0.0004L, 1, 3, "0.000"},
    {"negative rounding to zero keeps its sign", -0.0004L, 1, 3, "-0.000"},
    {"negative zero keeps its sign", -0.0L, 1, 3, "-0.000"},
    {"rounds half-up", -12.3456L, 1, 3, "-12.346"},
    {"zero", 0.0L, 1, 3, "0.000"},
    {"the 18-digit string decides, not the binary value", 0.0015L, 1, 3, "0.002"},
    {"no point with 0 decimals", 2.5L, 1, 0, "3"},
    {"carry lengthens the integer part", 9.9996L, 1, 3, "10.000"},
    {"width pads in front", -7.25L, 10, 1, "      -7.3"},
    {"width never cuts", 123.456L, 2, 2, "123.46"},
    {"below 10^36 stays fixed", 1.5e35L, 1, 3, "150000000000000000000000000000000000.000"},
    {"more than 18 decimals are 18", 0.1L, 1, 25, "0.100000000000000000"},
    {"small value with leading zeros", 0.000123456L, 1, 8, "0.00012346"},
    {"integer coefficient", 4.0L, 1, 3, "4.000"},
    // fixed switching to floating
    {"10^36 and up switch to floating", 1e40L, 1, 3, " 1.00000000000000000E+0040"},
    {"negative huge", -2e36L, 1, 3, "-2.00000000000000000E+0036"},
    // floating notation
    {"width 23", 123.0L, 23, -1, " 1.23000000000000E+0002"},
    {"zero, width 23", 0.0L, 23, -1, " 0.00000000000000E+0000"},
    {"negative, width 23", -2.5L, 23, -1, "-2.50000000000000E+0000"},
    {"width 1, negative exponent", 1.5e-7L, 1, -1, " 1.5E-0007"},
    {"zero, width 1", 0.0L, 1, -1, " 0.0E+0000"},
    {"carry raises the exponent", 9.96L, 1, -1, " 1.0E+0001"},
    {"widths up to 10 give 2 digits", 3.14159L, 10, -1, " 3.1E+0000"},
    {"width 26 gives 18 digits", 1.0L / 3, 26, -1, " 3.33333333333333333E-0001"},
    {"widths past 26 pad", 2.0L, 30, -1, "     2.00000000000000000E+0000"},
    {"four exponent digits for the extremes", 1e4000L, 1, -1, " 1.0E+4000"},
    {"tiny normal", 1e-4000L, 1, -1, " 1.0E-4000"},
    {"largest finite", std::numeric_limits<ExtReal>::max(), 23, -1, " 1.18973149535723E+4932"},
    {"denormal prints as zero", std::numeric_limits<ExtReal>::denorm_min(), 1, -1, " 0.0E+0000"},
    {"a power of ten is exact", 1e25L, 23, -1, " 1.00000000000000E+0025"},
    // infinities and NaN
    {"plus infinity", inf, 1, 3, "INF"},
    {"minus infinity", -inf, 1, -1, "-INF"},
    {"NaN has no sign", -nan, 6, 3, "   NAN"},
};

TEST(FormatReal, Table) {
    for (const RealCase& c : real_cases) {
        std::string text = format_real(c.value, c.width, c.decimals);
        // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST(FormatReal, FloatingLengthFollowsWidth) {
    for (std::int16_t width = -3; width <= 40; ++width) {
        // Sign, point and the six exponent characters take 8 places beside the digits. Width 5
        // gives 2 digits and 10 characters, width 23 gives 15 and 23, and width 40 gives 18 digits
        // padded from 26 characters to 40. The inner max lifts a negative width to 0 before the
        // cast, which would otherwise make it huge.
        std::size_t expected = std::max<std::size_t>(
            std::clamp(width - 8, 2, 18) + 8, static_cast<std::size_t>(std::max<int>(width, 0)));
        EXPECT_EQ(format_real(-1.0L / 7, width, -1).size(), expected) << "width " << width;
    }
}

TEST(DecimalDigits, EighteenDigitsAndExponent) {
    struct Case {
        ExtReal value;
        const char* digits;
        // The power of ten of the first digit: 1023 is 1.023 x 10^3, so 3.
        int exponent;
    } cases[] = {
        {1.0L, "100000000000000000", 0},
        {0.3L, "300000000000000000", -1},
        {1023.0L, "102300000000000000", 3},
        {1e18L, "100000000000000000", 18},  // v reaches 10^18 and is divided back
        {65536.0L, "655360000000000000", 4},
        {0.0009765625L, "976562500000000000", -4},  // 2^-10, exactly
    };
    for (const Case& c : cases) {
        DecimalDigits d = decimal_digits(c.value);
        // The explicit length reads just the 18 digits, with no need for a terminating NUL.
        EXPECT_EQ(std::string(d.digit, 18), c.digits) << static_cast<double>(c.value);
        EXPECT_EQ(d.exponent, c.exponent) << static_cast<double>(c.value);
    }
    // Zero has no leading digit to scale to, so it is told by a count of 0.
    EXPECT_EQ(decimal_digits(0.0L).count, 0);
}

// Zero and negative widths add no padding. INT32_MIN is included because its magnitude does not
// fit in 32 bits.
TEST(FormatInteger, Table) {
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
    // Padding counts bytes: two of them at width 4 leave two blanks, and values above 0x7F pass
    // through unchanged.
    EXPECT_EQ(format_string("\x84\xA8", 4), "  \x84\xA8");
}

}  // namespace
