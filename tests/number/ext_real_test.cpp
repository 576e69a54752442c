// ExtReal itself, whichever implementation the build has: conversions,
// rounding and classification, and each fault stopping the run with the
// unit's number.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "number/ext_bits.hpp"
#include "support/ext_values.hpp"
#include "support/halfway_cases.hpp"
#include "support/scripted.hpp"
#include "unit/unit.hpp"

namespace {

// The value is checked through its stored bits. For 0.1 the double's 53-bit significand moves up
// 11 places to 0xCCCCCCCCCCCCD000, with exponent field 0x3FFB, which is 16383 - 4. The smallest
// double subnormal, 2^-1074, is a normal number here, with field 16383 - 1074 = 0x3BCD.
TEST(Conversions, FromDoubleExactlyAndToIntegersTowardZero) {
    struct Case {
        double d;
        Float80 bits;
    } cases[] = {
        {0.1, {0xCCCCCCCCCCCCD000u, 0x3FFB}},  // the double's value, not 1/10
        {-2.5, {0xA000000000000000u, 0xC000}},
        {std::numeric_limits<double>::denorm_min(), {0x8000000000000000u, 0x3BCD}},
        {std::numeric_limits<double>::infinity(), {0x8000000000000000u, 0x7FFF}},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(ext_bits(ExtReal(c.d))), hex(c.bits)) << c.d;
    // -3.5 must give -3: rounding down or to nearest even would give -4. The 999.999 below must
    // likewise give 999, where rounding to nearest gives 1000.
    EXPECT_EQ(static_cast<std::int64_t>(ratio(-7, 2)), -3);
    EXPECT_EQ(static_cast<std::uint64_t>(ratio(999999, 1000)), 999u);
    EXPECT_EQ(static_cast<double>(ratio(1, 4)), 0.25);
}

// Results are compared as bits because +0 and -0 are equal as values, and -1/3 has to round to -0.
// 1e300 is far above 2^63, where an 80-bit value has no fraction bits left, so it has to come back
// unchanged.
TEST(Operations, RoundIntegralIsNearestEven) {
    struct Case {
        ExtReal x;
        ExtReal rounded;
    } cases[] = {{ratio(7, 3), 2}, {-ratio(1, 3), -ExtReal(0)}, {ExtReal(1e300), ExtReal(1e300)}};
    for (const Halfway& h : halfway_cases)
        EXPECT_EQ(hex(ext_bits(round_integral(h.value()))), hex(ext_bits(h.even)))
            << static_cast<double>(h.value());
    for (const Case& c : cases)
        EXPECT_EQ(hex(ext_bits(round_integral(c.x))), hex(ext_bits(c.rounded)))
            << static_cast<double>(c.x);
}

TEST(Operations, ClassifyAndMagnitude) {
    const ExtReal inf = std::numeric_limits<ExtReal>::infinity();
    const ExtReal nan = std::numeric_limits<ExtReal>::quiet_NaN();
    EXPECT_TRUE(ext_is_inf(-inf) && !ext_is_nan(-inf) && ext_signbit(-inf));
    EXPECT_TRUE(ext_is_nan(nan) && !ext_is_inf(nan));
    // The largest finite value has exponent field 0x7FFE, one below the field of infinities and
    // NaNs, so it catches an exponent test that is off by one.
    EXPECT_FALSE(ext_is_nan(std::numeric_limits<ExtReal>::max()));
    EXPECT_TRUE(ext_signbit(-ExtReal(0)));
    EXPECT_EQ(ext_fabs(ratio(-3, 4)), ratio(3, 4));
    // A magnitude written as x < 0 ? -x : x would return -0 unchanged, since -0 < 0 is false.
    // Hence the check of the sign bit itself.
    EXPECT_FALSE(ext_signbit(ext_fabs(-ExtReal(0))));
    EXPECT_TRUE(nan != nan);
    EXPECT_FALSE(nan == nan);
    EXPECT_EQ(hex(ext_bits(std::numeric_limits<ExtReal>::max())),
              hex(Float80{0xFFFFFFFFFFFFFFFFu, 0x7FFE}));
    EXPECT_EQ(hex(ext_bits(std::numeric_limits<ExtReal>::denorm_min())), hex(Float80{1, 0}));
}

// --- faults ------------------------------------------------------------------

void start_unit() {
    scripted::reset();
    // EXPECT_EXIT matches its pattern against what the child process writes to stderr, so the
    // message has to arrive there.
    scripted::echo_to_stderr(true);
    // Removed before unit_start(), so that a value inherited from the caller's environment is gone
    // by the time it runs.
    unsetenv("87");
    unit_start();
}

using ExtRealDeathTest = ::testing::Test;

// The + 1 in the arithmetic cases puts another operation behind the one under test: an x87 reports
// an unmasked exception at the next waiting floating-point instruction, not at the one that caused
// it. The ordered comparisons fault on a quiet NaN, while == is listed here with a signalling one.
TEST(ExtRealDeathTest, EachOperationStopsWithTheUnitsNumber) {
    const ExtReal max = std::numeric_limits<ExtReal>::max();
    const ExtReal inf = std::numeric_limits<ExtReal>::infinity();
    const ExtReal nan = std::numeric_limits<ExtReal>::quiet_NaN();
    const ExtReal snan = std::numeric_limits<ExtReal>::signaling_NaN();
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas can capture nothing and take their operands as
        // arguments. The one-operand cases ignore the second.
        void (*fault)(ExtReal, ExtReal);
        ExtReal a, b;
        int code;
    } cases[] = {
        {"0 / 0", [](ExtReal a, ExtReal b) { use(hidden(hidden(a) / b) + 1); }, 0, 0, 207},
        {"1 / 0", [](ExtReal a, ExtReal b) { use(hidden(hidden(a) / b) + 1); }, 1, 0, 200},
        {"inf - inf", [](ExtReal a, ExtReal b) { use(hidden(hidden(a) - b) + 1); }, inf, inf, 207},
        {"0 * inf", [](ExtReal a, ExtReal b) { use(hidden(hidden(a) * b) + 1); }, 0, inf, 207},
        {"max * 2", [](ExtReal a, ExtReal b) { use(hidden(hidden(a) * b) + 1); }, max, 2, 205},
        {"max + max", [](ExtReal a, ExtReal b) { use(hidden(hidden(a) + b) + 1); }, max, max, 205},
        {"signalling NaN + 1", [](ExtReal a, ExtReal b) { use(hidden(hidden(a) + b) + 1); }, snan,
         1, 207},
        {"NaN < 1", [](ExtReal a, ExtReal b) { use(hidden(a) < b ? 1 : 2); }, nan, 1, 207},
        {"1 >= NaN", [](ExtReal a, ExtReal b) { use(hidden(a) >= b ? 1 : 2); }, 1, nan, 207},
        {"signalling NaN == 1", [](ExtReal a, ExtReal b) { use(hidden(a) == b ? 1 : 2); }, snan, 1,
         207},
        {"NaN to an integer", [](ExtReal a, ExtReal) { use(static_cast<std::int64_t>(hidden(a))); },
         nan, 0, 207},
        {"sqrt(-1)", [](ExtReal a, ExtReal) { use(ext_sqrt(hidden(a))); }, -1, 0, 207},
        {"signalling NaN double to ExtReal",
         [](ExtReal, ExtReal) {
             // Volatile makes the conversion of the signalling NaN happen at run time, where it
             // can fault, and not while compiling.
             volatile double d = std::numeric_limits<double>::signaling_NaN();
             use(hidden(ExtReal(d)) + 1);
         },
         0, 0, 207},
    };
    for (const Case& c : cases) {
        const std::string stop = "Runtime error " + std::to_string(c.code) + " at ";
        // The statement runs in a child process, so its stop does not end the test program.
        // _Exit(0) marks a case that did not fault: 0 is not the expected code, so the expectation
        // fails. The codes used, 200 to 207, fit the eight bits an exit status keeps.
        EXPECT_EXIT(
            {
                start_unit();
                c.fault(c.a, c.b);
                std::_Exit(0);
            },
            testing::ExitedWithCode(c.code), stop)
            << c.name;
    }
}

