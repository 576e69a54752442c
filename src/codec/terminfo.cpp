#include "codec/terminfo.hpp"

#include <cstring>

#if LSQFIT_TERMINFO
#include <curses.h>
#include <term.h>
#endif

namespace {

constexpr char ansi_clear[] = "\x1b[H\x1b[2J";

// Copies a capability without its padding marks ("$<50>"): the delays were
// for serial lines, and tputs would send them as pad characters at the line's
// speed. A sequence that does not fit is not copied at all.
std::size_t copy(const char* s, char* out, std::size_t room) {
    std::size_t n = 0;
    while (*s) {
        if (s[0] == '$' && s[1] == '<' && std::strchr(s, '>')) {
            s = std::strchr(s, '>') + 1;
            continue;
        }
        if (n == room) return 0;
        out[n++] = *s++;
    }
    return n;
}

}  // namespace

std::size_t clear_sequence(const char* term, int fd, char* out, std::size_t room) {
    if (term && std::strcmp(term, "dumb") == 0) return 0;
#if LSQFIT_TERMINFO
    int status = 0;
    if (term && *term && setupterm(term, fd, &status) == OK) {
        char name[] = "clear";
        const char* clear = tigetstr(name);
        std::size_t n = 0;
        if (clear && clear != reinterpret_cast<char*>(-1)) n = copy(clear, out, room);
        del_curterm(cur_term);
        return n;
    }
#else
    (void)fd;
#endif
    return copy(ansi_clear, out, room);
}
