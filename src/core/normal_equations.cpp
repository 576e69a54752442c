#include "core/normal_equations.hpp"

#include "core/test_function.hpp"

void build_normal_equations(Workspace& w) {
    const int m = w.degree;
    // Entry [r+1][j+1] is the sum over k of x_k^(r+j), the same for every r
    // and j with the same r + j, and rhs[r+1] uses the powers x_k^r again:
    // each power and each sum is formed once, from one ln x_k per grid point,
    // by the same operations in the same order as entry by entry.
    const int last_point = w.last_point;
    ExtReal ln_x[system_capacity];
    for (int k = 0; k <= last_point; ++k) ln_x[k] = ext_ln(point_x(w, k));
    ExtReal power_sum[2 * (system_capacity - 1) + 1];
    ExtReal sample_sum[system_capacity];
    for (int e = 0; e <= 2 * m; ++e) {
        ExtReal s = 0, y = 0;
        for (int k = 0; k <= last_point; ++k) {
            const ExtReal p = power_of_ln(ln_x[k], static_cast<ExtReal>(e));
            s = p + s;
            if (e <= m) y = p * w.samples[k] + y;
        }
        power_sum[e] = s;
        if (e <= m) sample_sum[e] = y;
    }
    for (int r = 0; r <= m; ++r) {
        w.normal_row = static_cast<std::uint8_t>(r);
        const int last_column = w.degree;
        for (int j = 0; j <= last_column; ++j) w.normal_matrix[r + 1][j + 1] = power_sum[r + j];
        w.rhs[r + 1] = sample_sum[r];
    }
}
