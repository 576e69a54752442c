// Running out of memory is no crash. An allocation that fails, the program's
// own or a library's (GLib aborts on one, and its report of it can recurse
// until the stack overflows), ends the run with the terminal put back, the
// line "lsqfit: out of memory" on standard error and status 1; while the
// graphics screen opens it returns to the opening instead, which reports it
// as the graphics failure. A thread that cannot be created for want of
// memory counts the same.
#pragma once

#include <setjmp.h>

// The new handler; the allocator's own failures are caught from the start.
void memory_start();

// Ends the run as above, or returns to the opening when one is being made on
// this thread. Async-signal-safe.
[[noreturn]] void out_of_memory();

// While the main thread opens the graphics screen: an allocation that fails
// on it jumps to at (sigsetjmp returns 1) rather than ending the run. Only
// plain values may live between the sigsetjmp and the failure, and no call
// that must not be left halfway (the dynamic loader's) may run; null ends it.
void out_of_memory_returns_to(sigjmp_buf* at);
