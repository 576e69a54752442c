// The elimination's account in plain English, for a learner: what each step
// did in the chosen arithmetic and in exact arithmetic beside it, taken from
// what the eliminations recorded, and what that means for this run.
#pragma once

#include <string>

#include "core/arithmetic.hpp"
#include "core/workspace.hpp"

// The name of an arithmetic in the account: "exact", "binary64", "80-bit".
std::string arithmetic_name(Arithmetic a);

// One elimination's account, step by step, from its record.
std::string elimination_account(const EliminationRecord& record, Arithmetic a);

// The accounts of chosen and of exact (once when chosen is exact), then one
// paragraph on what they mean for the fit of w.
std::string explanation_text(const Workspace& w, const ArithmeticFit& chosen,
                             const ArithmeticFit& exact);

// The text on the screen, each line ending CR LF.
void print_explanation(const Workspace& w, const ArithmeticFit& chosen, const ArithmeticFit& exact);
