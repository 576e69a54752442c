// The run: tabulate, build and solve the normal equations, then the listing,
// the graphics stage and the residual table, with a key wait between stages.
#pragma once

#include "core/arithmetic.hpp"
#include "core/presentation.hpp"
#include "core/workspace.hpp"
#include "plot/png.hpp"

// The stages before the first output: the degree, the samples, the normal
// equations and their solution; rhs then holds the coefficients.
void compute_fit(Workspace& w);

// What the run shows of its arithmetic: the one it reports in, the three side
// by side, and the elimination's account.
struct Study {
    Arithmetic arithmetic = Arithmetic::extended;
    bool compare = false;
    bool explain = false;
};

// Runs every stage on w (a fresh workspace) and returns the exit status; keep,
// when given, is the plot to write once its curve is drawn; how says the
// language of the program's own texts and what is added for a room; study
// what is shown of the arithmetic.
int run_program(Workspace& w, KeptPlot* keep = nullptr, const Presentation& how = {},
                const Study& study = {});

// With the arithmetic, the coefficients in force of w are fit's.
void take_coefficients(Workspace& w, const ArithmeticFit& fit);
