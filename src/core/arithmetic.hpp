// The fit in another number type: the same normal equations and the same
// elimination (solver.hpp) in exact rationals or in IEEE binary64 beside the
// 80-bit run, from the same samples, with a record of every step.
//
// Exact: x_k and y_k are the 80-bit values taken exactly, x^k their exact
// product (exp(k ln x) has no exact rational value); every result is exact
// until it is rounded once to the nearest ExtReal for the report.
// Binary64: y_k rounded to nearest, each power the 80-bit exp(k ln x) of the
// program's own correctly rounded ln and exp rounded once, every later
// operation in binary64 in the 80-bit run's order; the results are widened
// exactly.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/solver.hpp"
#include "core/workspace.hpp"

enum class Arithmetic : std::uint8_t { extended, exact, binary64 };

// What one elimination did, as solve_system_recorded tells it; rows are
// numbered as they stand at each moment.
struct EliminationRecord {
    static constexpr bool active = true;
    struct Step {
        int step = 0;             // p
        int exchanges = 0;        // rows the pivot selection exchanged with row p
        int brought_row = 0;      // the row that selection brought to position p; p when none
        int column = 0;           // the column worked in; unknowns + 1 when the pivot row is zero
        std::vector<int> scaled;  // rows divided by their entry in that column
        std::vector<int> subtracted_from;  // rows the working row (number column) left
    };
    struct Removal {
        int step = 0;  // the step it was found at; 0: the final pass after the last step
        int row = 0;
    };
    int unknowns = 0;  // the columns every row operation touches
    std::vector<Step> steps;
    std::vector<Removal> removals;
    std::vector<int> normalised;    // rows divided by their diagonal entry at the end
    std::vector<int> inconsistent;  // kept with zero coefficients and a non-zero right side
    int final_degree = -1;          // -1 until the elimination ends

    void step(int p) { steps.push_back({p, 0, p, 0, {}, {}}); }
    void exchange(int, int i) {
        steps.back().exchanges += 1;
        steps.back().brought_row = i;
    }
    void column(int, int c) { steps.back().column = c; }
    void scale(int k) { steps.back().scaled.push_back(k); }
    void subtract(int k, int) { steps.back().subtracted_from.push_back(k); }
    void remove(int p, int k) { removals.push_back({p, k}); }
    void normalise(int i) { normalised.push_back(i); }
    void inconsistent_row(int k) { inconsistent.push_back(k); }
    void finish(int degree) { final_degree = degree; }
};

// One arithmetic's fit, each value rounded once to the nearest ExtReal.
struct ArithmeticFit {
    Arithmetic arithmetic = Arithmetic::extended;
    int degree = 0;                                    // in force after the elimination
    std::array<ExtReal, system_capacity> coefficient;  // of x^0..x^degree
    // Exact arithmetic's coefficients as correctly rounded 20-significant-digit
    // decimals, d.dddddddddddddddddddde<sign><two or more digits>; empty in
    // the others, whose values are exactly the ExtReal coefficients.
    std::array<std::string, system_capacity> exact_text;
    std::array<ExtReal, system_capacity> squared_residual;  // at the points 0..last_point
    ExtReal dispersion = 0;
    ExtReal deviation = 0;
    EliminationRecord record;
    // The polynomial at x > 0, in this arithmetic, rounded once.
    std::function<ExtReal(ExtReal)> value;
};

// A fit in arithmetic a whose record is the elimination of s, run here; its
// degree is the one in force after it. The coefficients and the rest are
// the caller's, in its own number type.
template <class System>
ArithmeticFit solved_fit(Arithmetic a, System& s) {
    ArithmeticFit fit;
    fit.arithmetic = a;
    fit.record.unknowns = s.column_count;
    solve_system_recorded(s, fit.record);
    fit.degree = s.degree;
    return fit;
}

// Whether this build has exact arithmetic (GMP is linked).
bool exact_arithmetic_built();

// The fit of w's chosen degree to its tabulated samples (tabulate_samples
// done) in arithmetic a; w is not changed. Exact arithmetic must be built.
ArithmeticFit fit_in(Arithmetic a, const Workspace& w);

// The number of distinct abscissae among the points: the rank the normal
// matrix can have at most.
int distinct_abscissae(const Workspace& w);
