/*
 * Emits the Workspace solver that the header's extern template only declares.
 */
#include "core/solver.hpp"

template void solve_system<Workspace>(Workspace&);
