// The elimination on the built-in data in exact rational arithmetic, where
// the singular system loses its dependent rows.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <memory>

#include "core/solver.hpp"
#include "core/test_function.hpp"
#include "number/ext_bits.hpp"
#include "support/exact_rational.hpp"

namespace {

// Builds the sixteen normal equations of a degree-15 fit to eleven samples as GMP rationals and
// runs solve_system on them. RationalSystem supplies the fields the solver works on, with the
// starting degree and column count preset. Since nothing rounds, dependent rows cancel to exact
// zeros and can be removed.
struct RationalSystem {
    Matrix<mpq_class> normal_matrix;
    Vector<mpq_class> rhs;
    std::uint8_t degree = 15;
    std::uint8_t column_count = 16;
    std::uint8_t pivot_step = 0;
    std::uint8_t zero_run = 0;
};

mpq_class power_of(const mpq_class& x, int n) {
    mpq_class p = 1;
    for (int i = 0; i < n; ++i) p *= x;
    return p;
}

TEST(Solver, ExactArithmeticRemovesTheFiveDependentRows) {
    const ExtReal step = (ExtReal(4) - 1) / 10;
    mpq_class x[11], y[11];
    for (int k = 0; k <= grid_last; ++k) {
        x[k] = exact(grid_x(k, step, 1));
        y[k] = exact(builtin_function(grid_x(k, step, 1)));
    }
    auto s = std::make_unique<RationalSystem>();
    for (int r = 0; r <= 15; ++r) {
        for (int j = 0; j <= 15; ++j) {
            mpq_class sum = 0;
            for (int k = 0; k <= grid_last; ++k) sum = power_of(x[k], r + j) + sum;
            s->normal_matrix[r + 1][j + 1] = sum;
        }
        mpq_class sum = 0;
        for (int k = 0; k <= grid_last; ++k) sum = power_of(x[k], r) * y[k] + sum;
        s->rhs[r + 1] = sum;
    }

    solve_system(*s);

    // Eleven distinct abscissae give the 16 x 16 matrix rank 11, so 16 - 11 = 5 rows go and the
    // degree falls from 15 to 10.
    EXPECT_EQ(s->degree, 10);
    EXPECT_EQ(s->pivot_step, 12);  // the removals happened at step 12
    for (int r = 12; r <= 16; ++r) EXPECT_TRUE(solver_detail::is_zero_row(*s, r)) << "row " << r;
    // The degree-10 polynomial through 11 points interpolates them exactly.
    for (int k = 0; k <= grid_last; ++k) {
        // The unknowns of columns 12 to 16 are free; taking them as zero leaves rhs[1] to rhs[11]
        // as the coefficients.
        mpq_class p = 0;
        for (int i = 0; i <= 10; ++i) p += s->rhs[i + 1] * power_of(x[k], i);
        EXPECT_TRUE(p == y[k]) << "grid point " << k;
    }
}

}  // namespace
