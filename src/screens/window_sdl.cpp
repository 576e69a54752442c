// The graphics screen in an SDL2 window. The framebuffer of colour indices is
// turned into pixels through the palette and scaled to the window, keeping the
// aspect ratio.

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "codec/visible.hpp"
#include "platform/backend.hpp"
#include "platform/dynamic_library.hpp"
#include "platform/framebuffer.hpp"
#include "screens/window.hpp"
#include "screens/window_keys.hpp"
#include "screens/x_display.hpp"
#include "unit/quiet.hpp"

namespace {

// SDL is loaded when graphics start, not when the program starts: the library
// and the fifty it pulls in would otherwise cost more time before the listing
// than the whole computation, and the text stages run where SDL is missing.
#define SDL_FUNCTIONS(X)         \
    X(SDL_CreateRenderer)        \
    X(SDL_CreateSemaphore)       \
    X(SDL_CreateTexture)         \
    X(SDL_CreateWindow)          \
    X(SDL_DestroyRenderer)       \
    X(SDL_DestroySemaphore)      \
    X(SDL_DestroyTexture)        \
    X(SDL_DestroyWindow)         \
    X(SDL_GetError)              \
    X(SDL_GetWindowWMInfo)       \
    X(SDL_Init)                  \
    X(SDL_LockTexture)           \
    X(SDL_PushEvent)             \
    X(SDL_Quit)                  \
    X(SDL_RegisterEvents)        \
    X(SDL_RenderClear)           \
    X(SDL_RenderCopy)            \
    X(SDL_RenderPresent)         \
    X(SDL_RenderSetIntegerScale) \
    X(SDL_RenderSetLogicalSize)  \
    X(SDL_SemPost)               \
    X(SDL_SemWait)               \
    X(SDL_SetHint)               \
    X(SDL_SetRenderDrawColor)    \
    X(SDL_SetWindowMinimumSize)  \
    X(SDL_StartTextInput)        \
    X(SDL_UnlockTexture)         \
    X(SDL_WaitEvent)

LAZY_LIBRARY(SdlLibrary, SDL_FUNCTIONS, "libSDL2-2.0.so.0", "SDL2") sdl;

struct WindowState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 wake_event = 0;  // pushed by the watcher thread
    // The watcher thread polls the terminal while the main thread waits in
    // SDL; it reports readiness once and then waits to be asked again. A
    // plain thread: nothing of it is left for the static destructors, which
    // run when a library ends the process with exit().
    pthread_t watcher{};
    bool watcher_started = false;
    SDL_sem* ask = nullptr;
    SDL_sem* started = nullptr;  // posted once the watcher has set itself up
    int stop_pipe[2] = {-1, -1};
    int watched_terminal = -1, watched_wake = -1, watched_screen = -1;
    bool watcher_busy = false;  // asked and not yet reported
    bool wayland = false;       // the video runs on the Wayland display, not the X one
} win;

void set_message(char* message, std::size_t size, const char* what, const char* detail) {
    std::snprintf(message, size, "%s%s%s", what, detail && *detail ? ": " : "",
                  detail ? detail : "");
}

void destroy() {
    if (win.texture) sdl.SDL_DestroyTexture(win.texture);
    if (win.renderer) sdl.SDL_DestroyRenderer(win.renderer);
    if (win.window) sdl.SDL_DestroyWindow(win.window);
    win.texture = nullptr;
    win.renderer = nullptr;
    win.window = nullptr;
    sdl.SDL_Quit();
}

// SDL's video on the display the environment names: the X display, else the
// Wayland one, or the driver SDL_VIDEODRIVER asks for. Only these are tried:
// SDL's fallbacks show nothing on the user's screen.
const char* named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value ? value : nullptr;
}

bool display_named() {
    return named("SDL_VIDEODRIVER") || named("DISPLAY") || named("WAYLAND_DISPLAY");
}

// The one libwayland connects to.
const char* wayland_display_name() {
    const char* name = named("WAYLAND_DISPLAY");
    return name ? name : "wayland-0";
}

