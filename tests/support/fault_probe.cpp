// A program that fails on purpose, to see the run-time error stop in a real
// terminal: it starts like lsqfit, writes a line, waits for a key, then
// commits the fault named by its argument (ln, div, exp or segv).
#include <csignal>
#include <cstring>

#include "platform/ext_math.hpp"
#include "platform/fpu.hpp"
#include "platform/terminal.hpp"
#include "platform/text.hpp"
#include "support/ext_values.hpp"

int main(int argc, char** argv) {
    fpu_start();
    terminal_start();
    screen_clear();
    screen_put("probe ready\r\n");
    screen_flush();
    wait_key();
    screen_put("pending ");
    const char* what = argc > 1 ? argv[1] : "ln";
    if (std::strcmp(what, "div") == 0) {
        const ExtReal q = 1 / hidden(0);
        use(hidden(q) + 1);
    } else if (std::strcmp(what, "segv") == 0) {
        raise(SIGSEGV);  // a real bad access would be caught first by the sanitizers' build
    } else if (std::strcmp(what, "exp") == 0) {
        use(ext_exp(hidden(20000)));
    } else {
        use(ext_ln(hidden(0)));
    }
    return 0;
}
