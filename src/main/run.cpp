#include "main/run.hpp"

#include "core/normal_equations.hpp"
#include "core/solver.hpp"
#include "core/test_function.hpp"
#include "platform/text.hpp"
#include "plot/plot.hpp"
#include "report/report.hpp"

void compute_fit(Workspace& w) {
    w.degree = w.chosen_degree;
    w.column_count = static_cast<std::uint8_t>(w.degree + 1);
    tabulate_samples(w);
    build_normal_equations(w);
    solve_system(w);
}

int run_program(Workspace& w, KeptPlot* keep, const Presentation& how) {
    screen_clear();
    compute_fit(w);
    print_coefficients(w, how);

    if (!graphics_stage(w, keep, how)) return 255;

    // Plotting the curve leaves the finer step behind.
    w.step = grid_step(w);
    print_residual_table(w, how);
    print_summary(w, how.language);
    print_key_hint(how);
    wait_key();
    return 0;
}
