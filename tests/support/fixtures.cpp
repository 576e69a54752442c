#include "support/fixtures.hpp"

#include "core/normal_equations.hpp"
#include "core/solver.hpp"
#include "core/test_function.hpp"

std::unique_ptr<Workspace> tabulated_workspace() {
    auto w = std::make_unique<Workspace>();
    w->degree = 15;
    w->column_count = 16;
    w->step = (w->right_end - w->left_end) / 10;
    for (int i = 0; i <= grid_last; ++i) w->samples[i] = builtin_function(grid_x(i, w->step, w->left_end));
    w->y_max = max_of(w->samples);
    w->y_min = min_of(w->samples);
    return w;
}

std::unique_ptr<Workspace> fitted_workspace() {
    auto w = tabulated_workspace();
    build_normal_equations(*w);
    solve_system(*w);
    return w;
}
