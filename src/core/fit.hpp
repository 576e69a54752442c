// The fitted polynomial and how well it matches the samples.
#pragma once

#include "core/workspace.hpp"

// sum over i = 0..degree of x^i * rhs[i+1], each power formed by power();
// x must be positive.
ExtReal poly_value(const Workspace& w, ExtReal x);

// Mean squared deviation of the polynomial from the N samples (divided by
// N); step must be the grid step.
ExtReal dispersion(const Workspace& w);
