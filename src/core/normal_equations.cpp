#include "core/normal_equations.hpp"

#include "core/test_function.hpp"

void build_normal_equations(Workspace& w) {
    const int m = w.degree;
    for (int r = 0; r <= m; ++r) {
        w.normal_row = static_cast<std::uint8_t>(r);
        const int last_column = w.degree;
        for (int j = 0; j <= last_column; ++j) {
            ExtReal s = 0;
            for (int k = 0; k <= grid_last; ++k)
                s = power(grid_x(k, w.step, w.left_end), static_cast<ExtReal>(r + j)) + s;
            w.normal_matrix[r + 1][j + 1] = s;
        }
        ExtReal s = 0;
        for (int k = 0; k <= grid_last; ++k)
            s = power(grid_x(k, w.step, w.left_end), static_cast<ExtReal>(r)) * w.samples[k] + s;
        w.rhs[r + 1] = s;
    }
}
