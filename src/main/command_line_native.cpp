// What the command line does on this machine's standard streams: the
// answers of --help and --version, and the warning about LSQFIT_GRAPHICS.
// The page has its own answers (src/web).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/visible.hpp"
#include "main/command_line.hpp"
#include "platform/signals.hpp"
#include "screens/choice.hpp"
#include "screens/terminal.hpp"

namespace {
constexpr int write_error = 1;
}  // namespace

// Writes text on standard output; a full device is one line on standard error
// and status 1, a reader gone the end of a filter.
int answer_on_standard_output(const char* text, const char* what) {
    refuse_closed_output();
    errno = 0;
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
    if (errno == EPIPE) end_as_filter(sigpipe_ignored());
    std::fprintf(stderr, "lsqfit: cannot write the %s: %s\n", what,
                 std::strerror(errno != 0 ? errno : EIO));
    return write_error;
}

void warn_about_graphics_choice() {
    const char* value = std::getenv("LSQFIT_GRAPHICS");
    if (!value || !*value) return;  // set empty is not set
    if (graphics_wish(value) != GraphicsWish::automatic) return;
    std::fprintf(stderr,
                 "lsqfit: LSQFIT_GRAPHICS=\"%s\" is none of %s; the screen is chosen as without "
                 "it\n",
                 visible_text(value).c_str(), graphics_wish_names().c_str());
}
