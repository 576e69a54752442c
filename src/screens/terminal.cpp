// Text screen and keyboard on a Linux terminal. The terminal shows the
// code-page-866 text as UTF-8; keys are read byte by byte and decoded into PC
// characters. Every way out of the program puts the user's terminal mode back.

#include "screens/terminal.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "codec/cp866.hpp"
#include "codec/keys.hpp"
#include "codec/terminfo.hpp"
#include "platform/backend.hpp"
#include "platform/signals.hpp"
#include "screens/batch.hpp"
#include "screens/tty.hpp"

namespace {

constexpr int escape_timeout_ms = 50;  // a sequence's bytes arrive together

struct TerminalState {
    bool input_is_tty = false;
    bool output_is_tty = false;
    bool input_ended = false;
    bool output_closed = false;                   // standard output was closed at start
    bool pipe_ignored = false;                    // SIGPIPE was ignored at start
    termios saved{};                              // the mode the user had
    termios program{};                            // the mode the program runs in
    volatile sig_atomic_t raw = 0;                // program mode may be in force
    std::atomic<bool> leaving{false};             // the run is ending: program mode never returns
    volatile sig_atomic_t interrupt = 0;          // Ctrl-C seen, not yet acted on
    volatile sig_atomic_t interrupt_at_once = 0;  // a call that may never return runs
    int wake_read = -1;                           // self-pipe: signals wake a blocked wait
    int wake_write = -1;
    int screen_watch = -1;  // standard output when it is a pipe
    KeyDecoder decoder;
    char clear[64];  // the terminal's clear-screen sequence
    std::size_t clear_length = 0;
    std::string typed;                            // keys read while the terminal was being asked
    ReplyParser answers;                          // the terminal's answers, taken off the input
    bool quiet = false;                           // nothing came within the escape timeout
    volatile sig_atomic_t picture_screen = 0;     // the alternate screen is shown
    volatile sig_atomic_t picture_kitty = 0;      // and kitty images may be on it
    volatile sig_atomic_t redraw = 0;             // resized or resumed: draw again
    void (*volatile redraw_picture)() = nullptr;  // how, while a picture is shown
    int picture_out = -1;  // the terminal opened anew, not blocking, for the way out
} term;
// The flag is shared with a fault on another thread, so it must need no lock.
static_assert(std::atomic<bool>::is_always_lock_free);

// A way out waits this long at most for a terminal that accepts nothing.
constexpr int leave_wait_ms = 50;

long monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Writes to the descriptor that does not block, waiting for room until the
// deadline. Async-signal-safe.
void write_by(int fd, const char* data, std::size_t n, long deadline) {
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w > 0) {
            data += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return;
        const long left = deadline - monotonic_ms();
        if (left <= 0) return;
        pollfd out{fd, POLLOUT, 0};
        poll(&out, 1, static_cast<int>(left));
    }
}

// Every way out of the picture: an image being sent is ended, kitty's images
// deleted, the alternate screen cleared and left, the cursor shown again.
// The picture still queued for a terminal that has stopped reading is
// dropped first, as the line discipline does for a typed Ctrl-C, so that
// the leave sequence finds room; a terminal that takes nothing at all keeps
// the program from ending no longer than leave_wait_ms, or than the deadline
// of the whole way out when one is given. Async-signal-safe.
void leave_picture_screen(long deadline = 0) {
    if (!term.picture_screen) return;
    term.picture_screen = 0;
    const int fd = term.picture_out >= 0 ? term.picture_out : STDOUT_FILENO;
    if (term.output_is_tty) tcflush(fd, TCOFLUSH);
    static const char end_image[] = "\x1b\\";
    static const char leave[] = "\x1b[0m\x1b[H\x1b[2J\x1b[?1049l\x1b[?25h";
    if (deadline == 0) deadline = monotonic_ms() + leave_wait_ms;
    write_by(fd, end_image, sizeof end_image - 1, deadline);
    if (term.picture_kitty)
        write_by(fd, kitty_delete_images, sizeof kitty_delete_images - 1, deadline);
    write_by(fd, leave, sizeof leave - 1, deadline);
}

// Stopping, resuming, and the mode changes that go with them, never overlap.
sigset_t job_control_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signo : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&set, signo);
    return set;
}

// From the background the mode is the shell's, not ours to change.
bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void enter_program_mode() {
    if (!term.input_is_tty || term.leaving || !in_foreground()) return;
    term.raw = 1;  // first: a signal during the call must know to restore
    while (tcsetattr(STDIN_FILENO, TCSANOW, &term.program) != 0 && errno == EINTR &&
           !term.leaving && in_foreground()) {
    }
    // A fault on another thread may have left meanwhile; its restore must win.
    if (term.leaving) tcsetattr(STDIN_FILENO, TCSANOW, &term.saved);
}