TEST(Operations, QuietComparisonOfAQuietNaNIsNoFault) {
    // With faults masked, a comparison that raised invalid would pass unnoticed. == and != have to
    // accept a quiet NaN, unlike the < and >= among the cases above.
    unit_unmask_faults();
    const ExtReal nan = std::numeric_limits<ExtReal>::quiet_NaN();
    EXPECT_FALSE(hidden(nan) == 1);
    EXPECT_TRUE(hidden(nan) != 1);
}

#if LSQFIT_SOFT_EXTREAL && __LDBL_MANT_DIG__ == 64
// --- the software type against the x87 --------------------------------------
// Where the machine has the unit, what the software type adds to the
// arithmetic is checked against it: the masked results, the limits, and the
// conversion to double. The x87 runs masked here: the software build never
// unmasks it.

long double native(ExtReal x) {
    // Copies the ten bytes in the x87's memory order, significand first, instead of converting by
    // value, so a NaN keeps its payload and a signalling one stays signalling. Bytes after the
    // tenth are padding.
    const Float80 b = ext_bits(x);
    long double v = 0;
    std::memcpy(&v, &b.significand, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &b.sign_exponent, 2);
    return v;
}

// The inverse of native(). The members are copied one at a time, so the layout of Float80 itself
// does not matter.
Float80 native_bits(long double v) {
    Float80 b;
    std::memcpy(&b.significand, &v, 8);
    std::memcpy(&b.sign_exponent, reinterpret_cast<unsigned char*>(&v) + 8, 2);
    return b;
}

