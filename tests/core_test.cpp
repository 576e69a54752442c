// The test function, the sample table, the normal equations and the fit, on
// the built-in data.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/fit.hpp"
#include "core/normal_equations.hpp"
#include "core/solver.hpp"
#include "core/test_function.hpp"
#include "platform/ext_bits.hpp"
#include "support/ext_values.hpp"
#include "support/fixtures.hpp"

namespace {

// Checks the numerical core in the order data passes through it: power and the sample function,
// the tabulated samples, the normal equations, then the solved fit and its dispersion. Tests on
// the built-in data start from a fresh tabulated_workspace, because build_normal_equations needs
// the samples and solve_system then overwrites the matrix in place. Where == is too weak,
// same_bits compares encodings, which tells -0 from +0.
bool same_bits(ExtReal a, ExtReal b) {
    const Float80 x = ext_bits(a), y = ext_bits(b);
    return x.significand == y.significand && x.sign_exponent == y.sign_exponent;
}

TEST(Power, ExactCases) {
    for (ExtReal x : {ratio(1, 2), ExtReal(1), ratio(13, 10), ExtReal(4), ExtReal(1e300)})
        EXPECT_EQ(power(x, 0), 1) << static_cast<double>(x);
    // An exponent of ten billion would magnify even a tiny error in the logarithm of 1 into a
    // visible one.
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
    // With the first three coefficients zero the power is 2^0 = 1, which leaves exp(1 * 2^2).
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
    // The sign bit is set for the -0 at index 0 and clear for the +0 at index 4; == could not tell
    // them apart.
    EXPECT_TRUE(ext_signbit(max_of(v)));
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
    // Each addition rounds, so the samples must be added in the builder's order for the bits to
    // agree.
    for (int k = 0; k <= grid_last; ++k) sum = w->samples[k] + sum;
    EXPECT_TRUE(same_bits(w->rhs[1], sum));
    for (int r = 1; r <= 16; ++r)
        for (int c = 1; c <= 16; ++c)
            EXPECT_TRUE(same_bits(w->normal_matrix[r][c], w->normal_matrix[c][r])) << r << "," << c;
    // The matrix depends only on r + j.
    EXPECT_TRUE(same_bits(w->normal_matrix[3][5], w->normal_matrix[4][4]));
    // The largest term is 4^30, about 1.15e18; the ten smaller powers bring the sum to about
    // 1.27e18.
    EXPECT_NEAR(static_cast<double>(w->normal_matrix[16][16]), 1.3e18, 0.1e18);
    EXPECT_EQ(w->normal_row, 15);
    EXPECT_EQ(w->normal_matrix[17][1], 0);  // nothing outside the 16 x 16 block
}

TEST(Solver, BuiltInDataKeepsEveryRow) {
    auto w = tabulated_workspace();
    build_normal_equations(*w);
    solve_system(*w);
    // Eleven points cannot determine sixteen coefficients, but rounding keeps the dependent rows
    // from cancelling to exact zeros, so no row is removed here.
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
    // 1 + 2*2 + 3*4 = 17.
    EXPECT_NEAR(static_cast<double>(poly_value(w, 2)), 17.0, 1e-15);
}

TEST(Fit, DispersionDividesByEleven) {
    Workspace w{};
    w.degree = 0;
    w.step = (w.right_end - w.left_end) / 10;
    w.rhs[1] = 1;  // the constant polynomial 1
    w.samples.fill(1);
    w.samples[4] = 12;  // one residual of 11
    // The squared residual is 11 * 11 = 121, and 121 / 11 = 11; dividing by 10 would give 12.1.
    EXPECT_EQ(dispersion(w), 11);
}

}  // namespace
