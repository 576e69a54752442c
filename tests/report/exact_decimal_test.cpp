// The shortest round-trip decimal of an 80-bit value, against GNU MPFR: it
// reads back (through an exact reader, itself held against MPFR's) to the
// same bits; neither decimal of one digit fewer on either side of the value
// does; and of the decimals that short it is the nearest, as MPFR rounds. On
// special values, on random patterns over the whole range, and on the
// coefficients of a run, whose decimals are worked out from the independent
// MPFR redo of the run. Then the program's own reader, the inverse: every
// shortest decimal reads back to its bits, and decimals at, just above and
// just below the half-way point between two neighbours read as MPFR reads
// them and as the tie rule says.
// LSQFIT_EXACT_DECIMAL_RANDOM sets how many random values are checked.
#include "report/exact_decimal.hpp"

#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "main/coefficients.hpp"
#include "main/run.hpp"
#include "report/decimal_reader.hpp"
#include "support/exact_reader.hpp"
#include "support/ext_values.hpp"
#include "support/mpfr80.hpp"
#include "support/mpfr_decimal.hpp"
#include "support/reference_run.hpp"

namespace {

constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;

bool same(Float80 a, Float80 b) {
    return a.significand == b.significand && a.sign_exponent == b.sign_exponent;
}

// The significant digits of text as written by the writer.
int digit_count(const std::string& text) {
    int n = 0;
    for (char c : text) {
        if (c == 'e') break;
        if (c >= '0' && c <= '9') ++n;
    }
    return n;
}

// Every check on one finite, non-zero canonical x; an empty string when all hold.
std::string check_value(Float80 x) {
    const std::string text = shortest_decimal(x);
    const std::optional<Float80> back = read_decimal80(text);
    if (!back || !same(*back, x)) return hex(x) + ": " + text + " does not read back";
    const int n = digit_count(text);
    const mpfr_decimal::Mpfr m(x);
    if (n > 1)
        for (mpfr_rnd_t rnd : {MPFR_RNDD, MPFR_RNDU}) {
            const std::string shorter = mpfr_decimal::decimal(m, n - 1, rnd);
            const std::optional<Float80> s = read_decimal80(shorter);
            if (s && same(*s, x)) return hex(x) + ": " + text + " is not the shortest: " + shorter;
        }
    // Of the n-digit decimals, MPFR's nearest reads back unless it is not the
    // one on the side that does.
    const std::string nearest = mpfr_decimal::decimal(m, n, MPFR_RNDN);
    const std::optional<Float80> nb = read_decimal80(nearest);
    if (nb && same(*nb, x) && nearest != text)
        return hex(x) + ": " + text + " is not the nearest: " + nearest;
    return "";
}

Float80 with_sign(Float80 x, bool negative) {
    if (negative) x.sign_exponent |= 0x8000;
    return x;
}

TEST(ExactReader, AgreesWithMpfrOnRandomDecimals) {
    mpfr80::use_format_range();
    std::mt19937_64 g(0xdec1a1);
    std::vector<std::string> texts = {"1",
                                      "0.1",
                                      "1e4932",
                                      "1.18973149535723176502e+4932",
                                      "1.18973149535723176509e+4932",
                                      "3.6e-4951",
                                      "1.8e-4951",
                                      "1.9e-4951",
                                      "3.3621031431120935063e-4932",
                                      "5e-4952",
                                      "-2.5",
                                      "9.99999999999999999999999e-1"};
    for (int i = 0; i < 20000; ++i) {
        std::string t;
        if (g() & 1) t += '-';
        const int digits = 1 + static_cast<int>(g() % 24);
        for (int d = 0; d < digits; ++d)
            t += static_cast<char>('0' + (d == 0 ? 1 + g() % 9 : g() % 10));
        t += 'e';
        t += std::to_string(static_cast<int>(g() % 9930) - 4975);
        texts.push_back(t);
    }
    // Exact midpoints between two neighbours, which round to the even one.
    for (int i = 0; i < 2000; ++i) {
        const Float80 x{g() | integer_bit, static_cast<std::uint16_t>(0x3fff - 10 + g() % 20)};
        mpfr_t mid;
        mpfr_init2(mid, 65);
        mpfr80::set(mid, x);
        mpfr_nextabove(mid);  // x + half its unit in the last place
        mpfr_exp_t e = 0;
        char* digits = mpfr_get_str(nullptr, &e, 10, 120, mid, MPFR_RNDN);  // exact: 120 > 65 + 11
        texts.push_back("0." + std::string(digits) + "e" + std::to_string(e));
        mpfr_free_str(digits);
        mpfr_clear(mid);
    }
    for (const std::string& t : texts) {
        const std::optional<Float80> ours = read_decimal80(t);
        ASSERT_TRUE(ours.has_value()) << t;
        const Float80 theirs = mpfr_decimal::read(t);
        EXPECT_TRUE(same(*ours, theirs)) << t << ": " << hex(*ours) << " not " << hex(theirs);
    }
    EXPECT_FALSE(read_decimal80("1.2.3").has_value());
    EXPECT_FALSE(read_decimal80("e5").has_value());
    EXPECT_FALSE(read_decimal80("1e").has_value());
}

TEST(ShortestDecimal, SpecialValues) {
    mpfr80::use_format_range();
    const struct {
        Float80 x;
        const char* text;
    } fixed[] = {
        {{0, 0}, "0e+00"},
        {{0, 0x8000}, "-0e+00"},
        {{integer_bit, 0x3fff}, "1e+00"},
        {{integer_bit, 0xbfff}, "-1e+00"},
        {{integer_bit, 0x4000}, "2e+00"},
        {{integer_bit, 0x3ffe}, "5e-01"},
        {{integer_bit | (integer_bit >> 2), 0x4002}, "1e+01"},
        {{integer_bit | (integer_bit >> 1), 0xbfff}, "-1.5e+00"},
        {{integer_bit, 0x7fff}, "inf"},
        {{integer_bit, 0xffff}, "-inf"},
        {{integer_bit | 1, 0x7fff}, "nan"},
        {{integer_bit | (integer_bit >> 1), 0xffff}, "nan"},
        {{0, 0x7fff}, "nan"},                 // pseudo-infinity
        {{integer_bit >> 1, 0x3fff}, "nan"},  // unnormal
    };
    for (const auto& c : fixed) EXPECT_EQ(shortest_decimal(c.x), c.text) << hex(c.x);

    // 10^27 is exact; 0.1 is not, but nothing shorter reads back to its nearest.
    EXPECT_EQ(shortest_decimal(*read_decimal80("1e27")), "1e+27");
    EXPECT_EQ(shortest_decimal(*read_decimal80("0.1")), "1e-01");
    EXPECT_EQ(shortest_decimal(*read_decimal80("-1.0308123456789012345e+01")),
              "-1.0308123456789012345e+01");

    // The edges of the range and of the binades, each against MPFR.
    std::vector<Float80> edges = {
        {1, 0},                // smallest subnormal
        {integer_bit - 1, 0},  // largest subnormal
        {integer_bit, 1},      // smallest normal
        {integer_bit + 1, 1},
        {~std::uint64_t{0}, 0x7ffe},  // largest finite
        {integer_bit, 0x7ffe},
        {~std::uint64_t{0}, 0x3ffe},  // just below 1
        {integer_bit + 1, 0x3fff},    // just above 1
    };
    for (int e = 1; e < 0x7fff; e += 97)
        edges.push_back({integer_bit, static_cast<std::uint16_t>(e)});
    for (int b = 0; b < 63; ++b) edges.push_back({std::uint64_t{1} << b, 0});  // subnormals
    for (Float80 x : edges)
        for (bool negative : {false, true}) {
            const Float80 y = with_sign(x, negative);
            EXPECT_EQ(check_value(y), "");
            EXPECT_EQ(shortest_decimal(y), mpfr_decimal::shortest(y)) << hex(y);
        }
}

long random_count() {
    if (const char* n = std::getenv("LSQFIT_EXACT_DECIMAL_RANDOM")) return std::atol(n);
    return LSQFIT_EXACT_DECIMAL_DEFAULT;
}

// Random patterns: every exponent alike, a quarter of them at the bottom of
// a binade or just next to it, where the neighbours are unevenly far.
Float80 random_value(std::mt19937_64& g) {
    const std::uint64_t bits = g();
    std::uint16_t biased = static_cast<std::uint16_t>(g() % 0x7fff);
    std::uint64_t f = g();
    switch (bits & 7) {
        case 0:
            f = integer_bit;
            break;
        case 1:
            f = integer_bit + (bits >> 60);
            break;
        default:
            break;
    }
    if (biased == 0)
        f &= integer_bit - 1;
    else
        f |= integer_bit;
    if (f == 0) f = 1;
    return {f, static_cast<std::uint16_t>(biased | ((bits >> 3) & 1 ? 0x8000 : 0))};
}

// check on count random values, in four threads; the first failures of each.
// Thread t draws from the generator started at first_stream + t.
template <class Check>
void on_random_values(long count, unsigned first_stream, Check check) {
    constexpr int threads = 4;
    std::vector<std::vector<std::string>> failures(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            mpfr80::use_format_range();
            std::mt19937_64 g(first_stream + static_cast<unsigned>(t));
            for (long n = t; n < count && failures[t].size() < 10; n += threads) {
                const std::string failure = check(random_value(g));
                if (!failure.empty()) failures[t].push_back(failure);
            }
            mpfr_free_cache();
        });
    for (std::thread& t : pool) t.join();
    for (const auto& list : failures)
        for (const std::string& f : list) ADD_FAILURE() << f;
}

