// The compute of a run as the benchmarks time it: the program's own stages on
// the scripted backend (keys ready at every wait, the screens in memory), so
// that what is timed is what the program does.
#pragma once

#include <cstddef>

#include "core/normal_equations.hpp"
#include "core/solver.hpp"
#include "core/test_function.hpp"
#include "main/run.hpp"
#include "support/scripted.hpp"

// The fit alone on a fresh workspace: the samples, the normal equations and
// the elimination, all before the listing.
inline void compute_fit(Workspace& w) {
    w = Workspace{};
    w.degree = 15;
    w.column_count = 16;
    tabulate_samples(w);
    build_normal_equations(w);
    solve_system(w);
}

// The program's whole run on a fresh workspace; returns the bytes written, for
// the caller to keep.
inline std::size_t compute_run(Workspace& w) {
    w = Workspace{};
    scripted::reset();
    scripted::set_keys({' ', ' ', ' ', ' '});
    run_program(w);
    return scripted::written().size();
}