// The display went away under the running stage (the X server ended, the
// window's connection was killed, the window destroyed): a graphics failure.
[[noreturn]] void display_lost(const char* what, const char* cause) {
    backend_restore();
    const char* display = win.wayland ? wayland_display_name() : std::getenv("DISPLAY");
    char line[512];
    int n =
        std::snprintf(line, sizeof line, "lsqfit: lost the %s %sdisplay %s: %s\n", what,
                      win.wayland ? "Wayland " : "", visible_text(display ? display : "").c_str(),
                      visible_text(cause).c_str());
    if (n > 0) (void)!write(STDERR_FILENO, line, std::min<std::size_t>(n, sizeof line - 1));
    _exit(255);
}

// Xlib ends the process with exit() when the connection breaks or a request
// fails; these take the place of its handlers. Xlib is SDL's and loaded with
// it, so it is reached through the loader; only its types are used here.
using XGetErrorTextFunction = int (*)(Display*, int, char*, int);
XGetErrorTextFunction x_error_text = nullptr;

// Xlib finds the server gone as a read that would block (EAGAIN) or ends: the
// server went away, which is what the user is told, not errno's text.
int on_x_connection_lost(Display*) {
    int error = errno;
    const bool closed = error == 0 || error == EAGAIN || error == EWOULDBLOCK;
    display_lost("connection to", closed ? "the server went away" : std::strerror(error));
}

// SDL puts a handler of its own in place around the requests it expects to
// fail, so what comes here would have ended the process anyway. Once the
// window is being closed, an error about it is of no consequence: the answer
// to a request made before the window went may come as late as the closing of
// the connection.
volatile sig_atomic_t x_closing = 0;

int on_x_error(Display* display, XErrorEvent* event) {
    if (x_closing) return 0;
    char text[256] = "";
    if (x_error_text) x_error_text(display, event->error_code, text, sizeof text);
    display_lost("window on", text[0] ? text : "an X request failed");
}

template <typename Function>
Function x_function(void* xlib, const char* name) {
    Function f = nullptr;
    if (void* symbol = dlsym(xlib, name)) std::memcpy(&f, &symbol, sizeof symbol);
    return f;
}

// Taken before SDL starts: SDL keeps the handler it finds and puts it back when
// it quits, just before it closes the connection, which is when the last
// errors are read.
void handle_x_failures() {
    static void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);  // the copy SDL opens too
    if (!xlib) return;  // SDL's X11 driver cannot start either
    x_closing = 0;
    x_error_text = x_function<XGetErrorTextFunction>(xlib, "XGetErrorText");
    if (auto set = x_function<decltype(&XSetIOErrorHandler)>(xlib, "XSetIOErrorHandler"))
        set(on_x_connection_lost);
    if (auto set = x_function<decltype(&XSetErrorHandler)>(xlib, "XSetErrorHandler"))
        set(on_x_error);
}

// SDL tells a broken Wayland connection (the compositor ended) only as a
// request to quit; the connection's own error tells it from the user's.
bool wayland_connection_broken() {
    if (!win.wayland) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl.SDL_GetWindowWMInfo(win.window, &info) || info.subsystem != SDL_SYSWM_WAYLAND)
        return false;
    static void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    void* symbol = library ? dlsym(library, "wl_display_get_error") : nullptr;
    if (!symbol) return false;
    using GetError = int (*)(wl_display*);
    GetError get_error;
    std::memcpy(&get_error, &symbol, sizeof symbol);
    return get_error(info.info.wl.display) != 0;
}

// Reports the terminal's readiness each time it is asked, until told to stop.
void watch_terminal() {
    for (;;) {
        sdl.SDL_SemWait(win.ask);
        pollfd fds[4] = {{win.stop_pipe[0], POLLIN, 0},
                         {win.watched_terminal, POLLIN, 0},
                         {win.watched_wake, POLLIN, 0},
                         {win.watched_screen, 0, 0}};  // errors only
        int n;
        do n = poll(fds, 4, -1);
        while (n < 0 && errno == EINTR);
        if (fds[0].revents) return;
        SDL_Event e{};
        e.type = win.wake_event;
        sdl.SDL_PushEvent(&e);
    }
}

