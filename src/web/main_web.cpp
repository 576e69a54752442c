// lsqfit in a web page: the same run as the program's, on the page's screens.
// The page says how: the run itself, or (for its downloads) the run for a
// file as --batch makes it, or the coefficients as --coefficients prints
// them; and the language and the annotation, as --lang and --annotate.

#include <cstdlib>

#include "main/coefficients.hpp"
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
    const PageOptions o = page_options();
    int status = 0;
    if (o.mode == PageMode::coefficients) {
        compute_fit(workspace);
        page_output(coefficient_lines(workspace));
    } else {
        // A file gets no hint: it waits for no key.
        const Presentation how{o.language, o.annotate, o.annotate && o.mode == PageMode::run};
        status = run_program(workspace, nullptr, how);
    }
    backend_restore();
    // Not a return: once a wait has suspended it, main's return reaches no
    // one; the exit tells the page the status whichever way the run went.
    std::exit(status);
}
