/*
 * Runs the core's own stages on a new workspace, the fitted one going on from the tabulated one.
 */
#include "support/fixtures.hpp"

#include "core/normal_equations.hpp"
#include "core/solver.hpp"
#include "core/test_function.hpp"

std::unique_ptr<Workspace> tabulated_workspace() {
    auto w = std::make_unique<Workspace>();
    w->degree = 15;
    w->column_count = 16;
    tabulate_samples(*w);
    return w;
}

std::unique_ptr<Workspace> fitted_workspace() {
    auto w = tabulated_workspace();
    // The solver needs these equations, so they come first.
    build_normal_equations(*w);
    solve_system(*w);
    return w;
}
