// The run-time error stop: the program's pending text, then the line that
// names the fault and where it happened, then the terminal put back.
#include <unistd.h>

#include <cstdint>

#include "platform/backend.hpp"
#if !defined(__EMSCRIPTEN__)
#include "platform/signals.hpp"
#endif
#include "platform/text.hpp"
#include "unit/unit.hpp"

namespace {

void put_hex4(char* out, std::uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 3; i >= 0; --i, v >>= 4) out[i] = digits[v & 0xf];
}

}  // namespace

void invalid_operation() { runtime_error_stop(fault::invalid_operation, FAULT_CALLER); }

void runtime_error_stop(int code, const void* where) {
#if !defined(__EMSCRIPTEN__)
    claim_the_way_out();  // the page has one thread
#endif
    screen_flush_for_stop();
    // The offset into the program's image, 0000:0000 where there is no address.
    const std::uint32_t offset = code_offset(where);
    char line[] = "Runtime error 000 at 0000:0000.\r\n";
    line[14] = static_cast<char>('0' + code / 100 % 10);
    line[15] = static_cast<char>('0' + code / 10 % 10);
    line[16] = static_cast<char>('0' + code % 10);
    put_hex4(line + 21, offset >> 16);
    put_hex4(line + 26, offset & 0xffff);
    backend_write(reinterpret_cast<const unsigned char*>(line), sizeof line - 1);
    backend_restore();
    _exit(code);
}
