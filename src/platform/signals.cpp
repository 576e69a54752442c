#include "platform/signals.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/memory.hpp"

namespace {

bool ignored_at_start(int signo, bool* ignored) {
    struct sigaction old {};
    if (sigaction(signo, nullptr, &old) != 0) return false;
    *ignored = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN;
    return true;
}

bool install(int signo, struct sigaction& sa) {
    bool ignored = false;
    if (!ignored_at_start(signo, &ignored)) return false;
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
    if (owner.compare_exchange_strong(first, self) || first == self) return;
    for (;;) pause();
}

void start_failed(const char* what) {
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

// Every thread, whoever starts it (libchafa's pool, SDL), runs with a fault
// stack of its own, so that a fault there, its stack overflowing included,
// still reaches the run-time error stop and puts the terminal back. The stack
// is mapped before the thread is made; the routine and its argument travel
// at its low end, copied out before the stack is put in force.
namespace {

struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

// The fault stack in force while the thread runs, the one it replaced (a
// sanitizer's) back at its end, however it ends: the unwinding of
// pthread_exit runs this too.
class ThreadFaultStack {
   public:
    explicit ThreadFaultStack(void* stack) : stack_(stack) {
        in_force_ = use_fault_stack(static_cast<char*>(stack), fault_stack_size, &previous_);
    }
    ~ThreadFaultStack() {
        if (in_force_) sigaltstack(&previous_, nullptr);
        munmap(stack_, fault_stack_size);
    }
    ThreadFaultStack(const ThreadFaultStack&) = delete;
    ThreadFaultStack& operator=(const ThreadFaultStack&) = delete;

   private:
    void* stack_;
    stack_t previous_{};
    bool in_force_ = false;
};

void* with_fault_stack(void* stack) {
    const ThreadStart start = *static_cast<ThreadStart*>(stack);
    const ThreadFaultStack in_force(stack);
    return start.routine(start.argument);
}

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// EAGAIN is no room for the thread's stack, or a limit on the number of
// threads (ulimit -u), which is no want of memory: then a stack of that size
// can still be mapped.
bool no_room_for_a_stack(const pthread_attr_t* attributes) {
    std::size_t size = 0;
    pthread_attr_t defaults;
    if (attributes) {
        pthread_attr_getstacksize(attributes, &size);
    } else if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_getstacksize(&defaults, &size);
        pthread_attr_destroy(&defaults);
    }
    void* probe = mmap(nullptr, size > 0 ? size : fault_stack_size, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) return true;
    munmap(probe, size > 0 ? size : fault_stack_size);
    return false;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
    static const auto next = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
    void* stack =
        mmap(nullptr, fault_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) out_of_memory();
    *static_cast<ThreadStart*>(stack) = ThreadStart{routine, argument};
    const int result = next(thread, attributes, with_fault_stack, stack);
    if (result != 0) {
        munmap(stack, fault_stack_size);
        if (result == EAGAIN && no_room_for_a_stack(attributes)) out_of_memory();
    }
    return result;
}