TEST(ShortestDecimal, RandomValuesAgainstMpfr) {
    on_random_values(random_count(), 0xdec0000u, check_value);
}

// The run's coefficients, worked out by the program's stages and by MPFR:
// the same bits, and the decimals MPFR's shortest search gives.
TEST(ShortestDecimal, CoefficientsOfTheRunAgainstTheReference) {
    const ReferenceRun want = reference_run();
    ASSERT_EQ(want.coefficients.size(), 16u);
    auto w = std::make_unique<Workspace>();
    compute_fit(*w);
    ASSERT_EQ(w->degree, 15);

    std::string expected;
    for (std::size_t i = 0; i < want.coefficients.size(); ++i) {
        const Float80 ref = want.coefficients[i];
        EXPECT_TRUE(same(ext_bits(w->rhs[i + 1]), ref)) << "a" << i;
        EXPECT_EQ(check_value(ref), "");
        expected += 'a';
        expected += std::to_string(i);
        expected += ' ';
        expected += mpfr_decimal::shortest(ref);
        expected += '\n';
    }
    EXPECT_EQ(coefficient_lines(*w), expected);
}

}  // namespace

namespace {

// --- the reader -------------------------------------------------------------

struct ReaderCase {
    const char* text;
    DecimalStatus status;
    Float80 value;
};

constexpr Float80 zero{0, 0};
const ReaderCase reader_cases[] = {
    // The form.
    {"1", DecimalStatus::ok, {integer_bit, 0x3FFF}},
    {"+1", DecimalStatus::ok, {integer_bit, 0x3FFF}},
    {"-2.5", DecimalStatus::ok, {0xA000000000000000u, 0xC000}},
    {".5", DecimalStatus::ok, {integer_bit, 0x3FFE}},
    {"5.", DecimalStatus::ok, {0xA000000000000000u, 0x4001}},
    {"0.25e1", DecimalStatus::ok, {0xA000000000000000u, 0x4000}},
    {"25E-1", DecimalStatus::ok, {0xA000000000000000u, 0x4000}},
    {"0000.000", DecimalStatus::ok, zero},
    {"-0", DecimalStatus::ok, {0, 0x8000}},
    {"0e99999999999999", DecimalStatus::ok, zero},
    // The built-in function's decimals, the nearest values.
    {"0.002", DecimalStatus::ok, {0x83126E978D4FDF3Bu, 0x3FF6}},
    {"-1.001", DecimalStatus::ok, {0x8020C49BA5E353F8u, 0xBFFF}},
    {"-0.001", DecimalStatus::ok, {0x83126E978D4FDF3Bu, 0xBFF5}},
    {"0.3", DecimalStatus::ok, {0x999999999999999Au, 0x3FFD}},
    // The ends of the range.
    {"1.18973149535723176502e+4932", DecimalStatus::ok, {~std::uint64_t{0}, 0x7FFE}},
    {"1.19e4932", DecimalStatus::out_of_range, zero},
    {"1e99999999999", DecimalStatus::out_of_range, zero},
    {"3.3621031431120935063e-4932", DecimalStatus::ok, {integer_bit, 0x0001}},
    {"3.6451995318824746e-4951", DecimalStatus::ok, {1, 0}},
    {"1.8225997659412373e-4951", DecimalStatus::ok, zero},  // below half the smallest
    {"1.8225997659412374e-4951", DecimalStatus::ok, {1, 0}},
    {"-1e-99999999999", DecimalStatus::ok, {0, 0x8000}},
    // Not a number of the form, or not finite.
    {"", DecimalStatus::malformed, zero},
    {"+", DecimalStatus::malformed, zero},
    {".", DecimalStatus::malformed, zero},
    {"-.e1", DecimalStatus::malformed, zero},
    {"1..2", DecimalStatus::malformed, zero},
    {"1.2.3", DecimalStatus::malformed, zero},
    {"1e", DecimalStatus::malformed, zero},
    {"1e+", DecimalStatus::malformed, zero},
    {"1e1.5", DecimalStatus::malformed, zero},
    {"e5", DecimalStatus::malformed, zero},
    {"--1", DecimalStatus::malformed, zero},
    {" 1", DecimalStatus::malformed, zero},
    {"1 ", DecimalStatus::malformed, zero},
    {"1,5", DecimalStatus::malformed, zero},
    {"0x10", DecimalStatus::malformed, zero},
    {"1d0", DecimalStatus::malformed, zero},
    {"nan(1)", DecimalStatus::malformed, zero},
    {"infinite", DecimalStatus::malformed, zero},
    {"inf", DecimalStatus::not_finite, zero},
    {"-Infinity", DecimalStatus::not_finite, zero},
    {"+INF", DecimalStatus::not_finite, zero},
    {"NaN", DecimalStatus::not_finite, zero},
    {"-nan", DecimalStatus::not_finite, zero},
};

TEST(DecimalReader, Cases) {
    for (const ReaderCase& c : reader_cases) {
        const DecimalValue got = read_decimal(c.text);
        EXPECT_EQ(static_cast<int>(got.status), static_cast<int>(c.status)) << '"' << c.text << '"';
        if (got.status == DecimalStatus::ok && c.status == DecimalStatus::ok) {
            EXPECT_TRUE(same(got.value, c.value))
                << '"' << c.text << "\": " << hex(got.value) << ", not " << hex(c.value);
        }
    }
}

// A decimal of thousands of digits: the digits past those kept still decide
// a value just above a half-way point.
TEST(DecimalReader, LongDigitStrings) {
    // 1 + 2^-64, the point half-way between 1 and its neighbour above, exactly.
    const mpz_class five_to_64 = [] {
        mpz_class p;
        mpz_ui_pow_ui(p.get_mpz_t(), 5, 64);
        return p;
    }();
    const mpz_class half_way = five_to_64 + [] {
        mpz_class p;
        mpz_ui_pow_ui(p.get_mpz_t(), 10, 64);
        return p;
    }();
    const std::string exact = half_way.get_str() + "e-64";
    const std::string digits = half_way.get_str();
    EXPECT_TRUE(same(read_decimal(exact).value, {integer_bit, 0x3FFF}));  // the even one
    const std::string above = digits + std::string(20000, '0') + "1e-20065";
    EXPECT_TRUE(same(read_decimal(above).value, {integer_bit + 1, 0x3FFF}));
    const std::string at = digits + std::string(20000, '0') + "e-20064";
    EXPECT_TRUE(same(read_decimal(at).value, {integer_bit, 0x3FFF}));
}

std::string check_read_back(Float80 x) {
    const std::string text = shortest_decimal(x);
    const DecimalValue back = read_decimal(text);
    if (back.status != DecimalStatus::ok || !same(back.value, x))
        return hex(x) + ": " + text + " reads as " + hex(back.value);
    return {};
}

// The value next above a finite non-negative x, as bits; the exponent field
// reaches 0x7FFF past the largest value.
Float80 next_up(Float80 x) {
    int biased = x.sign_exponent & float80_exponent_mask;
    std::uint64_t f = x.significand + 1;
    if (f == 0) {
        f = integer_bit;
        ++biased;
    } else if (biased == 0 && (f & integer_bit) != 0) {
        biased = 1;
    }
    return {f, static_cast<std::uint16_t>(biased)};
}

// The exact decimal of the point half-way between x >= 0 and its neighbour
// above, written as digits and a decimal exponent.
void half_way(Float80 x, std::string& digits, long& exponent) {
    const int biased = x.sign_exponent & float80_exponent_mask;
    const long e = (biased == 0 ? 1 : biased) - float80_bias - 63 - 1;  // of 2f + 1
    mpz_class m = mpz_class(std::to_string(x.significand)) * 2 + 1;
    if (e >= 0) {
        m <<= static_cast<mp_bitcnt_t>(e);
        exponent = 0;
    } else {
        mpz_class p;
        mpz_ui_pow_ui(p.get_mpz_t(), 5, static_cast<unsigned long>(-e));
        m *= p;
        exponent = e;
    }
    digits = m.get_str();
}

std::string check_half_way(Float80 x) {
    x.sign_exponent &= float80_exponent_mask;
    const Float80 up = next_up(x);
    std::string digits;
    long e = 0;
    half_way(x, digits, e);
    const mpz_class below_digits = mpz_class(digits) - 1;
    const struct {
        std::string text;
        Float80 want;
    } cases[] = {
        {digits + "e" + std::to_string(e), (x.significand & 1) == 0 ? x : up},
        {digits + "1e" + std::to_string(e - 1), up},
        {below_digits.get_str() + "e" + std::to_string(e), x},
    };
    for (const auto& c : cases) {
        const DecimalValue got = read_decimal(c.text);
        const bool infinite = (c.want.sign_exponent & float80_exponent_mask) == 0x7FFF;
        if (infinite) {
            if (got.status != DecimalStatus::out_of_range)
                return hex(x) + ": past the largest value, " + c.text.substr(0, 40) +
                       "... is not out of range";
            continue;
        }
        if (got.status != DecimalStatus::ok || !same(got.value, c.want))
            return hex(x) + ": " + c.text.substr(0, 40) + "... reads as " + hex(got.value) +
                   ", not " + hex(c.want);
        if (!same(mpfr_decimal::read(c.text), c.want))
            return hex(x) + ": MPFR reads " + c.text.substr(0, 40) + "... otherwise";
    }
    return {};
}

TEST(DecimalReader, ShortestDecimalsReadBackToTheirBits) {
    on_random_values(random_count() / 10, 1000, check_read_back);
    for (Float80 x : {Float80{1, 0}, Float80{integer_bit, 1}, Float80{~std::uint64_t{0}, 0x7FFE},
                      Float80{integer_bit - 1, 0}, Float80{1, 0x8000}})
        EXPECT_EQ(check_read_back(x), "");
}

TEST(DecimalReader, HalfWayPointsAgainstMpfr) {
    on_random_values(random_count() / 100, 2000, check_half_way);
    mpfr80::use_format_range();
    // The ends: the smallest subnormal and zero, subnormal and normal, and the
    // largest value and the overflow (the tie goes to the even 2^16384).
    for (Float80 x : {Float80{0, 0}, Float80{1, 0}, Float80{integer_bit - 1, 0},
                      Float80{~std::uint64_t{0}, 0x7FFE}, Float80{integer_bit, 0x3FFF}})
        EXPECT_EQ(check_half_way(x), "");
}

}  // namespace
