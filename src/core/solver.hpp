// Gauss-Jordan elimination of the normal equations, in place, coping with a
// singular system: at every step all rows are scaled to 1 in the pivot column
// and one row is subtracted from every other row that is non-zero there; rows
// that become exactly zero (coefficients and right side) leave the active
// range 1..degree+1. Afterwards rhs[k] is the coefficient of x^(k-1) for
// k = 1..degree+1. Every test is an exact comparison with zero.
//
// Written over any record with the workspace's system fields, so that the
// same steps can be run in exact rational arithmetic and in binary64; and over
// a record of what it does (solve_system_recorded), which the program's own
// instance does without: NoRecord's calls are empty and compile to nothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/workspace.hpp"

// What the elimination tells a record, row numbers as they stand at that
// moment: each step's start, each exchange of the pivot selection, the column
// it works in (column_count + 1 when the pivot row has no non-zero entry), each
// row scaled and each row the working row is subtracted from, each row found
// exactly zero and removed (at step pivot_step; step 0 for the final pass
// after the last step), each row divided by its diagonal entry at the end, and each
// active row left with zero coefficients and a non-zero right side.
struct NoRecord {
    static constexpr bool active = false;
    void step(int) {}
    void exchange(int, int) {}
    void column(int, int) {}
    void scale(int) {}
    void subtract(int, int) {}
    void remove(int, int) {}
    void normalise(int) {}
    void inconsistent_row(int) {}
    void finish(int) {}
};

// The system's fields alone, in any number type: what solve_system needs
// of a record.
template <class Real>
struct LinearSystem {
    Matrix<Real> normal_matrix;
    Vector<Real> rhs;
    std::uint8_t degree = 0;        // rows 1..degree+1 are active
    std::uint8_t column_count = 0;  // unknowns touched by every row operation
    std::uint8_t pivot_step = 0;
    std::uint8_t zero_run = 0;
};

namespace solver_detail {

// Exchanges n values at x and y. A swap moves values and computes nothing, so
// it cannot change a rounding; as bytes it keeps every bit of the cells, and
// for the x87's long double it avoids a load and a store through the unit's
// register stack for every cell (the elimination's swaps took a fifth of its
// time that way; those 80-bit loads and stores are exact too, signalling NaNs
// included, so the output is the same either way).
template <class Real>
void swap_cells(Real* x, Real* y, int n) {
    if constexpr (std::is_trivially_copyable_v<Real>) {
        unsigned char t[sizeof(Real) * system_capacity];
        const std::size_t bytes = sizeof(Real) * static_cast<std::size_t>(n);
        std::memcpy(t, x, bytes);
        std::memcpy(x, y, bytes);
        std::memcpy(y, t, bytes);
    } else {
        std::swap_ranges(x, x + n, y);  // exact rationals in the tests
    }
}

template <class System>
void swap_rows(System& w, int a, int b) {
    swap_cells(&w.normal_matrix[a][1], &w.normal_matrix[b][1], w.column_count);
    swap_cells(&w.rhs[a], &w.rhs[b], 1);
}

// The divisor is a copy taken before the row changes, so the pivot entry ends
// exactly 1.
template <class System, class Real>
void divide_row(System& w, int k, Real d) {
    for (int c = 1; c <= w.column_count; ++c) w.normal_matrix[k][c] = w.normal_matrix[k][c] / d;
    w.rhs[k] = w.rhs[k] / d;
}

template <class System>
void subtract_row(System& w, int a, int b) {
    for (int c = 1; c <= w.column_count; ++c)
        w.normal_matrix[a][c] = w.normal_matrix[a][c] - w.normal_matrix[b][c];
    w.rhs[a] = w.rhs[a] - w.rhs[b];
}

// Coefficients all zero, whatever the right side.
template <class System>
bool has_zero_coefficients(const System& w, int k) {
    for (int c = 1; c <= w.column_count; ++c)
        if (w.normal_matrix[k][c] != 0) return false;
    return true;
}

}  // namespace solver_detail

// Whether Real's sums are exact, so that a sum of magnitudes is zero exactly
// when every term is: then the zero test looks at each entry alone, which is
// the same answer without the sum (in exact rationals, half the time of the
// built-in fit).
template <class Real>
inline constexpr bool exact_sums = false;

