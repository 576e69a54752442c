// Preloaded into the program (LD_PRELOAD) to make things happen at moments a
// test cannot reach from outside. LSQFIT_INJECT names what:
//   stop-at-exit   SIGTSTP from a library destructor, after the program's
//                  own restore has run at exit
//   watcher-segv   a bad access in the window's watcher thread
//   watcher-fpe    an integer division by zero there
//   watcher-x87    a floating-point division by zero there, which must stay
//                  quiet as the thread runs with every fault masked
//   segv-in-picture
//                  a bad access in the main thread when it first waits for a
//                  key in the terminal after the alternate screen's enter
//                  sequence is written (the graphics screen is up); not by a
//                  count of waits, as a wait may poll more than once
//   late-x-error   a failing X request whose error comes back only while the
//                  connection closes, after the window is gone
//   term-at-enter  SIGTERM just after the alternate screen's enter sequence
//                  is written
//   term-from-library-thread
//                  SIGTERM as each thread the program does not start itself
//                  (a library's pool) begins: to that thread when it does not
//                  block the signal, as the kernel may choose, and saying so
//                  on standard error; else to the process
//   overflow-in-library-thread
//                  a stack overflow in each thread the program does not start
//                  itself, as soon as its fault stack is in force; each such
//                  thread says on standard error that it begins
//   no-dbus-launch the program's exec of dbus-launch fails as on a machine
//                  without it (the bus library runs it by its full path
//                  first, so a PATH without it would not tell)
//   no-libpng      the program's dlopen of libpng fails as on a machine
//                  without it
// Actions combine, separated by commas: stop-at-exit,no-dbus-launch.
// The watcher is told apart by its poll of four descriptors off the main thread;
// a wait for a key in the terminal is a poll of three with no timeout.
// The library acts in the program alone: a process that starts it (the job
// parent) passes it on, and the program drops it from its own environment,
// so that nothing the program starts (dbus-launch, say) stops or faults.
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "support/stack_overflow.hpp"

namespace {

char action[64];  // LSQFIT_INJECT as the program was given it; empty elsewhere

bool asked(const char* what) {
    const std::size_t length = std::strlen(what);
    for (const char* p = action; *p;) {
        const char* end = std::strchr(p, ',');
        if (!end) end = p + std::strlen(p);
        if (static_cast<std::size_t>(end - p) == length && std::strncmp(p, what, length) == 0)
            return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

[[gnu::constructor(101)]] void at_load() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return;
    path[length] = '\0';
    const char* name = std::strrchr(path, '/');
    if (std::strcmp(name ? name + 1 : path, "lsqfit") != 0) return;
    if (const char* given = std::getenv("LSQFIT_INJECT"))
        std::strncpy(action, given, sizeof action - 1);
    unsetenv("LSQFIT_INJECT");
    unsetenv("LD_PRELOAD");
}

volatile int* volatile nowhere = nullptr;
volatile int int_one = 1, int_zero = 0;  // both unknown: no shortcut for 1 / x
volatile long double real_zero = 0;
volatile long double real_sink;
volatile int int_sink;

[[gnu::destructor]] void at_exit() {
    if (asked("stop-at-exit")) raise(SIGTSTP);
}

}  // namespace

// SDL2 is linked to libX11, so its calls come here first; libX11 itself was
// opened with SDL, out of RTLD_NEXT's reach.
extern "C" int XCloseDisplay(void* display) {
    using Close = int (*)(void*);
    using Map = int (*)(void*, unsigned long);
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    auto real = reinterpret_cast<Close>(dlsym(xlib, "XCloseDisplay"));
    if (asked("late-x-error")) {
        auto map = reinterpret_cast<Map>(dlsym(xlib, "XMapWindow"));
        map(display, 0x7fffff);  // no such window; the error is read at the close
    }
    int result = real(display);
    dlclose(xlib);
    return result;
}

namespace {

const char alternate_screen_enter[] = "\x1b[?1049h";
bool picture_up = false;  // the enter sequence has been written

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
    using Poll = int (*)(pollfd*, nfds_t, int);
    static Poll real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    if (count == 4 && gettid() != getpid()) {
        if (asked("watcher-segv")) *nowhere = 1;
        if (asked("watcher-fpe")) int_sink = int_one / int_zero;
        if (asked("watcher-x87")) {
            real_sink = 1 / real_zero;
            real_sink = real_sink + 1;
        }
    }
    if (count == 3 && timeout < 0 && gettid() == getpid() && asked("segv-in-picture") && picture_up)
        *nowhere = 1;
    return real(fds, count, timeout);
}

namespace {

bool refused_exec(const char* path) {
    const char* name = std::strrchr(path, '/');
    if (!asked("no-dbus-launch") || std::strcmp(name ? name + 1 : path, "dbus-launch") != 0)
        return false;
    errno = ENOENT;
    return true;
}

}  // namespace

extern "C" int execv(const char* path, char* const argv[]) {
    using Exec = int (*)(const char*, char* const[]);
    static Exec real = reinterpret_cast<Exec>(dlsym(RTLD_NEXT, "execv"));
    return refused_exec(path) ? -1 : real(path, argv);
}

extern "C" int execve(const char* path, char* const argv[], char* const envp[]) {
    using Exec = int (*)(const char*, char* const[], char* const[]);
    static Exec real = reinterpret_cast<Exec>(dlsym(RTLD_NEXT, "execve"));
    return refused_exec(path) ? -1 : real(path, argv, envp);
}

extern "C" int execvp(const char* file, char* const argv[]) {
    using Exec = int (*)(const char*, char* const[]);
    static Exec real = reinterpret_cast<Exec>(dlsym(RTLD_NEXT, "execvp"));
    return refused_exec(file) ? -1 : real(file, argv);
}

extern "C" ssize_t write(int fd, const void* data, size_t count) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    const ssize_t written = real(fd, data, count);
    const char* enter = alternate_screen_enter;
    const std::size_t length = sizeof alternate_screen_enter - 1;
    if (asked("term-at-enter") && count >= length && std::memcmp(data, enter, length) == 0)
        raise(SIGTERM);
    // What the terminal got: a write it refused (a stalled reader) enters nothing.
    if (written > 0 && memmem(data, static_cast<std::size_t>(written), enter, length) != nullptr)
        picture_up = true;
    return written;
}

