// Process-wide signal handling shared by the run-time error stop and the
// terminal: both must put the terminal back before the process goes.
#pragma once

#include <signal.h>

// Installs handler for signo with the signals of mask blocked while it runs.
// A signal that was ignored when the program started (nohup, a background job
// of a shell without job control) stays ignored. False when the system refuses.
bool install_handler(int signo, void (*handler)(int), const sigset_t* mask = nullptr);
bool install_handler(int signo, void (*handler)(int, siginfo_t*, void*), int flags);

// Raises signo with its default action in force and the signal unblocked;
// returns only for a stop, once continued. Async-signal-safe.
void raise_by_default(int signo);

// Puts the terminal back for good, then ends the process by the default action
// of signo, so that the parent sees the true cause. Async-signal-safe.
[[noreturn]] void die_of_signal(int signo);

// A step of the start that cannot fail in practice did: names it and the
// system's reason on standard error and ends the run with status 255.
[[noreturn]] void start_failed(const char* what);
