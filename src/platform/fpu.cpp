/*
 * Checks at start-up that the numeric unit is there and turns later faults into the run-time error
 * stop. fpu_start comes first, since it installs the signal handlers. A trap then goes through
 * on_fault and fault_code, a software-found error through invalid_operation, and both end in
 * runtime_error_stop, which prints one line and leaves the process.
 */
#include "platform/fpu.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/backend.hpp"
#include "platform/text.hpp"

extern "C" char __executable_start;  // linker-provided start of our image

namespace {

bool unit_present() {
    // When the variable is set, its first letter alone decides: anything but Y or y, even an empty
    // value, means no unit, and detection is not asked.
    if (const char* declared = std::getenv("87")) return declared[0] == 'Y' || declared[0] == 'y';
    return fpu_unit_detected();
}

int fault_code(int signo, int si_code) {
    if (signo != SIGFPE) return fault::access_violation;
    switch (si_code) {
        case FPE_FLTDIV:
        case FPE_INTDIV:
            return fault::division_by_zero;
        case FPE_FLTOVF:
        case FPE_INTOVF:
            return fault::overflow;
        default:
            return fault::invalid_operation;
    }
}

void on_fault(int signo, siginfo_t* info, void*) {
    runtime_error_stop(fault_code(signo, info->si_code), info->si_addr);
}

char fault_stack[1 << 16];  // the stop must run even when the stack is gone

void install_fault_handlers() {
    stack_t alt{};
    alt.ss_sp = fault_stack;
    alt.ss_size = sizeof fault_stack;
    sigaltstack(&alt, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = on_fault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, nullptr);
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
}

void put_hex4(char* out, std::uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 3; i >= 0; --i, v >>= 4) out[i] = digits[v & 0xf];
}

}  // namespace

void fpu_start() {
    if (!unit_present()) {
        static const char line[] = "Numeric co-processor required\r\n";
        backend_write(reinterpret_cast<const unsigned char*>(line), sizeof line - 1);
        std::_Exit(255);
    }
    // Handlers go in before unmasking, so a trap raised from then on reaches on_fault instead of
    // killing the process without a message.
    install_fault_handlers();
    fpu_unmask_faults();
}

void invalid_operation() {
    runtime_error_stop(fault::invalid_operation, __builtin_return_address(0));
}

void runtime_error_stop(int code, const void* where) {
    screen_flush_for_stop();
    // Relative to the image start, so the load address does not matter; offset 0x12345 prints as
    // 0001:2345.
    auto offset = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(where) -
                                             reinterpret_cast<std::uintptr_t>(&__executable_start));
    char line[] = "Runtime error 000 at 0000:0000.\r\n";
    line[14] = static_cast<char>('0' + code / 100 % 10);
    line[15] = static_cast<char>('0' + code / 10 % 10);
    line[16] = static_cast<char>('0' + code % 10);
    put_hex4(line + 21, offset >> 16);
    put_hex4(line + 26, offset & 0xffff);
    backend_write(reinterpret_cast<const unsigned char*>(line), sizeof line - 1);
    backend_restore();
    // The error number becomes the exit status. _exit runs no atexit handlers and flushes no
    // stdio, which would be unsafe inside a signal handler.
    _exit(code);
}