// Its fault stack, for a fault of its own, is the one every thread starts with.
void* watch(void*) {
#if !LSQFIT_SOFT_EXTREAL
    // It computes nothing, so no floating-point fault may come from here: the
    // thread has a control word of its own, unmasked like the main thread's.
    // (The software type's masking is the whole program's, so not for this.)
    UnitQuiet quiet;
#endif
    sdl.SDL_SemPost(win.started);
    watch_terminal();
    return nullptr;
}

bool start_watcher() {
    if (pipe2(win.stop_pipe, O_CLOEXEC) != 0) return false;
    win.ask = sdl.SDL_CreateSemaphore(0);
    win.started = sdl.SDL_CreateSemaphore(0);
    if (!win.ask || !win.started) return false;
    // Signals sent to the process belong to the main thread; a fault the
    // watcher itself commits must reach the run-time error stop.
    sigset_t asynchronous, old;
    sigfillset(&asynchronous);
    for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigdelset(&asynchronous, signo);
    if (pthread_sigmask(SIG_SETMASK, &asynchronous, &old) != 0) return false;
    win.watcher_started = pthread_create(&win.watcher, nullptr, watch, nullptr) == 0;
    if (pthread_sigmask(SIG_SETMASK, &old, nullptr) != 0) return false;
    if (win.watcher_started) sdl.SDL_SemWait(win.started);
    return win.watcher_started;
}

void stop_watcher() {
    if (win.watcher_started) {
        (void)!write(win.stop_pipe[1], "", 1);
        sdl.SDL_SemPost(win.ask);
        pthread_join(win.watcher, nullptr);
        win.watcher_started = false;
    }
    for (int& fd : win.stop_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    for (SDL_sem** sem : {&win.ask, &win.started}) {
        if (*sem) sdl.SDL_DestroySemaphore(*sem);
        *sem = nullptr;
    }
    win.watcher_busy = false;
}

void present(bool changed) {
    if (changed) {
        void* pixels = nullptr;
        int pitch = 0;
        if (sdl.SDL_LockTexture(win.texture, nullptr, &pixels, &pitch) == 0) {
            const Framebuffer& fb = graph_framebuffer();
            for (int y = 0; y < screen_height; ++y) {
                auto* row =
                    reinterpret_cast<Uint32*>(static_cast<unsigned char*>(pixels) + y * pitch);
                for (int x = 0; x < screen_width; ++x)
                    row[x] = 0xFF000000u | palette_rgb[fb.pixel[y][x] & 15];
            }
            sdl.SDL_UnlockTexture(win.texture);
        }
    }
    sdl.SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    sdl.SDL_RenderClear(win.renderer);
    sdl.SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
    sdl.SDL_RenderPresent(win.renderer);
}

// libwayland-client writes its complaints (a missing XDG_RUNTIME_DIR, say) to
// standard error, across the user's screen; the failure report says what went
// wrong instead. SDL opens the same library, so its log goes here too.
void quiet_wayland_log() {
    void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;  // SDL will not find it either
    using LogFunction = void (*)(const char*, va_list);
    using SetHandler = void (*)(LogFunction);
    if (void* symbol = dlsym(library, "wl_log_set_handler_client")) {
        SetHandler set_handler;
        std::memcpy(&set_handler, &symbol, sizeof symbol);
        set_handler([](const char*, va_list) {});
    }
}

// Long enough for a loaded server or a slow link; a display silent for longer
// is taken for one that will not answer.
constexpr int display_answer_ms = 5000;

bool x_display_silent(const char* display) {
    return x_display_answers(display, display_answer_ms) == XAnswer::silent;
}

// Whether fd became readable (or its other end closed) within timeout_ms;
// a signal only costs the time it took.
bool readable_within(int fd, int timeout_ms) {
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int left = timeout_ms;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, left);
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long spent =
            (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        left = spent < timeout_ms ? static_cast<int>(timeout_ms - spent) : 0;
    }
}

// SDL's Wayland start itself faults on some compositors (a weston with no
// seat), and a compositor that takes the connection and never answers holds
// it for good: it is tried first in a child process, whose fault is then the
// driver's failure and not one of this program, and whose wait has a bound.
enum class Trial { started, failed, faulted, silent };

