// A program that fails on purpose, to see the run-time error stop in a real
// terminal: it starts like lsqfit, writes a line, waits for a key, then
// commits the fault named by its argument: ln, div, exp, null (a store through
// a null pointer, in store_through_null), throw (an uncaught exception) or
// abort.
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "math/ext_math.hpp"
#include "platform/fpu.hpp"
#include "platform/text.hpp"
#include "platform/unit.hpp"
#include "screens/terminal.hpp"
#include "support/ext_values.hpp"

namespace {
volatile int* volatile nowhere = nullptr;

// The test finds this function with nm and checks that the reported location
// lies inside it. The sanitizers' build would catch the store first.
[[gnu::noinline, gnu::no_sanitize_address, gnu::no_sanitize_undefined]] void store_through_null() {
    *nowhere = 216;
}
}  // namespace

int main(int argc, char** argv) {
    claim_standard_descriptors();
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
