// The test function, the sample table, the normal equations and the fit, on
// the built-in data.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/fit.hpp"
#include "core/normal_equations.hpp"
#include "core/solver.hpp"
#include "core/test_function.hpp"
#include "number/ext_bits.hpp"
#include "support/ext_values.hpp"
#include "support/fixtures.hpp"
#include "support/literal_pipeline.hpp"

namespace {

bool same_bits(ExtReal a, ExtReal b) {
    const Float80 x = ext_bits(a), y = ext_bits(b);
    return x.significand == y.significand && x.sign_exponent == y.sign_exponent;
}

TEST(Power, ExactCases) {
    for (ExtReal x : {ratio(1, 2), ExtReal(1), ratio(13, 10), ExtReal(4), ExtReal(1e300)})
        EXPECT_EQ(power(x, 0), 1) << static_cast<double>(x);
    for (ExtReal y : {ExtReal(-3), ExtReal(0), ratio(1, 2), ExtReal(15), ExtReal(10000000000)})
        EXPECT_EQ(power(1, y), 1) << static_cast<double>(y);
    EXPECT_NEAR(static_cast<double>(power(2, 10)), 1024.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(power(4, ratio(1, 2))), 2.0, 1e-15);
}

TEST(TestFunction, KnownValues) {
    EXPECT_NEAR(static_cast<double>(builtin_function(1)), 0.9990005, 1e-7);
    EXPECT_NEAR(static_cast<double>(builtin_function(4)), 0.2514301, 1e-7);
    // Each coefficient has its own place in the family.
    EXPECT_NEAR(static_cast<double>(test_function(2, 1, 0, 1, 0, 0, 0)), 3.0, 1e-15);  // 1 + 2^1
    EXPECT_NEAR(static_cast<double>(test_function(2, 0, 1, 0, 0, 0, 0)), 4.0, 1e-15);  // 2^(1*2)
    EXPECT_NEAR(static_cast<double>(test_function(2, 0, 0, 0, 1, 0, 0)), std::exp(4.0), 1e-12);
    EXPECT_NEAR(static_cast<double>(test_function(2, 0, 0, 0, 0, 1, 1)), std::exp(3.0), 1e-12);
}

TEST(Extremes, TiesKeepTheValue) {
    SampleTable v{};
    v.fill(1);
    v[3] = 5;
    v[7] = 5;
    v[9] = -2;
    EXPECT_EQ(max_of(v), 5);
    EXPECT_EQ(min_of(v), -2);
    v.fill(-ExtReal(0));
    v[4] = 0;  // equal to -0: the earlier index wins
    EXPECT_TRUE(ext_signbit(max_of(v)));
}

// -0 and +0 compare equal, so the zero returned shows which index won: the
// earlier one, for the minimum as for the maximum.
TEST(Extremes, AmongEqualsTheEarlierIndexWins) {
    struct Case {
        int first, second;  // where -0 and +0 go, in this order
        bool minus;         // the zero expected back
    } cases[] = {{2, 5, true}, {5, 2, false}, {0, 10, true}, {10, 0, false}};
    for (const Case& c : cases) {
        SampleTable low{}, high{};
        low.fill(1);
        high.fill(-1);
        low[c.first] = high[c.first] = -ExtReal(0);
        low[c.second] = high[c.second] = 0;
        EXPECT_EQ(ext_signbit(min_of(low)), c.minus)
            << "-0 at " << c.first << ", +0 at " << c.second;
        EXPECT_EQ(ext_signbit(max_of(high)), c.minus)
            << "-0 at " << c.first << ", +0 at " << c.second;
    }
}

// ln 1 is +0, not -0.
TEST(Logarithm, OfOneIsPlusZero) {
    const Float80 r = ext_bits(ext_ln(1));
    EXPECT_EQ(r.significand, 0u);
    EXPECT_EQ(r.sign_exponent, 0u);
}

TEST(SampleTable, DecreasesStrictlyFromF1ToF4) {
    auto w = tabulated_workspace();
    for (int i = 1; i <= grid_last; ++i)
        EXPECT_LT(w->samples[i], w->samples[i - 1]) << "sample " << i;
    EXPECT_EQ(w->y_max, w->samples[0]);
    EXPECT_EQ(w->y_min, w->samples[10]);
    EXPECT_EQ(grid_x(10, w->step, w->left_end), 4);
}

TEST(NormalEquations, SymmetricWithExactCorner) {
    auto w = tabulated_workspace();
    build_normal_equations(*w);
    EXPECT_EQ(w->normal_matrix[1][1], 11);
    ExtReal sum = 0;
    for (int k = 0; k <= grid_last; ++k) sum = w->samples[k] + sum;
    EXPECT_TRUE(same_bits(w->rhs[1], sum));
    for (int r = 1; r <= 16; ++r)
        for (int c = 1; c <= 16; ++c)
            EXPECT_TRUE(same_bits(w->normal_matrix[r][c], w->normal_matrix[c][r])) << r << "," << c;
    // The matrix depends only on r + j.
    EXPECT_TRUE(same_bits(w->normal_matrix[3][5], w->normal_matrix[4][4]));
    EXPECT_NEAR(static_cast<double>(w->normal_matrix[16][16]), 1.3e18, 0.1e18);
    EXPECT_EQ(w->normal_row, 15);
    EXPECT_EQ(w->normal_matrix[17][1], 0);  // nothing outside the 16 x 16 block
}

TEST(Solver, BuiltInDataKeepsEveryRow) {
    auto w = tabulated_workspace();
    build_normal_equations(*w);
    solve_system(*w);
    EXPECT_EQ(w->degree, 15);
    EXPECT_EQ(w->column_count, 16);
    EXPECT_EQ(w->zero_run, 0);
    EXPECT_EQ(w->pivot_step, 17);
    for (int r = 1; r <= 16; ++r)
        for (int c = 1; c <= 16; ++c)
            EXPECT_EQ(w->normal_matrix[r][c], r == c ? 1 : 0) << r << "," << c;
    // The fit matches the samples far below the printed precision.
    EXPECT_LT(dispersion(*w), ratio(1, 1000000000000));
    EXPECT_GT(dispersion(*w), 0);
}

TEST(Fit, PolyValueUsesOnlyTheCoefficientsInForce) {
    Workspace w{};
    w.degree = 2;
    w.rhs[1] = 1;
    w.rhs[2] = 2;
    w.rhs[3] = 3;
    w.rhs[4] = 1000;                 // beyond the degree: ignored
    EXPECT_EQ(poly_value(w, 1), 6);  // every power of 1 is 1
    EXPECT_NEAR(static_cast<double>(poly_value(w, 2)), 17.0, 1e-15);
}

TEST(Fit, DispersionDividesByEleven) {
    Workspace w{};
    w.degree = 0;
    w.step = (w.right_end - w.left_end) / 10;
    w.rhs[1] = 1;  // the constant polynomial 1
    w.samples.fill(1);
    w.samples[4] = 12;  // one residual of 11
    EXPECT_EQ(dispersion(w), 11);
}

// The core forms each logarithm and power once and reuses it; the literal
// pipeline forms every one afresh. Every value must agree bit for bit.
struct ProgramMath {
    static ExtReal ln(ExtReal x) { return ext_ln(x); }
    static ExtReal exp(ExtReal x) { return ext_exp(x); }
};
using Literal = LiteralPipeline<ProgramMath>;

TEST(Reuse, SameBitsAsEveryPowerFormedOnItsOwn) {
    auto reused = tabulated_workspace();
    auto literal = std::make_unique<Workspace>();
    literal->degree = 15;
    literal->column_count = 16;
    Literal::tabulate(*literal);
    for (int i = 0; i <= grid_last; ++i)
        ASSERT_TRUE(same_bits(reused->samples[i], literal->samples[i])) << "sample " << i;

    build_normal_equations(*reused);
    Literal::build_normal_equations(*literal);
    EXPECT_EQ(reused->normal_row, literal->normal_row);
    for (int r = 1; r <= 16; ++r) {
        for (int c = 1; c <= 16; ++c)
            EXPECT_TRUE(same_bits(reused->normal_matrix[r][c], literal->normal_matrix[r][c]))
                << "entry " << r << "," << c;
        EXPECT_TRUE(same_bits(reused->rhs[r], literal->rhs[r])) << "rhs " << r;
    }

    solve_system(*reused);
    solve_system(*literal);
    for (int r = 1; r <= 16; ++r)
        EXPECT_TRUE(same_bits(reused->rhs[r], literal->rhs[r])) << "coefficient " << r - 1;

    // The curve's abscissae and the grid points, as the plot and the
    // residual table reach them.
    const ExtReal curve_step = (reused->right_end - reused->left_end) / 1000;
    int points = 0;
    for (ExtReal x = reused->left_end; x <= reused->right_end; x = x + curve_step, ++points)
        EXPECT_TRUE(same_bits(poly_value(*reused, x), Literal::poly_value(*literal, x)))
            << "curve point " << points;
    EXPECT_EQ(points, 1000);
    for (int i = 0; i <= grid_last; ++i) {
        const ExtReal x = grid_x(i, reused->step, reused->left_end);
        EXPECT_TRUE(same_bits(poly_value(*reused, x), Literal::poly_value(*literal, x)))
            << "grid point " << i;
    }
    EXPECT_TRUE(same_bits(dispersion(*reused), Literal::dispersion(*literal)));
}

TEST(Reuse, PowerOfLnIsPower) {
    for (ExtReal x : {ratio(1, 2), ExtReal(1), ratio(13, 10), ExtReal(4)})
        for (int e : {0, 1, 2, 15, 30, -3})
            EXPECT_TRUE(same_bits(power_of_ln(ext_ln(x), e), Literal::power(x, e)))
                << static_cast<double>(x) << "^" << e;
}

}  // namespace