// The user's mode for a stop: the run goes on once continued.
void user_mode_for_stop() {
    leave_picture_screen();
    if (term.raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &term.saved);
        term.raw = 0;
    }
}

}  // namespace

// Every way out comes here first; a stop after it suspends and resumes with
// the user's mode. Keys typed ahead and never read are discarded, so that
// they do not reach the shell; a stop keeps them for the resumed run. The
// input is flushed on its own rather than with TCSAFLUSH, which would also
// wait for the output to drain: a terminal that has stopped reading must not
// keep the program from ending.
void backend_restore() {
    term.leaving = true;
    if (term.raw) tcflush(STDIN_FILENO, TCIFLUSH);
    user_mode_for_stop();
}

namespace {

// Nobody reads the screen any more (`lsqfit | head -1`): waiting for keys
// would look like a hang, so the run ends the way a filter does, with the
// terminal put back first.
[[noreturn]] void end_with_closed_screen() {
    backend_restore();
    end_as_filter(term.pipe_ignored);
}

// All of data, unless the screen is gone (there is no one to tell) or, with
// give_up, an interrupt request comes while the terminal is not reading, or
// a stop left the picture's screen meanwhile: the rest of a picture must not
// land on the user's screen, and the resume draws it again whole.
bool write_out(const char* data, std::size_t n, bool give_up) {
    const auto given_up = [give_up] { return give_up && (term.interrupt || !term.picture_screen); };
    while (n > 0) {
        if (given_up()) return false;  // after a part was written
        ssize_t w = write(STDOUT_FILENO, data, n);
        if (w < 0) {
            if (errno == EINTR && !given_up()) continue;
            if (errno == EPIPE) end_with_closed_screen();
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

void write_all(const char* data, std::size_t n) { write_out(data, n, false); }

void wake_waiter() {
    if (term.wake_write >= 0) (void)!write(term.wake_write, "", 1);
}

[[noreturn]] void act_on_interrupt() {
    static const unsigned char caret_c[] = {'^', 'C', '\r', '\n'};
    if (term.picture_out >= 0) {
        // The terminal may have stopped reading the picture: the line goes
        // without blocking, as the way out of the picture does, and both
        // share its one wait.
        const long deadline = monotonic_ms() + leave_wait_ms;
        leave_picture_screen(deadline);
        write_by(term.picture_out, reinterpret_cast<const char*>(caret_c), sizeof caret_c,
                 deadline);
    } else {
        backend_write(caret_c, sizeof caret_c);
    }
    backend_restore();
    _exit(255);
}

void on_interrupt(int) {
    int saved_errno = errno;
    term.interrupt = 1;
    if (term.interrupt_at_once) act_on_interrupt();
    wake_waiter();
    errno = saved_errno;
}

void on_termination(int signo) {
    claim_the_way_out();
    backend_restore();
    die_of_signal(signo);
}

void on_resize(int) {
    int saved_errno = errno;
    term.redraw = 1;
    wake_waiter();
    errno = saved_errno;
}

void resume() {
    enter_program_mode();
    if (term.redraw_picture) term.redraw = 1;
    wake_waiter();
}

// Ctrl-Z, and a read or a mode change from the background: stop with the
// user's mode; resume in the program's, unless the run is ending.
void on_stop(int signo) {
    int saved_errno = errno;
    user_mode_for_stop();
    raise_by_default(signo);  // stopped here until SIGCONT
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signo);
    sigprocmask(SIG_BLOCK, &only, nullptr);
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sa.sa_mask = job_control_signals();
    sigaction(signo, &sa, nullptr);
    resume();
    errno = saved_errno;
}

// `fg` after `bg`, or a continue that found the program running: the stop
// handler did not see it.
void on_continue(int) {
    int saved_errno = errno;
    resume();
    errno = saved_errno;
}

void drain_wake() {
    char sink[64];
    while (read(term.wake_read, sink, sizeof sink) > 0) {
    }
}

// A picture on the terminal is drawn again after a resize or a resume; an
// interrupt request that came meanwhile is acted on first, not after a
// picture that may take long to encode.
void redraw_picture() {
    void (*redraw)() = term.redraw_picture;
    if (term.redraw && redraw) {
        backend_check_interrupt();
        term.redraw = 0;
        redraw();
    }
}

// Every byte of input goes through the answers' parser: an answer is no key,
// whether it comes in time, late over a slow link, or twice. A sequence it
// holds that goes on no further within the escape timeout is given back as
// typed, or dropped when it can only be an answer; the decoder then need not
// wait for more of it a second time.
class TerminalSource final : public KeySource {
   public:
    int first() override {
        for (;;) {
            if (!term.typed.empty()) return read_byte();
            redraw_picture();
            if (!term.typed.empty()) continue;  // typed while the terminal was asked again
            pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0},
                             {term.wake_read, POLLIN, 0},
                             {term.screen_watch, 0, 0}};  // errors only
            int n = poll(fds, 3, term.answers.has_pending() ? escape_timeout_ms : -1);
            if (n == 0) went_quiet();
            if (n < 0 && errno != EINTR) return -1;
            if (fds[1].revents & POLLIN) drain_wake();
            backend_check_interrupt();
            if (fds[2].revents & POLLERR) end_with_closed_screen();
            if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                int c = read_byte();
                if (c >= 0 || term.input_ended) return c;
            }
        }
    }

