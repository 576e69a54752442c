// A program that fails on purpose, to see the run-time error stop in a real
// terminal: it starts like lsqfit, writes a line, waits for a key, then
// commits the fault named by its argument: ln, div, exp, null (a store through
// a null pointer, in store_through_null), throw (an uncaught exception) or
// abort. With keys it faults not at all: it writes the code of every
// character the terminal's keyboard gives, "keys: 0 72 ...", until a q.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "math/ext_math.hpp"
#include "platform/text.hpp"
#include "screens/terminal.hpp"
#include "support/ext_values.hpp"
#include "unit/unit.hpp"

namespace {
volatile int* volatile nowhere = nullptr;

// The test finds this function with nm and checks that the reported location
// lies inside it. The sanitizers' build would catch the store first.
[[gnu::noinline]] __attribute__((no_sanitize("address", "undefined"))) void store_through_null() {
    *nowhere = 216;
}
}  // namespace

int main(int argc, char** argv) {
    claim_standard_descriptors();
    unit_start();
    terminal_start();
    screen_clear();
    screen_put("probe ready\r\n");
    screen_flush();
    const char* what = argc > 1 ? argv[1] : "ln";
    if (std::strcmp(what, "keys") == 0) {
        screen_put("keys:");
        for (unsigned char c; (c = wait_key()) != 'q';) {
            char code[8];
            std::snprintf(code, sizeof code, " %u", c);
            screen_put(code);
            screen_flush();
        }
        screen_put(" end\r\n");
        screen_flush();
        return 0;
    }
    wait_key();
    screen_put("pending ");
    if (std::strcmp(what, "div") == 0) {
        const ExtReal q = 1 / hidden(0);
        use(hidden(q) + 1);
    } else if (std::strcmp(what, "null") == 0) {
        store_through_null();
    } else if (std::strcmp(what, "throw") == 0) {
        throw std::runtime_error("probe");
    } else if (std::strcmp(what, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(what, "exp") == 0) {
        use(ext_exp(hidden(20000)));
    } else {
        use(ext_ln(hidden(0)));
    }
    return 0;
}
