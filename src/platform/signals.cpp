/*
 * Installs handlers without replacing an ignored disposition, and ends the process by a signal or
 * an exit status. Both install_handler forms fill a sigaction and share install; end_as_filter
 * goes through die_of_signal, which relies on raise_by_default and has _exit behind it.
 */
#include "platform/signals.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

bool ignored_at_start(int signo, bool* ignored) {
    struct sigaction old {};
    // A null new action only queries; sa_handler is meaningful only when SA_SIGINFO is clear.
    if (sigaction(signo, nullptr, &old) != 0) return false;
    *ignored = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN;
    return true;
}

bool install(int signo, struct sigaction& sa) {
    bool ignored = false;
    if (!ignored_at_start(signo, &ignored)) return false;
    // An ignored signal counts as success though no handler goes in.
    return ignored || sigaction(signo, &sa, nullptr) == 0;
}

void write_stderr(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }

}  // namespace

bool install_handler(int signo, void (*handler)(int), const sigset_t* mask) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    if (mask)
        sa.sa_mask = *mask;
    else
        sigemptyset(&sa.sa_mask);
    return install(signo, sa);
}

bool install_handler(int signo, void (*handler)(int, siginfo_t*, void*), int flags) {
    struct sigaction sa {};
    sa.sa_sigaction = handler;
    sa.sa_flags = SA_SIGINFO | flags;
    sigemptyset(&sa.sa_mask);
    return install(signo, sa);
}

void raise_by_default(int signo) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(signo, &sa, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signo);
    // Within its own handler a signal is normally blocked, and raise would leave it pending and
    // return.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signo);
}

void die_of_signal(int signo) {
    raise_by_default(signo);
    _exit(128 + signo);  // not reached: the default action of every signal we handle ends us
}

void claim_the_way_out() {
    static std::atomic<pid_t> owner{0};
    static_assert(std::atomic<pid_t>::is_always_lock_free);
    const pid_t self = gettid();
    pid_t first = 0;
    // A failed exchange stores the owner's thread id in first, so a second call on the owning
    // thread also passes.
    if (owner.compare_exchange_strong(first, self) || first == self) return;
    // pause returns after each handled signal, hence the loop.
    for (;;) pause();
}

void end_as_filter(bool pipe_ignored_at_start) {
    if (!pipe_ignored_at_start) die_of_signal(SIGPIPE);
    _exit(128 + SIGPIPE);
}

bool sigpipe_ignored() {
    struct sigaction now {};
    return sigaction(SIGPIPE, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
           now.sa_handler == SIG_IGN;
}

void start_failed(const char* what) {
    // Taken before the writes below, which can change errno.
    const char* reason = std::strerror(errno);
    write_stderr("lsqfit: cannot ");
    write_stderr(what);
    write_stderr(": ");
    write_stderr(reason);
    write_stderr("\n");
    _exit(255);
}

bool use_fault_stack(char* stack, std::size_t size, stack_t* previous) {
    stack_t alt{};
    alt.ss_sp = stack;
    alt.ss_size = size;
    return sigaltstack(&alt, previous) == 0;
}