    int next() override {
        for (;;) {
            if (!term.typed.empty()) return read_byte();
            if (term.quiet) return -1;
            pollfd fd{STDIN_FILENO, POLLIN, 0};
            int n;
            do n = poll(&fd, 1, escape_timeout_ms);
            while (n < 0 && errno == EINTR && !term.interrupt);
            if (n <= 0) {
                if (!term.answers.has_pending()) return -1;
                went_quiet();
                continue;
            }
            int c = read_byte();
            if (c >= 0 || term.input_ended) return c;
        }
    }

   private:
    static void went_quiet() {
        term.answers.flush(term.typed);
        term.quiet = true;
    }

    // A byte, or -1: for nothing this time, or (input_ended) for good.
    static int read_byte() {
        if (!term.typed.empty()) {
            auto c = static_cast<unsigned char>(term.typed.front());
            term.typed.erase(0, 1);
            return c;
        }
        unsigned char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            term.quiet = false;
            term.answers.feed(c, term.typed);
            return term.typed.empty() ? -1 : read_byte();
        }
        if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) term.input_ended = true;
        return -1;
    }
};

// Whatever is left uncaught still finds the terminal put back.
std::terminate_handler previous_terminate = nullptr;
void on_terminate() {
    backend_restore();
    if (previous_terminate) previous_terminate();  // tells what was thrown, then aborts
    std::abort();
}

// Signals whose default action ends the process; each puts the terminal back
// first and then ends it the same way. The faults that are the run-time error
// stop's are installed with it.
constexpr int terminating_signals[] = {
    SIGHUP,    SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGUSR1, SIGUSR2, SIGALRM,
    SIGTERM,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

void install_signal_handling() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old {};
    if (sigaction(SIGPIPE, &ignore, &old) != 0) start_failed("ignore SIGPIPE");
    term.pipe_ignored = old.sa_handler == SIG_IGN;
    // No SA_RESTART anywhere: a blocked read returns to look at the flags.
    if (!install_handler(SIGINT, on_interrupt)) start_failed("handle SIGINT");
    for (int signo : terminating_signals)
        if (!install_handler(signo, on_termination)) start_failed("handle a terminating signal");
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo)
        if (!install_handler(signo, on_termination)) start_failed("handle a real-time signal");
    previous_terminate = std::set_terminate(on_terminate);
}

}  // namespace

void claim_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) term.output_closed = true;
        // The lowest free number is this one, as the ones below are open.
        if (open("/dev/null", O_RDWR) != fd) start_failed("open /dev/null");
    }
}

void refuse_closed_output() {
    if (!term.output_closed) return;
    static const char line[] = "lsqfit: standard output is closed\n";
    (void)!write(STDERR_FILENO, line, sizeof line - 1);
    _exit(1);
}

