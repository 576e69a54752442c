// A layer linked whole, every object of it, with the layers below it alone:
// a call from it up a layer is a symbol that nothing here defines, and the
// link fails. The backend seam, which the layers above define, is given here
// where the layer calls it (LAYER_NEEDS_BACKEND); nothing of it runs.
#include <cstdio>
#include <cstdlib>

#if LAYER_NEEDS_BACKEND
#include "platform/backend.hpp"

namespace {
[[noreturn]] void not_here() { std::abort(); }
}  // namespace

void backend_check_interrupt() { not_here(); }
void backend_interrupt_at_once(bool) { not_here(); }
void backend_clear() { not_here(); }
void backend_write(const unsigned char*, std::size_t) { not_here(); }
unsigned char backend_read_key() { not_here(); }
void backend_restore() { not_here(); }
bool backend_graphics_open(char*, std::size_t) { not_here(); }
void backend_graphics_close() { not_here(); }
#endif

int main() {
    std::puts("linked with the layers below alone: " LAYER_NAME);
    return 0;
}