[[noreturn]] void try_wayland_here(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never left behind by a run that ended
    if (getppid() != parent) _exit(1);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // A fault ends the child by its signal, not through the run-time error
    // stop; the signals meant for the run are the parent's to act on.
    sigset_t others;
    sigfillset(&others);
    for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
        signal(signo, SIG_DFL);
        sigdelset(&others, signo);
    }
    sigprocmask(SIG_SETMASK, &others, nullptr);
    sdl.SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    _exit(sdl.SDL_Init(SDL_INIT_VIDEO) == 0 ? 0 : 1);
}

Trial trial_outcome(pid_t child, int answer) {
    const bool ended = readable_within(answer, display_answer_ms);
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) return Trial::silent;
    if (WIFSIGNALED(status)) return Trial::faulted;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Trial::started : Trial::failed;
}

Trial try_wayland() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return Trial::started;  // no trial: the start itself decides
    // SIGCHLD ignored, as a parent may leave it, would reap the child unseen
    // and its fault with it.
    struct sigaction by_default {
    }, previous{};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(SIGCHLD, &by_default, &previous);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) try_wayland_here(parent);  // keeps the write end open until it ends
    close(ends[1]);
    const Trial trial = child < 0 ? Trial::started : trial_outcome(child, ends[0]);
    close(ends[0]);
    sigaction(SIGCHLD, &previous, nullptr);
    return trial;
}

// On failure, SDL's reason goes to error (SDL_Quit forgets it); *trial_failed
// tells a Wayland trial's failure (its reason in error) from SDL's.
bool start_driver(const char* driver, char* error, std::size_t size, bool* trial_failed) {
    const bool wayland = std::strcmp(driver, "wayland") == 0;
    *trial_failed = false;
    if (wayland) quiet_wayland_log();
    if (std::strcmp(driver, "x11") == 0) handle_x_failures();
    sdl.SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    // SDL2's Wayland driver has no framebuffer of its own: the software
    // renderer's pixels reach the window through a streaming texture,
    // copied one to one. Elsewhere they go to the window directly.
    sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, wayland ? "1" : "0");
    if (wayland) {
        const Trial trial = try_wayland();
        *trial_failed = trial == Trial::faulted || trial == Trial::silent;
        if (*trial_failed) {
            std::snprintf(
                error, size, "%s",
                trial == Trial::faulted ? "the video driver failed" : "it did not answer");
            return false;
        }
    }
    if (sdl.SDL_Init(SDL_INIT_VIDEO) == 0) {
        win.wayland = wayland;
        return true;
    }
    std::snprintf(error, size, "%s", sdl.SDL_GetError());
    sdl.SDL_Quit();
    return false;
}

bool start_video(char* message, std::size_t size) {
    const char* asked = named("SDL_VIDEODRIVER");
    const char* x_display = named("DISPLAY");
    const char* wayland_display = named("WAYLAND_DISPLAY");
    if (!asked && !x_display && !wayland_display) {
        set_message(message, size, "DISPLAY and WAYLAND_DISPLAY are not set", nullptr);
        return false;
    }
    if (!sdl.load(message, size)) return false;
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    char error[256];
    bool trial_failed = false;
    const bool x_asked = !asked || std::strcmp(asked, "x11") == 0;
    const bool x_silent = x_display && x_asked && x_display_silent(x_display);
    if (asked) {
        if (x_silent)
            std::snprintf(error, sizeof error, "display %s did not answer", x_display);
        else if (start_driver(asked, error, sizeof error, &trial_failed))
            return true;
        if (trial_failed)
            std::snprintf(message, size,
                          "cannot start the SDL video driver %s on Wayland display %s: %s", asked,
                          wayland_display_name(), error);
        else
            std::snprintf(message, size, "cannot start the SDL video driver %s: %s", asked, error);
        return false;
    }
    if (x_display && !x_silent && start_driver("x11", error, sizeof error, &trial_failed))
        return true;
    trial_failed = false;
    if (wayland_display && start_driver("wayland", error, sizeof error, &trial_failed)) return true;
    const char* silence = x_silent ? " (it did not answer)" : "";
    if (x_display && wayland_display)
        std::snprintf(message, size, "cannot open display %s%s or Wayland display %s%s%s%s",
                      x_display, silence, wayland_display, trial_failed ? " (" : "",
                      trial_failed ? error : "", trial_failed ? ")" : "");
    else if (x_display)
        std::snprintf(message, size, "cannot open display %s%s", x_display,
                      x_silent ? ": it did not answer" : "");
    else
        std::snprintf(message, size, "cannot open Wayland display %s%s%s", wayland_display,
                      trial_failed ? ": " : "", trial_failed ? error : "");
    return false;
}

