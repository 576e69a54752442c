#include "main/run.hpp"

#include <optional>

#include "core/normal_equations.hpp"
#include "core/solver.hpp"
#include "core/test_function.hpp"
#include "platform/framebuffer.hpp"
#include "platform/text.hpp"
#include "plot/plot.hpp"
#include "report/compare.hpp"
#include "report/explain.hpp"
#include "report/report.hpp"

void compute_fit(Workspace& w) {
    w.degree = w.chosen_degree;
    w.column_count = static_cast<std::uint8_t>(w.degree + 1);
    tabulate_samples(w);
    build_normal_equations(w);
    solve_system(w);
}

void take_coefficients(Workspace& w, const ArithmeticFit& fit) {
    w.degree = static_cast<std::uint8_t>(fit.degree);
    for (int i = 0; i <= fit.degree; ++i) w.rhs[i + 1] = fit.coefficient[i];
}

int run_program(Workspace& w, KeptPlot* keep, const Presentation& how, const Study& study) {
    screen_clear();
    compute_fit(w);
    // The 80-bit run above is the program's own; the others are run beside it
    // from its samples, only when asked for.
    std::optional<ArithmeticFit> fits[3];  // exact, binary64, 80-bit
    auto fit = [&](Arithmetic a) -> const ArithmeticFit& {
        auto& f = fits[a == Arithmetic::exact ? 0 : a == Arithmetic::binary64 ? 1 : 2];
        if (!f) f = fit_in(a, w);
        return *f;
    };
    const ArithmeticFit* shown = nullptr;  // none: the workspace's own 80-bit fit
    if (study.arithmetic != Arithmetic::extended) {
        shown = &fit(study.arithmetic);
        take_coefficients(w, *shown);
    }
    print_coefficient_lines(w, how);
    if (study.compare) {
        const ArithmeticFit* all[3] = {&fit(Arithmetic::exact), &fit(Arithmetic::binary64),
                                       &fit(Arithmetic::extended)};
        print_comparison(w, all);
    }
    if (study.explain) print_explanation(w, fit(study.arithmetic), fit(Arithmetic::exact));
    print_key_hint(how);
    wait_key();

    // Compared, exact light cyan and binary64 light magenta under the 80-bit
    // red, which is drawn last as the run's own.
    std::vector<Curve> curves;
    if (study.compare) {
        curves.push_back({fit(Arithmetic::exact).value, colour::light_cyan, U"exact"});
        curves.push_back({fit(Arithmetic::binary64).value, colour::light_magenta, U"binary64"});
        curves.push_back({fit(Arithmetic::extended).value, colour::light_red, U"80-bit"});
    } else if (shown) {
        curves.push_back({shown->value, colour::light_red, {}});
    }
    if (!graphics_stage(w, keep, how, curves)) return 255;

    // Plotting the curve leaves the finer step behind.
    w.step = grid_step(w);
    print_residual_table(w, how, shown);
    print_summary(w, how.language, shown);
    print_key_hint(how);
    wait_key();
    return 0;
}
