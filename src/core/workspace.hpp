// The one program-wide record; ExtReal, the number type every stage computes
// in, comes from the number layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "number/ext_bits.hpp"
#include "number/ext_real.hpp"

// An array indexed from 1, as the linear algebra is written.
template <class T, std::size_t N>
struct OneBased {
    T cell[N];
    T& operator[](std::size_t i) { return cell[i - 1]; }
    const T& operator[](std::size_t i) const { return cell[i - 1]; }
};

inline constexpr std::size_t system_capacity = 70;      // rows and columns stored
inline constexpr int grid_last = 10;                    // the built-in grid's points are 0..10
inline constexpr int max_degree = system_capacity - 2;  // the solver may read column degree + 2

// The built-in test function's coefficients other than 0, each the nearest
// ExtReal, as bit patterns: a decimal literal would be rounded twice where
// long double is not the x87 format.
namespace builtin_coefficient {
inline constexpr ExtReal c2 = ext_from_bits({0x83126E978D4FDF3Bu, 0x3FF6});  // 0.002
inline constexpr ExtReal c3 = ext_from_bits({0x8020C49BA5E353F8u, 0xBFFF});  // -1.001
inline constexpr ExtReal c5 = ext_from_bits({0x83126E978D4FDF3Bu, 0xBFF5});  // -0.001
}  // namespace builtin_coefficient

template <class Real>
using Matrix = OneBased<OneBased<Real, system_capacity>, system_capacity>;
template <class Real>
using Vector = OneBased<Real, system_capacity>;

struct Workspace {
    ExtReal left_end = 1;           // left end a of the interval
    ExtReal right_end = 4;          // right end b of the interval
    std::int16_t baseline_y = 464;  // screen row of the smallest sample
    std::uint8_t degree = 0;        // polynomial degree m; rows 1..m+1 are active
    std::uint8_t column_count = 0;  // unknowns touched by every row operation
    std::uint8_t pivot_step = 0;    // solver step counter
    std::uint8_t zero_run = 0;      // zero entries skipped in the pivot row
    // Row counter of the normal equations: written as they are built, read by
    // no stage, kept so that the record is the whole state of the run.
    std::uint8_t normal_row = 0;
    std::int16_t graph_driver = 0;  // graphics driver selector, 0 = detect
    // Graphics mode chosen at start-up: filled in by the start, read by no
    // stage (there is one mode), kept as the start's answer.
    std::int16_t graph_mode = 0;
    std::int16_t graph_error = 0;                    // result code of graphics start-up
    std::array<ExtReal, system_capacity> samples{};  // tabulated y_0..y_last_point
    ExtReal step = 0;                 // grid step, or the curve's step while plotting
    ExtReal y_max = 0;                // largest sample
    ExtReal y_min = 0;                // smallest sample
    ExtReal curve_x = 0;              // running abscissa of the curve plot
    Matrix<ExtReal> normal_matrix{};  // the linear system's coefficients
    Vector<ExtReal> rhs{};            // right side; the coefficients once solved
    std::int32_t point_index = 0;     // the driver's loop counter over grid points
    // What the command line may choose; the initial values are the built-in run.
    std::uint8_t chosen_degree = 15;      // the degree the run starts with
    std::int32_t last_point = grid_last;  // the points are 0..last_point
    // c1..c6 of F(x) = (c1 + x^(c2 x + c3)) e^(c4 x^2 + c5 x + c6)
    std::array<ExtReal, 6> function = {0, builtin_coefficient::c2, builtin_coefficient::c3,
                                       0, builtin_coefficient::c5, 0};
    // The user's own points instead of the grid: their abscissae here, their
    // values in samples, in the file's order; the interval is their range.
    bool own_data = false;
    std::array<ExtReal, system_capacity> data_x{};
};

// Abscissa of grid point i: the index as ExtReal, times the step, plus a.
inline ExtReal grid_x(std::int32_t i, ExtReal step, ExtReal left_end) {
    ExtReal x = static_cast<ExtReal>(i) * step;
    return x + left_end;
}

// The grid step (b - a)/(N - 1) for the N = last_point + 1 points.
inline ExtReal grid_step(const Workspace& w) {
    return (w.right_end - w.left_end) / static_cast<ExtReal>(w.last_point);
}

// Abscissa of point i: the data's, or grid point i's.
inline ExtReal point_x(const Workspace& w, std::int32_t i) {
    return w.own_data ? w.data_x[i] : grid_x(i, w.step, w.left_end);
}

// The indices 0..last_point of the points in order of x, equal x in their own
// order (an insertion sort: at most 70 of them): the order in which the plot's
// broken line joins them.
inline void points_in_order_of_x(const Workspace& w, std::uint8_t* order) {
    for (int i = 0; i <= w.last_point; ++i) {
        int j = i;
        for (; j > 0 && point_x(w, i) < point_x(w, order[j - 1]); --j) order[j] = order[j - 1];
        order[j] = static_cast<std::uint8_t>(i);
    }
}