namespace {

struct Start {
    void* (*routine)(void*);
    void* argument;
};

void* library_thread(void* start) {
    const Start s = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    if (sigismember(&mask, SIGTERM)) {
        kill(getpid(), SIGTERM);
    } else {
        static const char line[] = "lsqfit-inject: a library thread takes SIGTERM\n";
        using Write = ssize_t (*)(int, const void*, size_t);
        static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
        real(STDERR_FILENO, line, sizeof line - 1);
        syscall(SYS_tgkill, getpid(), gettid(), SIGTERM);
    }
    return s.routine(s.argument);
}

thread_local bool overflow_pending = false;

// The program's own pthread_create comes first and starts the routine with
// the thread's fault stack; the overflow waits for it.
void* overflowing_thread(void* start) {
    const Start s = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    static const char line[] = "lsqfit-inject: a library thread begins\n";
    using Write = ssize_t (*)(int, const void*, size_t);
    static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    real(STDERR_FILENO, line, sizeof line - 1);
    overflow_pending = true;
    return s.routine(s.argument);
}

}  // namespace

extern "C" int sigaltstack(const stack_t* stack, stack_t* old) {
    using Alternate = int (*)(const stack_t*, stack_t*);
    static Alternate real = reinterpret_cast<Alternate>(dlsym(RTLD_NEXT, "sigaltstack"));
    const int result = real(stack, old);
    if (result == 0 && overflow_pending && stack && !(stack->ss_flags & SS_DISABLE)) {
        overflow_pending = false;
        stack_overflow::overflow();
    }
    return result;
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*routine)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (asked("term-from-library-thread"))
        return real(thread, attr, library_thread, new Start{routine, argument});
    if (asked("overflow-in-library-thread"))
        return real(thread, attr, overflowing_thread, new Start{routine, argument});
    return real(thread, attr, routine, argument);
}

// For the file the plot is kept in:
//   swap-after-look  once the program first looks at the name LSQFIT_SWAP_TO
//                    (stat, lstat or fstatat), a second user (nobody) renames
//                    LSQFIT_SWAP_FROM over it, before the program's next step;
//                    a swap that fails says so on standard error
//   term-at-fsync, hup-at-fsync
//                    SIGTERM or SIGHUP as the program makes a file durable,
//                    while its temporary one is there
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>

namespace {

void swap_as_nobody() {
    const char* from = std::getenv("LSQFIT_SWAP_FROM");
    const char* to = std::getenv("LSQFIT_SWAP_TO");
    const pid_t child = fork();
    if (child == 0) {
        const bool ok = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 &&
                        from && to && rename(from, to) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0) {
        static const char line[] = "lsqfit-inject: the swap failed\n";
        using Write = ssize_t (*)(int, const void*, size_t);
        static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
        real(STDERR_FILENO, line, sizeof line - 1);
    }
}

// After a look at the name to be swapped, the first time.
void after_look(const char* path) {
    static bool swapped = false;
    const char* to = std::getenv("LSQFIT_SWAP_TO");
    if (swapped || !asked("swap-after-look") || !to || !path) return;
    const char* name = std::strrchr(to, '/');
    name = name ? name + 1 : to;
    const char* last = std::strrchr(path, '/');
    if (std::strcmp(last ? last + 1 : path, name) != 0) return;
    swapped = true;
    swap_as_nobody();
}

}  // namespace

extern "C" void* dlopen(const char* file, int flags) {
    using Open = void* (*)(const char*, int);
    static Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    // A name that is nowhere, so that dlerror says why as it would.
    if (file && std::strncmp(file, "libpng", 6) == 0 && asked("no-libpng"))
        return real("libpng-hidden-by-lsqfit-inject.so", flags);
    return real(file, flags);
}

extern "C" int stat(const char* path, struct stat* st) {
    using Stat = int (*)(const char*, struct stat*);
    static Stat real = reinterpret_cast<Stat>(dlsym(RTLD_NEXT, "stat"));
    const int result = real(path, st);
    after_look(path);
    return result;
}

extern "C" int lstat(const char* path, struct stat* st) {
    using Stat = int (*)(const char*, struct stat*);
    static Stat real = reinterpret_cast<Stat>(dlsym(RTLD_NEXT, "lstat"));
    const int result = real(path, st);
    after_look(path);
    return result;
}

extern "C" int fstatat(int folder, const char* path, struct stat* st, int flags) {
    using Stat = int (*)(int, const char*, struct stat*, int);
    static Stat real = reinterpret_cast<Stat>(dlsym(RTLD_NEXT, "fstatat"));
    const int result = real(folder, path, st, flags);
    after_look(path);
    return result;
}

extern "C" int fsync(int fd) {
    using Sync = int (*)(int);
    static Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    if (asked("term-at-fsync")) raise(SIGTERM);
    if (asked("hup-at-fsync")) raise(SIGHUP);
    return real(fd);
}
