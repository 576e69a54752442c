// The extended-precision unit in the page: the software ExtReal, which is
// always there and finds its faults itself, so there is no signal to catch
// and no environment to consult.
#include <unistd.h>

#include "platform/backend.hpp"
#include "platform/fpu.hpp"
#include "platform/text.hpp"

void fpu_start() { fpu_unmask_faults(); }

void invalid_operation() { runtime_error_stop(fault::invalid_operation, nullptr); }

// The location is 0000:0000 always: WebAssembly's code lives outside the
// memory the program can address, so no offset of it can honestly be given.
void runtime_error_stop(int code, const void*) {
    screen_flush_for_stop();
    char line[] = "Runtime error 000 at 0000:0000.\r\n";
    line[14] = static_cast<char>('0' + code / 100 % 10);
    line[15] = static_cast<char>('0' + code / 10 % 10);
    line[16] = static_cast<char>('0' + code % 10);
    backend_write(reinterpret_cast<const unsigned char*>(line), sizeof line - 1);
    backend_restore();
    _exit(code);
}
