// lsqfit: least-squares approximation of a tabulated function by a
// polynomial of degree 15, in 80-bit extended arithmetic.

#include <cstdio>
#include <cstring>

#include "codec/visible.hpp"
#include "main/coefficients.hpp"
#include "main/command_line.hpp"
#include "main/data_file.hpp"
#include "main/run.hpp"
#include "platform/backend.hpp"
#include "platform/memory.hpp"
#include "screens/batch.hpp"
#include "screens/terminal.hpp"
#include "unit/unit.hpp"

namespace {

Workspace workspace;  // the one program-wide record, for the whole run

// The run without waits and without a screen, for a file: the text as UTF-8
// with LF line ends and no escape sequence, the graphics screen only the
// framebuffer, no key wait, the terminal's mode untouched. Output that could
// not be written is a failure, not a run.
int run_batch(Workspace& w, KeptPlot& keep, const Presentation& how, const Study& study) {
    const int status = run_program(w, &keep, how, study);
    if (const int error = batch_write_error()) {
        std::fprintf(stderr, "lsqfit: cannot write the output: %s\n", std::strerror(error));
        return 1;
    }
    return status;
}

// A plot that could not be written ends an otherwise good run with status 1,
// its cause on standard error once the terminal is the user's again.
int with_kept_plot(int status, const KeptPlot& keep) {
    if (!keep.failed || status != 0) return status;
    backend_restore();
    std::fprintf(stderr, "lsqfit: %s\n",
                 visible_text(keep.message).c_str());  // the path is the user's
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    claim_standard_descriptors();
    memory_start();
    RunOptions options;
    if (int status = answer_command_line(argc, argv, options); status >= 0) return status;
    refuse_closed_output();
    choose_fit(options, workspace);
    if (!options.coefficients && !options.batch) warn_about_graphics_choice();
    if (options.batch) batch_start(options.save_plot != "-");
    unit_start();
    if (!options.data.empty())
        if (int status = load_data(options.data, workspace); status >= 0) return status;
    if (int status = refuse_undefined_points(workspace); status >= 0) return status;
    if (options.coefficients) return print_coefficients_in_full(workspace, options.arithmetic);
    KeptPlot keep;
    keep.path = options.save_plot;
    // A file gets no hint: it waits for no key.
    const Presentation how{options.language, options.annotate, options.annotate && !options.batch};
    const Study study{options.arithmetic, options.compare, options.explain};
    if (options.batch) return with_kept_plot(run_batch(workspace, keep, how, study), keep);
    terminal_start();
    return with_kept_plot(run_program(workspace, &keep, how, study), keep);
}
