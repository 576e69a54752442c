// The page's keys and its run-time error stop, on purpose: a page that starts
// like lsqfit, writes a line and waits for a key, opens the graphics screen
// and waits again, writing the code of each key it gets, then takes the
// logarithm of zero with the graphics screen up. The key t at the first wait
// makes it trap instead, at once.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "math/ext_math.hpp"
#include "platform/graphics.hpp"
#include "platform/text.hpp"
#include "unit/unit.hpp"
#include "web/page.hpp"

namespace {

unsigned char key_with_its_code() {
    const unsigned char key = wait_key();
    screen_put("key " + std::to_string(key) + "\r\n");
    return key;
}

}  // namespace

int main() {
    page_start();
    unit_start();
    screen_clear();
    screen_put("probe ready\r\n");
    const unsigned char key = key_with_its_code();
    if (key == 't') {
        screen_put("pending ");
        __builtin_trap();
    }
    std::int16_t driver = graph::detect, mode = 0;
    init_graph(driver, mode, "");
    set_color(colour::yellow);
    circle(320, 240, 100);
    key_with_its_code();
    screen_put("pending ");
    // Zero, but from the key, so that the fault happens here and now.
    const ExtReal zero = ExtReal(key) - ExtReal(key);
    const ExtReal r = ext_ln(zero);
    std::exit(r > 0 ? 1 : 2);  // not reached: the stop ends the run
}
