// The number layer linked alone: the software ExtReal, whatever type the
// build computes with, and the unit's fault seam defined here as a record of
// each call that gives the masked result, as the unit does while its faults
// are masked. The masked results are the x87's, as Intel's manual states them
// for each fault.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "number/ext_real_soft.hpp"
#include "number/faults.hpp"
#include "number/unit_fault.hpp"

namespace {

struct SeamCalls {
    int count = 0;
    int code = 0;
    const void* where = nullptr;
} calls;

}  // namespace

void unit_fault(int code, const void* where) {
    ++calls.count;
    calls.code = code;
    calls.where = where;
}

namespace {

std::string hex(Float80 b) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X:%016llX", b.sign_exponent,
                  static_cast<unsigned long long>(b.significand));
    return text;
}

ExtReal bits(std::uint16_t sign_exponent, std::uint64_t significand) {
    return ext_from_bits({significand, sign_exponent});
}

// x, but unknown to the optimiser.
ExtReal hidden(ExtReal x) {
    asm volatile("" : "+m"(x));
    return x;
}

const ExtReal one = 1;
const ExtReal zero = 0;
const ExtReal max = bits(0x7FFE, 0xFFFFFFFFFFFFFFFFu);
const ExtReal inf = bits(0x7FFF, 0x8000000000000000u);
const ExtReal qnan = bits(0x7FFF, 0xC000000000000000u);
const ExtReal snan = bits(0x7FFF, 0xA000000000000000u);
const ExtReal snan2 = bits(0xFFFF, 0xA000000000000123u);
const Float80 indefinite = {0xC000000000000000u, 0xFFFF};
const Float80 plus_inf = {0x8000000000000000u, 0x7FFF};
const Float80 minus_inf = {0x8000000000000000u, 0xFFFF};

TEST(NumberAlone, ArithmeticWithoutAFaultLeavesTheUnitAlone) {
    calls = {};
    const ExtReal third = hidden(one) / 3;
    EXPECT_EQ(hex(ext_bits(third)), hex({0xAAAAAAAAAAAAAAABu, 0x3FFD}));  // 1/3, rounded up
    EXPECT_EQ(hex(ext_bits(hidden(third) * 3)), hex({0x8000000000000000u, 0x3FFF}));
    EXPECT_TRUE(hidden(qnan) != 1);  // a quiet comparison of a quiet NaN is no fault
    EXPECT_EQ(static_cast<std::int64_t>(hidden(ExtReal(-2.75))), -2);
    EXPECT_EQ(calls.count, 0);
}

enum class Op { add, sub, mul, div, round, signalling_double };

ExtReal apply(Op op, ExtReal a, ExtReal b) {
    switch (op) {
        case Op::add:
            return hidden(a) + b;
        case Op::sub:
            return hidden(a) - b;
        case Op::mul:
            return hidden(a) * b;
        case Op::div:
            return hidden(a) / b;
        case Op::round:
            return round_integral(hidden(a));
        case Op::signalling_double:
            break;
    }
    volatile double d = std::bit_cast<double>(0x7FF4000000000001u);
    return ExtReal(d);
}

// Each fault reaches the unit once, with its number and a code address, and
// the operation then gives the x87's masked result. A signalling NaN comes
// back quiet; of a quiet and a signalling one, the quiet; of two signalling
// ones, the larger significand.
TEST(NumberAlone, EachFaultCallsTheUnitAndGivesTheMaskedResult) {
    constexpr int invalid = fault::invalid_operation;
    struct Case {
        const char* name;
        Op op;
        ExtReal a, b;
        int code;
        Float80 masked;
    } cases[] = {
        {"1 / 0", Op::div, one, zero, fault::division_by_zero, plus_inf},
        {"-1 / 0", Op::div, -one, zero, fault::division_by_zero, minus_inf},
        {"0 / 0", Op::div, zero, zero, invalid, indefinite},
        {"inf - inf", Op::sub, inf, inf, invalid, indefinite},
        {"max * -2", Op::mul, max, -2 * one, fault::overflow, minus_inf},
        {"max + max", Op::add, max, max, fault::overflow, plus_inf},
        {"sNaN + 1", Op::add, snan, one, invalid, {0xE000000000000000u, 0x7FFF}},
        {"sNaN * NaN", Op::mul, snan, qnan, invalid, {0xC000000000000000u, 0x7FFF}},
        {"sNaN - sNaN", Op::sub, snan, snan2, invalid, {0xE000000000000123u, 0xFFFF}},
        {"round sNaN", Op::round, snan, zero, invalid, {0xE000000000000000u, 0x7FFF}},
        {"sNaN double", Op::signalling_double, zero, zero, invalid, {0xE000000000000800u, 0x7FFF}},
    };
    for (const Case& c : cases) {
        calls = {};
        const ExtReal r = apply(c.op, c.a, c.b);
        EXPECT_EQ(calls.count, 1) << c.name;
        EXPECT_EQ(calls.code, c.code) << c.name;
        EXPECT_NE(calls.where, nullptr) << c.name;
        EXPECT_EQ(hex(ext_bits(r)), hex(c.masked)) << c.name;
    }
}

TEST(NumberAlone, ComparisonsAndIntegersFaultToo) {
    calls = {};
    EXPECT_FALSE(hidden(qnan) < 1);  // unordered
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.code, fault::invalid_operation);
    calls = {};
    EXPECT_FALSE(hidden(snan) == snan);
    EXPECT_EQ(calls.count, 1);
    calls = {};
    EXPECT_EQ(static_cast<std::int64_t>(hidden(max)), INT64_MIN);  // the integer indefinite
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.code, fault::invalid_operation);
}

TEST(NumberAlone, ToDoubleRoundsToNearestEven) {
    calls = {};
    struct Case {
        Float80 x;
        std::uint64_t expected;
    } cases[] = {
        {{0x8000000000000400u, 0x3FFF}, 0x3FF0000000000000u},  // 1 + 2^-53: the tie, to even
        {{0x8000000000000C00u, 0x3FFF}, 0x3FF0000000000002u},  // 1 + 3 * 2^-53: the tie, up
        {{0x8000000000000401u, 0x3FFF}, 0x3FF0000000000001u},  // just above the tie
        {{0xAAAAAAAAAAAAAAABu, 0xBFFD}, 0xBFD5555555555555u},  // -1/3
        {{0x8000000000000000u, 0x3BCD}, 0x0000000000000001u},  // the smallest subnormal double
        {{0x8000000000000000u, 0x3BCC}, 0x0000000000000000u},  // half of it: the tie, to even 0
        {{0xFFFFFFFFFFFFFFFFu, 0x7FFE}, 0x7FF0000000000000u},  // beyond the largest: infinity
        {{0xC000000000000000u, 0xFFFF}, 0xFFF8000000000000u},  // the default NaN
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(static_cast<double>(ext_from_bits(c.x))), c.expected)
            << hex(c.x);
    EXPECT_EQ(calls.count, 0);  // never a fault
}

}  // namespace
