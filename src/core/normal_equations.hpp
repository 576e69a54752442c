// The normal equations of the least-squares polynomial of degree m through
// the 11 grid points: row r+1 reads sum_j (sum_k x_k^(r+j)) c_j = sum_k x_k^r y_k,
// for r, j = 0..m. Column j+1 belongs to c_j.
#pragma once

#include "core/workspace.hpp"

// Fills normal_matrix[1..m+1][1..m+1] and rhs[1..m+1] from samples, step and
// left_end, with m = degree.
void build_normal_equations(Workspace& w);
