// lsqfit in a web page: the same run as the program's, on the page's screens.
// The page's controls are the program's command line, read by the same
// table, so that a bad value gets the program's own message; the points
// pasted for --data are read as a file of them would be.

#include <cstdlib>
#include <string>
#include <vector>

#include "main/coefficients.hpp"
#include "main/command_line.hpp"
#include "main/data_file.hpp"
#include "main/run.hpp"
#include "platform/backend.hpp"
#include "unit/quiet.hpp"
#include "unit/unit.hpp"
#include "web/page.hpp"

namespace {
Workspace workspace;  // the one program-wide record, for the whole run

[[noreturn]] void end(int status) {
    backend_restore();
    // Not a return: once a wait has suspended it, main's return reaches no
    // one; the exit tells the page the status whichever way the run went.
    std::exit(status);
}
// The plot's points and degree, for the page's words on the canvas; an
// abscissa beyond binary64 is said as infinity rather than stopping the run.
void describe(const Workspace& w, bool given) {
    const UnitQuiet quiet;
    ExtReal least = point_x(w, 0), greatest = least;
    for (int k = 1; k <= w.last_point; ++k) {
        least = point_x(w, k) < least ? point_x(w, k) : least;
        greatest = point_x(w, k) > greatest ? point_x(w, k) : greatest;
    }
    page_describe(w.last_point + 1, static_cast<double>(least), static_cast<double>(greatest),
                  w.chosen_degree, given);
}

}  // namespace

// The page asks for no usage and no version: an answer is kept as text.
int answer_on_standard_output(const char* text, const char*) {
    page_output(text);
    return 0;
}

int main() {
    page_start();
    std::vector<std::string> words = page_arguments();
    std::vector<char*> argv{const_cast<char*>("lsqfit")};
    for (std::string& w : words) argv.push_back(w.data());
    RunOptions options;
    if (int status = answer_command_line(static_cast<int>(argv.size()), argv.data(), options);
        status >= 0)
        end(status);
    if (options.batch || options.coefficients) page_for_a_file();
    choose_fit(options, workspace);
    unit_start();
    if (!options.data.empty())
        if (int status = load_data_text(options.data, page_data(), workspace); status >= 0)
            end(status);
    if (int status = refuse_undefined_points(workspace); status >= 0) end(status);
    describe(workspace, !options.data.empty());
    if (options.coefficients) {
        compute_fit(workspace);
        page_output(options.arithmetic == Arithmetic::extended
                        ? coefficient_lines(workspace)
                        : coefficient_lines(fit_in(options.arithmetic, workspace)));
        end(0);
    }
    // A file gets no hint: it waits for no key.
    const Presentation how{options.language, options.annotate, options.annotate && !options.batch};
    const Study study{options.arithmetic, options.compare, options.explain};
    end(run_program(workspace, nullptr, how, study));
}
