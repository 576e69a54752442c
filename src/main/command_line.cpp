#include "main/command_line.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "main/usage.hpp"
#include "platform/signals.hpp"
#include "screens/choice.hpp"
#include "screens/terminal.hpp"

namespace {

constexpr int usage_error = 2;
constexpr int write_error = 1;

int usage_failure(const char* what, std::string_view argument) {
    std::fprintf(stderr, "lsqfit: %s \"%.*s\"\n", what, static_cast<int>(argument.size()),
                 argument.data());
    std::fputs("Try \"lsqfit --help\" for the usage.\n", stderr);
    return usage_error;
}

// Writes text on standard output; a full device is one line on standard error
// and status 1, a reader gone the end of a filter.
int answer(const char* text, const char* what) {
    refuse_closed_output();
    errno = 0;
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
    if (errno == EPIPE) end_as_filter(sigpipe_ignored());
    std::fprintf(stderr, "lsqfit: cannot write the %s: %s\n", what,
                 std::strerror(errno != 0 ? errno : EIO));
    return write_error;
}

bool is_help(std::string_view a) { return a == "--help" || a == "-h"; }

}  // namespace

int answer_command_line(int argc, char** argv, RunOptions& options) {
    if (argc <= 1) return -1;
    const std::string_view first = argv[1];
    if (is_help(first) || first == "--version") {
        if (argc > 2) return usage_failure("unexpected argument", argv[2]);
        if (is_help(first)) return answer(usage_text, "usage");
        std::string version = "lsqfit ";
        version += version_text;
        version += '\n';
        return answer(version.c_str(), "version");
    }
    constexpr std::string_view save_plot = "--save-plot";
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--batch") {
            options.batch = true;
        } else if (a == "--coefficients") {
            options.coefficients = true;
        } else if (a == save_plot || a.substr(0, save_plot.size() + 1) == "--save-plot=") {
            if (!options.save_plot.empty()) return usage_failure("repeated argument", save_plot);
            // A next word that is an option is not taken for the FILE.
            std::string_view file;
            if (a.size() > save_plot.size())
                file = a.substr(save_plot.size() + 1);
            else if (i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--")
                file = argv[++i];
            if (file.empty()) return usage_failure("missing FILE after", save_plot);
            options.save_plot = file;
        } else if (is_help(a) || a == "--version") {
            return usage_failure("unexpected argument", a);
        } else {
            return usage_failure("unknown argument", a);
        }
    }
    // The coefficients are the whole answer: nothing is run or drawn with them.
    if (options.coefficients && (options.batch || !options.save_plot.empty()))
        return usage_failure("unexpected argument",
                             options.batch ? std::string_view("--batch") : save_plot);
    // Standard output is the screen of a run that is not for a file.
    if (options.save_plot == "-" && !options.batch)
        return usage_failure("the plot on standard output needs", "--batch");
    return -1;
}

void warn_about_graphics_choice() {
    const char* value = std::getenv("LSQFIT_GRAPHICS");
    if (!value || !*value) return;  // set empty is not set
    if (graphics_wish(value) != GraphicsWish::automatic) return;
    std::fprintf(stderr,
                 "lsqfit: LSQFIT_GRAPHICS=\"%s\" is none of %s; the screen is chosen as without "
                 "it\n",
                 value, graphics_wish_names().c_str());
}
