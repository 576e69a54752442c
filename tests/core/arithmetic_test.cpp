// The fit in exact rationals and in binary64 against references of their own:
// the exact one against the known facts of the singular built-in system and
// the interpolating polynomial found by divided differences (GMP); the binary64
// one against the same steps written again here in MPFR at 53 bits.
#include "core/arithmetic.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/test_function.hpp"
#include "number/ext_bits.hpp"
#include "support/arithmetic_reference.hpp"
#include "support/fixtures.hpp"

namespace {

using namespace arithmetic_reference;

// The record of the program's elimination against the reference's.
template <class Real>
void expect_same_record(const EliminationRecord& got, const Elimination<Real>& want,
                        const char* name) {
    ASSERT_EQ(got.steps.size(), want.steps.size()) << name;
    for (std::size_t p = 0; p < want.steps.size(); ++p) {
        EXPECT_EQ(got.steps[p].step, static_cast<int>(p + 1)) << name;
        EXPECT_EQ(got.steps[p].exchanges, want.steps[p].exchanges) << name << ", step " << p + 1;
        EXPECT_EQ(got.steps[p].brought_row, want.steps[p].brought_row)
            << name << ", step " << p + 1;
        EXPECT_EQ(got.steps[p].column, want.steps[p].column) << name << ", step " << p + 1;
    }
    ASSERT_EQ(got.removals.size(), want.removals.size()) << name;
    for (std::size_t i = 0; i < want.removals.size(); ++i) {
        EXPECT_EQ(got.removals[i].step, want.removals[i].first) << name << ", removal " << i;
        EXPECT_EQ(got.removals[i].row, want.removals[i].second) << name << ", removal " << i;
    }
    EXPECT_EQ(got.inconsistent, want.inconsistent) << name;
    EXPECT_EQ(got.final_degree, want.degree) << name;
}

TEST(ExactArithmetic, TheSingularSystemLosesItsFiveDependentRowsAtStep12) {
    const auto w = tabulated_workspace();
    const ArithmeticFit fit = fit_in(Arithmetic::exact, *w);
    expect_same_record(fit.record, exact_elimination(*w), "exact, built-in");

    EXPECT_EQ(fit.degree, 10);
    EXPECT_EQ(fit.record.final_degree, 10);
    ASSERT_EQ(fit.record.removals.size(), 5u);
    for (const auto& r : fit.record.removals) {
        EXPECT_EQ(r.step, 12);
        EXPECT_EQ(r.row, 12);  // each removal brings the next dependent row there
    }
    EXPECT_EQ(fit.record.steps.size(), 11u);
    EXPECT_TRUE(fit.record.inconsistent.empty());
    EXPECT_EQ(ext_bits(fit.dispersion).significand, 0u) << "dispersion exactly 0";
    EXPECT_EQ(fit.dispersion, 0);
    EXPECT_EQ(fit.deviation, 0);
    for (int k = 0; k <= grid_last; ++k) EXPECT_EQ(fit.squared_residual[k], 0) << "point " << k;

    // The degree-10 polynomial through the 11 samples, found another way.
    std::vector<mpq_class> x, y;
    for (int k = 0; k <= grid_last; ++k) {
        x.push_back(exact(point_x(*w, k)));
        y.push_back(exact(w->samples[k]));
    }
    const std::vector<mpq_class> c = interpolating(x, y);
    for (int k = 0; k <= grid_last; ++k) {
        mpq_class p = 0, xi = 1;
        for (int i = 0; i <= 10; ++i, xi *= x[k]) p += c[i] * xi;
        ASSERT_TRUE(p == y[k]) << "the reference misses sample " << k;
    }
    for (int i = 0; i <= 10; ++i) {
        EXPECT_TRUE(same_bits(fit.coefficient[i], nearest_by_mpfr(c[i]))) << "a" << i;
        EXPECT_EQ(fit.exact_text[i], decimal_by_mpfr(c[i])) << "a" << i;
    }
    // The curve: the exact polynomial at a point between samples, rounded once.
    const ExtReal between = ExtReal(23) / 10;
    mpq_class p = 0, xi = 1;
    for (int i = 0; i <= 10; ++i, xi *= exact(between)) p += c[i] * xi;
    EXPECT_TRUE(same_bits(fit.value(between), nearest_by_mpfr(p)));
    // At a sample the exact polynomial gives the sample itself.
    for (int k = 0; k <= grid_last; ++k)
        EXPECT_TRUE(same_bits(fit.value(point_x(*w, k)), w->samples[k])) << "point " << k;
}

TEST(Binary64Arithmetic, SameAsTheStepsInMpfrAt53Bits) {
    struct Case {
        const char* name;
        int degree, last_point;
    };
    const Case cases[] = {{"built-in degree 15, 11 points", 15, 10},
                          {"degree 3, 11 points", 3, 10},
                          {"degree 10, 11 points", 10, 10},
                          {"degree 6, 30 points", 6, 29}};
    for (const Case& t : cases) {
        auto w = tabulated_workspace();
        w->chosen_degree = static_cast<std::uint8_t>(t.degree);
        w->last_point = t.last_point;
        tabulate_samples(*w);
        const ArithmeticFit fit = fit_in(Arithmetic::binary64, *w);

        const int n = t.last_point;
        const Elimination<R53> r = binary64_elimination(*w);

        ASSERT_EQ(fit.degree, r.degree) << t.name;
        expect_same_record(fit.record, r, t.name);
        for (int i = 0; i <= r.degree; ++i)
            EXPECT_TRUE(same_bits(fit.coefficient[i], ExtReal(r.b[i + 1].value())))
                << t.name << ", a" << i << ": " << static_cast<double>(fit.coefficient[i])
                << " and " << r.b[i + 1].value();
        R53 sum;
        for (int k = 0; k <= n; ++k) {
            R53 p;
            for (int i = 0; i <= r.degree; ++i)
                p = R53(power_64(point_x(*w, k), i)) * r.b[i + 1] + p;
            const R53 q = p - R53(static_cast<double>(w->samples[k]));
            EXPECT_TRUE(same_bits(fit.squared_residual[k], ExtReal((q * q).value())))
                << t.name << ", point " << k;
            sum = q * q + sum;
        }
        const R53 d = sum / R53(static_cast<double>(n + 1));
        EXPECT_TRUE(same_bits(fit.dispersion, ExtReal(d.value()))) << t.name;
    }
}

// Two points and degree 5: exact arithmetic removes four rows at step 3,
// binary64 keeps a row with zero coefficients and a non-zero right side.
TEST(Record, TwoPointsOfDegree5InExactAndBinary64) {
    auto w = tabulated_workspace();
    w->own_data = true;
    w->last_point = 1;
    w->data_x[0] = 3, w->samples[0] = 0.5;
    w->data_x[1] = 1, w->samples[1] = -1;
    w->chosen_degree = 5;
    tabulate_samples(*w);
    const ArithmeticFit exact_fit = fit_in(Arithmetic::exact, *w);
    expect_same_record(exact_fit.record, exact_elimination(*w), "exact");
    EXPECT_EQ(exact_fit.degree, 1);
    ASSERT_EQ(exact_fit.record.removals.size(), 4u);
    EXPECT_EQ(exact_fit.record.removals[0].step, 3);
    const ArithmeticFit double_fit = fit_in(Arithmetic::binary64, *w);
    expect_same_record(double_fit.record, binary64_elimination(*w), "binary64");
    EXPECT_EQ(double_fit.record.inconsistent, std::vector<int>{3});
}

// The recorded steps of a full-rank run: no removal, every step pivots.
TEST(Record, ADegree3RunPivotsWithoutRemovingRows) {
    auto w = tabulated_workspace();
    w->chosen_degree = 3;
    for (Arithmetic a : {Arithmetic::exact, Arithmetic::extended, Arithmetic::binary64}) {
        const ArithmeticFit fit = fit_in(a, *w);
        const EliminationRecord& r = fit.record;
        EXPECT_EQ(r.unknowns, 4);
        EXPECT_TRUE(r.removals.empty());
        ASSERT_EQ(r.steps.size(), 4u);
        for (int p = 1; p <= 4; ++p) {
            const auto& s = r.steps[static_cast<std::size_t>(p - 1)];
            EXPECT_EQ(s.step, p);
            // Every entry is a positive power sum at step 1, so every row
            // below is exchanged in turn.
            if (p == 1) {
                EXPECT_EQ(s.exchanges, 3);
            }
            EXPECT_EQ(s.column, p);
            // The working row is scaled and every other scaled row loses it.
            EXPECT_EQ(s.subtracted_from.size() + 1, s.scaled.size());
        }
        EXPECT_EQ(r.final_degree, 3);
        EXPECT_EQ(fit.degree, 3);
    }
}

}  // namespace
