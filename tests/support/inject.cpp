// Preloaded into the program (LD_PRELOAD) to make things happen at moments a
// test cannot reach from outside. LSQFIT_INJECT names what:
//   stop-at-exit   SIGTSTP from a library destructor, after the program's
//                  own restore has run at exit
//   watcher-segv   a bad access in the window's watcher thread
//   watcher-fpe    an integer division by zero there
//   watcher-x87    a floating-point division by zero there, which must stay
//                  quiet as the thread runs with every fault masked
//   segv-at-wait-2 a bad access in the main thread when it starts the second
//                  wait for a key in the terminal (the graphics screen is up)
//   late-x-error   a failing X request whose error comes back only while the
//                  connection closes, after the window is gone
// The watcher is told apart by its poll of four descriptors off the main thread;
// a wait for a key in the terminal is a poll of three with no timeout.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool asked(const char* what) {
    const char* action = std::getenv("LSQFIT_INJECT");
    return action && std::strcmp(action, what) == 0;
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
    static int terminal_waits = 0;
    if (count == 3 && timeout < 0 && gettid() == getpid() && asked("segv-at-wait-2") &&
        ++terminal_waits == 2)
        *nowhere = 1;
    return real(fds, count, timeout);
}