// The video started ahead of the window, or the failure to start it, kept
// for window_open.
struct PreparedVideo {
    bool done = false;
    bool started = false;
    char message[256] = "";
} prepared;

}  // namespace

bool window_prepare(bool (*key_waiting)()) {
    if (prepared.done) return prepared.started;
    if (win.window) return true;
    if (display_named()) {
        char missing[256];  // said again by window_open, which tries again
        if (!sdl.load(missing, sizeof missing)) return false;
        if (key_waiting()) return true;
    }
    prepared.started = start_video(prepared.message, sizeof prepared.message);
    prepared.done = true;
    return prepared.started;
}

bool window_open(char* message, std::size_t size) {
    if (prepared.done) {
        prepared.done = false;
        if (!prepared.started) {
            std::snprintf(message, size, "%s", prepared.message);
            return false;
        }
    } else if (!start_video(message, size)) {
        return false;
    }
    win.window = sdl.SDL_CreateWindow("lsqfit", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      screen_width, screen_height, SDL_WINDOW_RESIZABLE);
    if (win.window) win.renderer = sdl.SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
    if (win.renderer)
        win.texture =
            sdl.SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888,
                                  SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
    if (!win.texture ||
        sdl.SDL_RenderSetLogicalSize(win.renderer, screen_width, screen_height) != 0 ||
        sdl.SDL_RenderSetIntegerScale(win.renderer, SDL_TRUE) != 0) {
        set_message(message, size, "cannot open the graphics window", sdl.SDL_GetError());
        destroy();
        return false;
    }
    sdl.SDL_SetWindowMinimumSize(win.window, screen_width, screen_height);
    win.wake_event = sdl.SDL_RegisterEvents(1);
    if (win.wake_event == static_cast<Uint32>(-1) || !start_watcher()) {
        set_message(message, size, "cannot wait for keys", sdl.SDL_GetError());
        stop_watcher();
        destroy();
        return false;
    }
    sdl.SDL_StartTextInput();
    return true;
}

void window_close() {
    if (!win.window) return;
    x_closing = 1;
    stop_watcher();
    destroy();
}

bool window_active() { return win.window != nullptr; }

WindowWake window_wait(int terminal_fd, int wake_fd, int screen_fd, unsigned char* chars,
                       int* count, void (*on_interrupt)()) {
    *count = 0;
    bool changed = graph_take_changed();
    if (changed) present(true);
    if (!win.watcher_busy) {
        win.watched_terminal = terminal_fd;
        win.watched_wake = wake_fd;
        win.watched_screen = screen_fd;
        win.watcher_busy = true;
        sdl.SDL_SemPost(win.ask);
    }
    for (;;) {
        SDL_Event e;
        if (!sdl.SDL_WaitEvent(&e)) display_lost("events of the", sdl.SDL_GetError());
        if (e.type == win.wake_event) {
            win.watcher_busy = false;
            return WindowWake::terminal;
        }
        switch (e.type) {
            case SDL_QUIT:
                if (wayland_connection_broken())
                    display_lost("connection to", "the compositor went away");
                on_interrupt();
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) on_interrupt();
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    present(false);
                break;
            case SDL_TEXTINPUT: {
                *count = window_text_chars(e.text.text, chars, 2);
                if (*count) return WindowWake::keys;
                break;
            }
            case SDL_KEYDOWN: {
                const WindowKey key = window_key(e.key.keysym.sym, e.key.keysym.mod);
                if (key.interrupt) on_interrupt();
                for (int i = 0; i < key.count; ++i) chars[(*count)++] = key.chars[i];
                if (*count) return WindowWake::keys;
                break;
            }
            default:
                break;
        }
    }
}
