// The run: tabulate, build and solve the normal equations, then the listing,
// the graphics stage and the residual table, with a key wait between stages.
#pragma once

#include "core/workspace.hpp"

// Runs every stage on w (a fresh workspace) and returns the exit status.
int run_program(Workspace& w);
