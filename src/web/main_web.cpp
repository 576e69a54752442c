// lsqfit in a web page: the same run as the program's, on the page's screens.

#include <cstdlib>

#include "main/run.hpp"
#include "platform/backend.hpp"
#include "unit/unit.hpp"
#include "web/page.hpp"

namespace {
Workspace workspace;  // the one program-wide record, for the whole run
}

int main() {
    page_start();
    unit_start();
    const int status = run_program(workspace);
    backend_restore();
    // Not a return: once a wait has suspended it, main's return reaches no
    // one; the exit tells the page the status whichever way the run went.
    std::exit(status);
}
