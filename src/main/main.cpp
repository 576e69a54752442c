// lsqfit: least-squares approximation of a tabulated function by a
// polynomial of degree 15, in 80-bit extended arithmetic.

#include "main/command_line.hpp"
#include "main/run.hpp"
#include "platform/fpu.hpp"
#include "screens/terminal.hpp"

namespace {
Workspace workspace;  // the one program-wide record, for the whole run
}

int main(int argc, char** argv) {
    claim_standard_descriptors();
    if (int status = answer_command_line(argc, argv); status >= 0) return status;
    fpu_start();
    terminal_start();
    return run_program(workspace);
}
