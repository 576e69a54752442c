// The exact fit through Boost.Multiprecision, the page's, against the same
// fit through GMP, the program's: two independent big-number libraries under
// one algorithm, so any difference is a fault in one of them or in a back end.
// Every result bit for bit over a table of fits: the recorded steps, each
// coefficient rounded once and as 20 digits, the residuals, the dispersion and
// the deviation, and the curve at the plot's 1000 points.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/arithmetic_exact.hpp"
#include "core/test_function.hpp"
#include "number/ext_bits.hpp"
#include "support/fixtures.hpp"

namespace {

bool same_bits(ExtReal a, ExtReal b) {
    const Float80 x = ext_bits(a), y = ext_bits(b);
    return x.significand == y.significand && x.sign_exponent == y.sign_exponent;
}

void expect_same_record(const EliminationRecord& a, const EliminationRecord& b,
                        const std::string& name) {
    ASSERT_EQ(a.steps.size(), b.steps.size()) << name;
    for (std::size_t p = 0; p < a.steps.size(); ++p) {
        const auto& s = a.steps[p];
        const auto& t = b.steps[p];
        EXPECT_TRUE(s.step == t.step && s.exchanges == t.exchanges &&
                    s.brought_row == t.brought_row && s.column == t.column &&
                    s.scaled == t.scaled && s.subtracted_from == t.subtracted_from)
            << name << ", step " << p + 1;
    }
    ASSERT_EQ(a.removals.size(), b.removals.size()) << name;
    for (std::size_t i = 0; i < a.removals.size(); ++i)
        EXPECT_TRUE(a.removals[i].step == b.removals[i].step &&
                    a.removals[i].row == b.removals[i].row)
            << name << ", removal " << i;
    EXPECT_EQ(a.normalised, b.normalised) << name;
    EXPECT_EQ(a.inconsistent, b.inconsistent) << name;
    EXPECT_EQ(a.final_degree, b.final_degree) << name;
}

struct Case {
    const char* name;
    std::function<void(Workspace&)> set;  // the options, as the command line sets them
};

const Case cases[] = {
    {"the default run", [](Workspace&) {}},
    {"--degree 3", [](Workspace& w) { w.chosen_degree = 3; }},
    {"--degree 0", [](Workspace& w) { w.chosen_degree = 0; }},
    {"--points 21 --degree 10",
     [](Workspace& w) {
         w.last_point = 20;
         w.chosen_degree = 10;
     }},
    {"--interval 0.5,2 --degree 6",
     [](Workspace& w) {
         w.left_end = ExtReal(1) / 2;
         w.right_end = 2;
         w.chosen_degree = 6;
     }},
    {"--points 40 --interval 0.01,100",
     [](Workspace& w) {
         w.last_point = 39;
         w.left_end = ExtReal(1) / 100;
         w.right_end = 100;
     }},
    {"--function 1,0,-1,0,0,0 --degree 4",
     [](Workspace& w) {
         w.function = {1, 0, -1, 0, 0, 0};
         w.chosen_degree = 4;
     }},
    // Fewer distinct abscissae than unknowns, some negative: rows found
    // exactly zero and removed.
    {"--data with negative and repeated x, degree 5",
     [](Workspace& w) {
         w.own_data = true;
         w.last_point = 4;
         const ExtReal x[] = {ExtReal(-5) / 2, ExtReal(1) / 10, ExtReal(1) / 10, 3,
                              ExtReal(1) / 1000};
         const ExtReal y[] = {1, ExtReal(-3) / 10, ExtReal(7) / 10, 200000, 0};
         for (int k = 0; k <= 4; ++k) w.data_x[k] = x[k], w.samples[k] = y[k];
         w.chosen_degree = 5;
     }},
    {"--data of two points, degree 5",
     [](Workspace& w) {
         w.own_data = true;
         w.last_point = 1;
         w.data_x[0] = 3, w.samples[0] = 0.5;
         w.data_x[1] = 1, w.samples[1] = -1;
         w.chosen_degree = 5;
     }},
};

TEST(ExactBackEnds, BoostGivesGmpsFitBitForBit) {
    for (const Case& c : cases) {
        auto w = tabulated_workspace();
        c.set(*w);
        if (!w->own_data) tabulate_samples(*w);
        const ArithmeticFit gmp = fit_exact(*w);
        const ArithmeticFit boost = fit_exact_boost(*w);
        expect_same_record(gmp.record, boost.record, c.name);
        ASSERT_EQ(gmp.degree, boost.degree) << c.name;
        for (int i = 0; i <= gmp.degree; ++i) {
            EXPECT_TRUE(same_bits(gmp.coefficient[i], boost.coefficient[i]))
                << c.name << ", a" << i;
            EXPECT_EQ(gmp.exact_text[i], boost.exact_text[i]) << c.name << ", a" << i;
        }
        for (int k = 0; k <= w->last_point; ++k)
            EXPECT_TRUE(same_bits(gmp.squared_residual[k], boost.squared_residual[k]))
                << c.name << ", point " << k;
        EXPECT_TRUE(same_bits(gmp.dispersion, boost.dispersion)) << c.name;
        EXPECT_TRUE(same_bits(gmp.deviation, boost.deviation)) << c.name;
        // The curve as the plot steps through the interval, and beyond it.
        const ExtReal a = point_x(*w, 0), b = point_x(*w, w->last_point);
        int differing = 0;
        for (int i = -100; i <= 1100; ++i) {
            const ExtReal x = a + (b - a) * static_cast<ExtReal>(i) / 1000;
            if (!same_bits(gmp.value(x), boost.value(x))) ++differing;
        }
        EXPECT_EQ(differing, 0) << c.name << ": the curve differs at that many of 1201 points";
    }
}

}  // namespace
