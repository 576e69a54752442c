// The coefficients in full, for a user to keep: "a<i> <decimal>" a line, LF
// line ends, each decimal the shortest that reads back to the 80-bit value.
#pragma once

#include <string>

#include "core/arithmetic.hpp"
#include "core/workspace.hpp"

// The lines for the coefficients in force (rows 1..degree+1 of rhs), as the
// listing of the run shows them.
std::string coefficient_lines(const Workspace& w);

// The lines for fit's coefficients, each as its arithmetic writes it in full
// (report/compare.hpp).
std::string coefficient_lines(const ArithmeticFit& fit);

// lsqfit --coefficients: computes the fit as the run does, in arithmetic a,
// and prints its lines on standard output. Status 0, or 1 when they cannot be
// written.
int print_coefficients_in_full(Workspace& w, Arithmetic a = Arithmetic::extended);