TEST(SoftAgainstX87, LimitsAreTheUnits) {
    using Soft = std::numeric_limits<ExtReal>;
    using Unit = std::numeric_limits<long double>;
    const std::pair<ExtReal, long double> cases[] = {
        {Soft::min(), Unit::min()},
        {Soft::max(), Unit::max()},
        {Soft::lowest(), Unit::lowest()},
        {Soft::epsilon(), Unit::epsilon()},
        {Soft::denorm_min(), Unit::denorm_min()},
        {Soft::infinity(), Unit::infinity()},
        {Soft::quiet_NaN(), Unit::quiet_NaN()},
        {Soft::signaling_NaN(), Unit::signaling_NaN()},
    };
    // A comparison by value would fail for the NaNs, which are unequal to themselves, and would
    // not show their payloads.
    for (const auto& [soft, unit] : cases) EXPECT_EQ(hex(ext_bits(soft)), hex(native_bits(unit)));
    EXPECT_EQ(Soft::digits, Unit::digits);
    EXPECT_EQ(Soft::digits10, Unit::digits10);
    EXPECT_EQ(Soft::max_digits10, Unit::max_digits10);
    EXPECT_EQ(Soft::min_exponent, Unit::min_exponent);
    EXPECT_EQ(Soft::max_exponent, Unit::max_exponent);
    EXPECT_EQ(Soft::min_exponent10, Unit::min_exponent10);
    EXPECT_EQ(Soft::max_exponent10, Unit::max_exponent10);
}

