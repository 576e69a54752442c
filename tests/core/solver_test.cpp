// The elimination on hand-made systems (the built-in data in exact rational
// arithmetic is in solver_exact_test.cpp).
#include "core/solver.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/test_function.hpp"
#include "support/ext_values.hpp"

namespace {

using Rows = std::vector<std::vector<ExtReal>>;  // coefficients, then the right side

std::unique_ptr<Workspace> system_of(const Rows& rows, int columns) {
    auto w = std::make_unique<Workspace>();
    w->degree = static_cast<std::uint8_t>(rows.size() - 1);
    w->column_count = static_cast<std::uint8_t>(columns);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < columns; ++c) w->normal_matrix[r + 1][c + 1] = rows[r][c];
        w->rhs[r + 1] = rows[r][columns];
    }
    return w;
}

void expect_rows(const Workspace& w, const Rows& rows, const char* name) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < w.column_count; ++c)
            EXPECT_EQ(w.normal_matrix[r + 1][c + 1], rows[r][c])
                << name << ": row " << r + 1 << " column " << c + 1;
        EXPECT_EQ(w.rhs[r + 1], rows[r][w.column_count]) << name << ": right side of row " << r + 1;
    }
}

TEST(Solver, RegularSystemBecomesTheIdentity) {
    // [2 1 0; 1 3 1; 0 1 2] x = [4 10 8] has x = (1, 2, 3).
    auto w = system_of({{2, 1, 0, 4}, {1, 3, 1, 10}, {0, 1, 2, 8}}, 3);
    solve_system(*w);
    EXPECT_EQ(w->degree, 2);
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 3; ++c)
            EXPECT_EQ(w->normal_matrix[r][c], r == c ? 1 : 0) << r << "," << c;
        EXPECT_NEAR(static_cast<double>(w->rhs[r]), r, 1e-17) << "unknown " << r;
    }
}

TEST(Solver, ZeroRowsLeaveAndTheLastActiveRowTakesTheirPlace) {
    // Rows 2 and 4 are zero. Removing row 2 brings zero row 4 into its place,
    // which the next scan removes too, bringing row 3 up.
    auto w = system_of({{1, 1, 0, 2}, {0, 0, 0, 0}, {0, 1, 1, 3}, {0, 0, 0, 0}}, 3);
    solve_system(*w);
    EXPECT_EQ(w->degree, 1);
    expect_rows(*w, {{1, 0, -1, -1}, {0, 1, 1, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}}, "after removal");
}

