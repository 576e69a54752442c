// The unit's start in a process: the fault signals caught for the run-time
// error stop, which names the faulting instruction's place in the image.
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/backend.hpp"
#include "platform/signals.hpp"
#include "unit/unit.hpp"

extern "C" char __executable_start;  // linker-provided start of our image

namespace {

bool unit_present() {
    if (const char* declared = std::getenv("87")) return declared[0] == 'Y' || declared[0] == 'y';
    return unit_detected();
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

// The faulting instruction; si_addr is the data address of an access fault.
const void* fault_location([[maybe_unused]] const siginfo_t* info, void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return info->si_addr;
#endif
}

void on_fault(int signo, siginfo_t* info, void* context) {
    // Sent by someone (kill -SEGV), not raised by an instruction: the
    // terminating signal it is.
    if (info->si_code <= 0) {
        backend_restore();
        die_of_signal(signo);
    }
    runtime_error_stop(fault_code(signo, info->si_code), fault_location(info, context));
}

char fault_stack[fault_stack_size];  // the stop must run even when the stack is gone

void install_fault_handlers() {
    if (!use_fault_stack(fault_stack, sizeof fault_stack)) start_failed("set the fault stack");
    thread_fault_stacks_start();
    for (int signo : {SIGFPE, SIGSEGV, SIGBUS})
        if (!install_handler(signo, on_fault, SA_ONSTACK)) start_failed("handle the faults");
}

}  // namespace

std::uint32_t code_offset(const void* where) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(where) -
                                      reinterpret_cast<std::uintptr_t>(&__executable_start));
}

void unit_start() {
    if (!unit_present()) {
        static const char line[] = "Numeric co-processor required\r\n";
        backend_write(reinterpret_cast<const unsigned char*>(line), sizeof line - 1);
        std::_Exit(255);
    }
    install_fault_handlers();
    unit_unmask_faults();
}