TEST(SoftAgainstX87, MaskedResultsAreTheUnits) {
    const long double max = std::numeric_limits<long double>::max();
    const long double inf = std::numeric_limits<long double>::infinity();
    const long double snan = std::numeric_limits<long double>::signaling_NaN();
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    // NaNs with payloads of their own, to see which one a result carries.
    const long double snan2 = native(ext_from_bits({0xA000000000000123u, 0xFFFF}));
    // The same significand as nan with the other sign, so adding the two shows which sign is kept
    // when the significands tie.
    const long double nan2 = -nan;
    enum Op { add, sub, mul, div };
    struct Case {
        Op op;
        long double a, b;
    } cases[] = {
        {div, 0, 0},        {div, 1, 0},      {div, -1, 0},     {div, 1, -0.0L},
        {sub, inf, inf},    {add, inf, -inf}, {mul, 0, inf},    {mul, -inf, 0},
        {div, inf, inf},    {mul, max, 2},    {mul, -max, 2},   {mul, max, -max},
        {add, max, max},    {sub, -max, max}, {div, max, 0.5L}, {add, snan, 1},
        {add, 1, snan},     {mul, nan, snan}, {mul, snan, nan}, {sub, snan, snan2},
        {sub, snan2, snan}, {add, nan, nan2}, {add, nan2, nan}, {div, snan, 0},
        {sub, -snan, 1},    {div, 0, nan},
    };
    const char* names[] = {"+", "-", "*", "/"};
    for (const Case& c : cases) {
        // Volatile keeps the compiler from folding the long double operation, so the reference
        // result comes from the machine.
        volatile long double a = c.a, b = c.b;
        long double unit = 0;
        ExtReal soft = 0;
        {
            // Covers both computations and ends with this block, before the expectation is
            // evaluated.
            UnitQuiet quiet;
            const ExtReal x = ext_from_bits(native_bits(a)), y = ext_from_bits(native_bits(b));
            switch (c.op) {
                case add:
                    unit = a + b;
                    soft = hidden(x) + y;
                    break;
                case sub:
                    unit = a - b;
                    soft = hidden(x) - y;
                    break;
                case mul:
                    unit = a * b;
                    soft = hidden(x) * y;
                    break;
                case div:
                    unit = a / b;
                    soft = hidden(x) / y;
                    break;
            }
        }
        EXPECT_EQ(hex(ext_bits(soft)), hex(native_bits(unit)))
            << hex(native_bits(c.a)) << " " << names[c.op] << " " << hex(native_bits(c.b));
    }
    UnitQuiet quiet;
    // No 32-bit integer can hold max; a masked x87 conversion then stores 0x80000000, which is
    // INT32_MIN.
    EXPECT_EQ(ext_round(hidden(ext_from_bits(native_bits(max)))), INT32_MIN);  // the indefinite
    EXPECT_FALSE(hidden(ext_from_bits(native_bits(nan))) < 1);
    volatile double signalling = std::numeric_limits<double>::signaling_NaN();
    // Widening a signalling NaN makes it quiet, so the two sides must agree on the quieted bits
    // and on where the payload lands.
    EXPECT_EQ(hex(ext_bits(ExtReal(signalling))), hex(native_bits(signalling)));
}

TEST(SoftAgainstX87, ToDoubleRoundsAsTheUnit) {
    // The fixed start makes a failure repeatable. It must not be zero, since xorshift would then
    // return zero for good.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // The drawn exponent fields run from 15250 to 17449. A double is normal from 16383 - 1022 =
    // 15361 to 16383 + 1023 = 17406, so the draw passes both ends.
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t significand = next();
        // Exponents around the double's subnormal range and its overflow,
        // and ties at the rounding position.
        int exponent = 15250 + static_cast<int>(next() % 2200);
        // A double keeps 53 of the 64 bits and drops 11, so 0x400 is exactly half of the last
        // place kept. Bit 11 is cleared too, which makes that place even.
        if (i % 4 == 0) significand = (significand & ~0xFFFull) | 0x400;
        if (i % 7 == 0) exponent = static_cast<int>(next() % 0x8000);
        // With a nonzero exponent and a clear integer bit the x87 would reject the encoding as
        // invalid. Exponent 0 is left as drawn, so subnormals occur.
        if (exponent != 0) significand |= 1ull << 63;
        const Float80 b = {significand,
                           static_cast<std::uint16_t>(exponent | (i % 3 == 0 ? 0x8000 : 0))};
        const long double unit_value = native(ext_from_bits(b));
        if (unit_value != unit_value) continue;  // NaN payloads: not compared
        const double unit = static_cast<double>(unit_value);
        const double soft = static_cast<double>(ext_from_bits(b));
        // Compared as bits so that a zero of the wrong sign counts as a mismatch.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(soft), std::bit_cast<std::uint64_t>(unit)) << hex(b);
    }
}
#endif

}  // namespace