void terminal_start() {
    refuse_closed_output();
    term.input_is_tty = isatty(STDIN_FILENO) == 1;
    term.output_is_tty = isatty(STDOUT_FILENO) == 1;
    struct stat out {};
    if (fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode)) term.screen_watch = STDOUT_FILENO;

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) start_failed("make the wake-up pipe");
    term.wake_read = pipe_fds[0];
    term.wake_write = pipe_fds[1];

    install_signal_handling();
    if (std::atexit(backend_restore) != 0) start_failed("register the terminal's restore");

    if (term.output_is_tty)
        term.clear_length =
            clear_sequence(std::getenv("TERM"), STDOUT_FILENO, term.clear, sizeof term.clear);

    if (term.input_is_tty && tcgetattr(STDIN_FILENO, &term.saved) == 0) {
        term.program = term.saved;
        // Keys one at a time, unechoed; Enter stays CR and Ctrl-S, Ctrl-V are
        // keys; the signal keys and output processing stay as they were.
        term.program.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
        term.program.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
        term.program.c_cc[VMIN] = 1;
        term.program.c_cc[VTIME] = 0;
        const sigset_t mask = job_control_signals();
        for (int signo : {SIGTSTP, SIGTTIN, SIGTTOU})
            if (!install_handler(signo, on_stop, &mask)) start_failed("handle the stop signals");
        if (!install_handler(SIGCONT, on_continue, &mask)) start_failed("handle SIGCONT");
        enter_program_mode();
    }
}

bool terminal_output_is_tty() { return term.output_is_tty; }

TerminalReplies terminal_ask(int timeout_ms, bool kitty) {
    ReplyParser& parser = term.answers;
    parser.forget_replies();
    if (!term.raw || !term.output_is_tty) return parser.replies();
    std::string queries = kitty ? kitty_query : "";
    queries += size_and_attributes_queries;
    // Asked again while a picture is shown, a terminal that has stopped
    // reading must not keep an interrupt request waiting.
    if (!write_out(queries.data(), queries.size(), term.picture_screen != 0))
        return parser.replies();
    const long start = monotonic_ms();
    while (!parser.replies().answered) {
        const long elapsed = monotonic_ms() - start;
        if (elapsed >= timeout_ms) break;
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int n = poll(&fd, 1, static_cast<int>(timeout_ms - elapsed));
        backend_check_interrupt();
        if (n <= 0) continue;
        unsigned char buffer[256];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) break;
        term.quiet = false;
        for (ssize_t i = 0; i < got; ++i) parser.feed(buffer[i], term.typed);
    }
    return parser.replies();
}

TerminalSize terminal_size() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return {0, 0, 0, 0};
    return {ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
}

bool terminal_enter_picture_screen(bool kitty) {
    if (term.picture_screen) return false;
    // A description of its own, so that not blocking is not the input's too.
    if (term.picture_out < 0)
        term.picture_out = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    install_handler(SIGWINCH, on_resize);
    term.picture_kitty = kitty;
    // First: a signal while the sequence goes out must know to leave.
    term.picture_screen = 1;
    static const char enter[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
    write_all(enter, sizeof enter - 1);
    return true;
}

void terminal_leave_picture_screen() {
    leave_picture_screen();
    signal(SIGWINCH, SIG_DFL);
    term.redraw = 0;
}

bool terminal_write_picture(const char* data, std::size_t count) {
    return write_out(data, count, true);
}

void backend_check_interrupt() {
    if (term.interrupt) act_on_interrupt();
}

void backend_interrupt_at_once(bool on) {
    term.interrupt_at_once = on;
    if (on) backend_check_interrupt();
}

void backend_clear() {
    if (batch_active()) return;  // a file has no screen to clear
    write_all(term.clear, term.clear_length);
}

void backend_write(const unsigned char* bytes, std::size_t count) {
    if (batch_active()) return batch_write(bytes, count);
    if (count > 0)
        leave_picture_screen();  // text, an error stop's above all, goes to the text screen
    // A whole pending statement, so one write; on the stack, so that the
    // run-time error stop can write while an interrupted call was writing.
    char out[4 * 4096];
    while (count > 0) write_all(out, terminal_text(bytes, count, out, sizeof out));
}

void terminal_on_redraw(void (*redraw)()) {
    term.redraw_picture = redraw;
    term.redraw = 0;
}

TerminalWatch terminal_watch() { return {STDIN_FILENO, term.wake_read, term.screen_watch}; }

bool terminal_input_ended() { return term.input_ended; }

bool terminal_key_waiting() {
    return term.input_ended || term.decoder.has_pending() || !term.typed.empty();
}

bool terminal_ready() {
    drain_wake();
    backend_check_interrupt();
    if (term.screen_watch >= 0) {
        pollfd screen{term.screen_watch, 0, 0};
        if (poll(&screen, 1, 0) > 0 && (screen.revents & POLLERR)) end_with_closed_screen();
    }
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
}

void terminal_interrupt() {
    term.interrupt = 1;
    backend_check_interrupt();
}

Key terminal_read_key() {
    if (term.input_ended) return Key{{0, 0}, 0};
    TerminalSource source;
    return term.decoder.decode(source);
}
