// The page's text screen on its own: the probe that wraps and scrolls it
// (tests/support/text_screen_probe.cpp), a key wait after each part, then the
// end with status 0. The native transcript program runs the same probe on the
// scripted backend.
#include <cstdlib>

#include "platform/backend.hpp"
#include "support/text_screen_probe.hpp"
#include "web/page.hpp"

int main() {
    page_start();
    run_text_screen_probe();
    backend_restore();
    std::exit(0);  // as the page's main ends: a suspended main returns to no one
}