namespace solver_detail {

template <class System>
bool is_zero_row(const System& w, int k) {
    using std::abs;
    using Real = std::decay_t<decltype(w.rhs[k])>;
    if constexpr (exact_sums<Real>) return has_zero_coefficients(w, k) && w.rhs[k] == 0;
    Real s = 0;
    for (int c = 1; c <= w.column_count; ++c) s = abs(w.normal_matrix[k][c]) + s;
    return s == 0 && w.rhs[k] == 0;
}

// A row may leave only while another stays active: an empty active range
// would make degree wrap around and the loops run past the storage.
template <class System>
bool removable(const System& w, int k) {
    return w.degree > 0 && is_zero_row(w, k);
}

// Moves row k behind the active range; the former last active row takes its place.
template <class System>
void remove_row(System& w, int k) {
    swap_rows(w, k, w.degree + 1);
    w.degree = static_cast<std::uint8_t>(w.degree - 1);
}

// Every row below the pivot row with a non-zero entry in the pivot column is
// exchanged with the row at the pivot position at that moment, which shifts
// the qualifying rows cyclically: the last of them becomes the pivot row.
template <class System, class Record>
void select_pivot(System& w, Record& record) {
    const int p = w.pivot_step;
    const int last = w.degree + 1;
    for (int i = p + 1; i <= last; ++i)
        if (w.normal_matrix[i][p] != 0) {
            swap_rows(w, p, i);
            record.exchange(p, i);
        }
}

template <class System>
void select_pivot(System& w) {
    NoRecord none;
    select_pivot(w, none);
}

}  // namespace solver_detail

template <class System, class Record>
void solve_system_recorded(System& w, Record& record) {
    using namespace solver_detail;
    w.pivot_step = 1;
    while (w.pivot_step <= w.degree + 1) {
        bool removed = false;
        const int last = w.degree + 1;
        for (int i = 1; i <= last && !removed; ++i) {
            if (removable(w, i)) {
                record.remove(w.pivot_step, i);
                remove_row(w, i);
                removed = true;  // scan again from row 1
            }
        }
        if (removed) continue;

        record.step(w.pivot_step);
        select_pivot(w, record);

        const int p = w.pivot_step;
        w.zero_run = 0;
        for (int j = p; j <= w.column_count; ++j) {
            if (w.normal_matrix[p][j] != 0) break;
            w.zero_run = static_cast<std::uint8_t>(w.zero_run + 1);
        }
        // First column from the diagonal rightwards where the pivot row is
        // non-zero; column_count + 1 when there is none (that column is zero).
        const int c = p + w.zero_run;
        record.column(p, c);

        for (int k = 1; k <= w.degree + 1; ++k)
            if (w.normal_matrix[k][c] != 0) {
                record.scale(k);
                divide_row(w, k, w.normal_matrix[k][c]);
            }
        // Row c, not necessarily the pivot row, is what gets subtracted.
        for (int k = 1; k <= w.degree + 1; ++k)
            if (k != c && w.normal_matrix[k][c] != 0) {
                record.subtract(k, c);
                subtract_row(w, k, c);
            }

        w.pivot_step = static_cast<std::uint8_t>(w.pivot_step + 1);
    }

    for (int i = 1; i <= w.degree + 1; ++i)
        if (w.normal_matrix[i][i] != 0) {
            record.normalise(i);
            divide_row(w, i, w.normal_matrix[i][i]);
        }

    // Unlike the scan above, the row a removal brings to position i is not
    // looked at again.
    for (int i = 1; i <= w.degree + 1; ++i)
        if (removable(w, i)) {
            record.remove(0, i);
            remove_row(w, i);
        }

    if constexpr (Record::active) {
        for (int i = 1; i <= w.degree + 1; ++i)
            if (has_zero_coefficients(w, i) && w.rhs[i] != 0) record.inconsistent_row(i);
        record.finish(w.degree);
    }
}

template <class System>
void solve_system(System& w) {
    NoRecord none;
    solve_system_recorded(w, none);
}

// The program's own instance, compiled once.
extern template void solve_system<Workspace>(Workspace&);
