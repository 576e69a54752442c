// Workspaces as the run leaves them after its first stages.
#pragma once

#include <memory>

#include "core/workspace.hpp"

// Degree 15, the grid step, the 11 samples and their extremes.
std::unique_ptr<Workspace> tabulated_workspace();
// The same with the normal equations built and solved.
std::unique_ptr<Workspace> fitted_workspace();
