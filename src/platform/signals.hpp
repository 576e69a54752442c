// Process-wide signal handling shared by the run-time error stop and the
// terminal. It knows no screen: a caller that ends the run puts the terminal
// back first.
#pragma once

#include <signal.h>

#include <cstddef>

// Installs handler for signo with the signals of mask blocked while it runs.
// A signal that was ignored when the program started (nohup, a background job
// of a shell without job control) stays ignored. False when the system refuses.
bool install_handler(int signo, void (*handler)(int), const sigset_t* mask = nullptr);
bool install_handler(int signo, void (*handler)(int, siginfo_t*, void*), int flags);

// Raises signo with its default action in force and the signal unblocked;
// returns only for a stop, once continued. Async-signal-safe.
void raise_by_default(int signo);

// Ends the process by the default action of signo, so that the parent sees
// the true cause. Async-signal-safe.
[[noreturn]] void die_of_signal(int signo);

// Called first by each way out that can start on any thread (a fault,
// memory that runs out, a terminating signal): the first caller goes on, as
// does a second call on its thread; one on another thread meanwhile waits
// for the end the first makes, so that their flushes and writes on the
// terminal do not undo each other. Async-signal-safe.
void claim_the_way_out();

// A write found its reader gone (EPIPE): the program ends as a filter does,
// by SIGPIPE, saying nothing; one whose SIGPIPE was ignored from its start
// ends with the status a shell shows for that, 141. Async-signal-safe.
[[noreturn]] void end_as_filter(bool pipe_ignored_at_start);
// Whether SIGPIPE is ignored now (inherited so, where nothing changed it).
bool sigpipe_ignored();

// A step of the start that cannot fail in practice did: names it and the
// system's reason on standard error and ends the run with status 255. Only
// before the terminal's mode is changed.
[[noreturn]] void start_failed(const char* what);

// The size of a fault stack: room for the run-time error stop's line.
inline constexpr std::size_t fault_stack_size = std::size_t{1} << 17;

// The calling thread's stack for the run-time error stop, which must run
// even when the thread's own stack is used up; the one it replaces is kept in
// *previous when given. False when refused. Every thread started with
// pthread_create, by the program or a library, has one of its own already.
bool use_fault_stack(char* stack, std::size_t size, stack_t* previous = nullptr);

// Finds the C library's pthread_create ahead of the first thread, which the
// program's own (threads.cpp) starts with its fault stack.
void thread_fault_stacks_start();