TEST(Solver, ZeroRowOfTheLastStepLeavesAtTheFinalCleanUp) {
    // The scan removes row 1 at step 1; the elimination of the last step then
    // makes row 3, the last active row, zero, and the step test ends the loop
    // before any scan sees it: only the clean-up after the diagonal scaling
    // removes it. The result was worked out by hand in exact fractions.
    auto w = system_of({{0, 0, 0, 1, 0}, {0, 0, 0, 2, 0}, {0, 0, 0, 1, 0}, {0, 1, 0, 0, 0}}, 4);
    solve_system(*w);
    EXPECT_EQ(w->degree, 1);
    expect_rows(*w, {{0, 0, 0, 1, 0}, {0, 1, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
                "removed at the end");
}

TEST(Solver, TheLastActiveRowNeverLeaves) {
    // An all-zero system keeps one active row instead of letting the degree
    // wrap around to 255 and the loops run past the storage.
    auto w = system_of({{0, 0, 0}, {0, 0, 0}}, 2);
    solve_system(*w);
    EXPECT_EQ(w->degree, 0);
    expect_rows(*w, {{0, 0, 0}, {0, 0, 0}}, "all zero");
}

TEST(Solver, PivotRowZeroToTheEndLeavesAnInconsistentRowAlone) {
    // In step 2 the pivot row is zero from the diagonal to column 16, so the
    // pivot column is 17, which is zero everywhere: nothing changes. The row's
    // right side is not zero, so it is neither removed nor reported.
    std::vector<ExtReal> first(17, 0), second(17, 0);
    first[0] = 4;
    first[16] = 2;
    second[16] = 5;
    auto w = system_of({first, second}, 16);
    solve_system(*w);
    EXPECT_EQ(w->degree, 1);
    EXPECT_EQ(w->zero_run, 15);
    first[0] = 1;
    first[16] = ratio(1, 2);
    expect_rows(*w, {first, second}, "inconsistent");
}

TEST(Solver, RowOfThePivotColumnIsWhatIsSubtracted) {
    // At step 2 column 2 is zero from row 2 down and row 2's first non-zero
    // entry is in column 3: row 3, not row 2, is subtracted from the others.
    auto w = system_of({{1, 0, 0, 1}, {0, 0, 1, 2}, {0, 0, 2, 6}}, 3);
    solve_system(*w);
    EXPECT_EQ(w->degree, 2);
    expect_rows(*w, {{1, 0, 0, 1}, {0, 0, 0, -1}, {0, 0, 1, 3}}, "row c subtracted");
}

// A swap moves values: every encoding comes back bit for bit, including those
// an arithmetic copy would change (a signalling NaN, a payload, a negative
// zero, an unnormal, a pseudo-denormal).
TEST(Solver, RowSwapKeepsEveryBit) {
    const Float80 cells[] = {
        {0x8000000000000001, 0x7FFF},  // signalling NaN
        {0xC000000000ABCDEF, 0xFFFF},  // quiet NaN with a payload, negative
        {0, 0x8000},                   // negative zero
        {0x0000000000000001, 0x0001},  // unnormal: no explicit integer bit
        {0x8000000000000000, 0x0000},  // pseudo-denormal
        {0x0000000000000001, 0x0000},  // smallest denormal
        {0x8000000000000000, 0x7FFF},  // infinity
    };
    constexpr int n = sizeof cells / sizeof cells[0];
    auto w = std::make_unique<Workspace>();
    w->column_count = n - 1;
    w->degree = 1;
    for (int c = 1; c < n; ++c) {
        w->normal_matrix[1][c] = ext_from_bits(cells[c - 1]);
        w->normal_matrix[2][c] = ext_from_bits(cells[n - c]);
    }
    w->rhs[1] = ext_from_bits(cells[n - 1]);
    w->rhs[2] = ext_from_bits(cells[0]);
    solver_detail::swap_rows(*w, 1, 2);
    auto expect_bits = [](ExtReal x, Float80 b, const char* where, int c) {
        EXPECT_EQ(hex(ext_bits(x)), hex(b)) << where << " column " << c;
    };
    for (int c = 1; c < n; ++c) {
        expect_bits(w->normal_matrix[1][c], cells[n - c], "row 1", c);
        expect_bits(w->normal_matrix[2][c], cells[c - 1], "row 2", c);
    }
    expect_bits(w->rhs[1], cells[0], "right side of row 1", 0);
    expect_bits(w->rhs[2], cells[n - 1], "right side of row 2", 0);
}

TEST(Solver, SelectPivotShiftsTheQualifyingRowsCyclically) {
    auto w = system_of({{1, 1}, {2, 2}, {0, 3}, {4, 4}, {5, 5}}, 1);
    w->pivot_step = 1;
    solver_detail::select_pivot(*w);
    // Rows with a non-zero entry: 1, 2, 4, 5. The last becomes the pivot row;
    // the others move on to the next qualifying position; row 3 stays.
    expect_rows(*w, {{5, 5}, {1, 1}, {0, 3}, {2, 2}, {4, 4}}, "cyclic shift");
}

TEST(Solver, NoRowBelowQualifiesLeavesAZeroPivot) {
    auto w = system_of({{0, 1, 1}, {0, 2, 2}}, 2);
    w->pivot_step = 1;
    solver_detail::select_pivot(*w);
    expect_rows(*w, {{0, 1, 1}, {0, 2, 2}}, "nothing to select");
}

}  // namespace
