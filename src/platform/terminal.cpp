// Text screen and keyboard on a Linux terminal. The terminal shows the
// code-page-866 text as UTF-8; keys are read byte by byte and decoded into PC
// characters. Every way out of the program puts the user's terminal mode back.

#include "platform/terminal.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/backend.hpp"
#include "platform/cp866.hpp"
#include "platform/keys.hpp"
#include "platform/terminfo.hpp"
#include "platform/window.hpp"

namespace {

constexpr int escape_timeout_ms = 50;  // a sequence's bytes arrive together
constexpr unsigned char end_of_input_key = 0x1A;

struct TerminalState {
    bool input_is_tty = false;
    bool output_is_tty = false;
    bool input_ended = false;
    termios saved{};                      // the mode the user had
    termios program{};                    // the mode the program runs in
    volatile sig_atomic_t raw = 0;        // program mode in force
    volatile sig_atomic_t interrupt = 0;  // Ctrl-C seen, not yet acted on
    int wake_read = -1;                   // self-pipe: signals wake a blocked wait
    int wake_write = -1;
    int screen_watch = -1;  // standard output when it is a pipe
    KeyDecoder decoder;
    int queued = -1;  // second character of an extended key
    char clear[64];   // the terminal's clear-screen sequence
    std::size_t clear_length = 0;
} term;

void enter_program_mode() {
    if (term.input_is_tty && tcsetattr(STDIN_FILENO, TCSANOW, &term.program) == 0) term.raw = 1;
}

// Keys typed ahead and never read are discarded, so that they do not reach
// the shell. The input is flushed on its own rather than with TCSAFLUSH, which
// would also wait for the output to drain: a terminal that has stopped reading
// must not keep the program from ending.
void restore_user_mode() {
    if (term.raw) {
        tcflush(STDIN_FILENO, TCIFLUSH);
        tcsetattr(STDIN_FILENO, TCSANOW, &term.saved);
        term.raw = 0;
    }
}

// Nobody reads the screen any more (`lsqfit | head -1`): waiting for keys
// would look like a hang, so the run ends the way a filter does, with the
// terminal put back first.
[[noreturn]] void end_with_closed_screen() {
    restore_user_mode();
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
    _exit(128 + SIGPIPE);
}

void write_all(const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) end_with_closed_screen();
            return;  // the screen is gone; there is no one to tell
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

void wake_waiter() {
    if (term.wake_write >= 0) (void)!write(term.wake_write, "", 1);
}

void on_interrupt(int) {
    term.interrupt = 1;
    wake_waiter();
}

void install(int signo, void (*handler)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(signo, &sa, nullptr);
}

// Termination signals: put the terminal back, then die of the signal as usual.
void on_termination(int signo) {
    int saved_errno = errno;
    restore_user_mode();
    install(signo, SIG_DFL, 0);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signo);
    errno = saved_errno;
}

// Ctrl-Z: suspend with the user's mode, resume in the program's.
void on_suspend(int signo) {
    int saved_errno = errno;
    on_termination(signo);  // stops here until SIGCONT
    install(SIGTSTP, on_suspend, 0);
    enter_program_mode();
    wake_waiter();
    errno = saved_errno;
}

void drain_wake() {
    char sink[64];
    while (read(term.wake_read, sink, sizeof sink) > 0) {
    }
}

class TerminalSource final : public KeySource {
   public:
    int first() override {
        for (;;) {
            pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0},
                             {term.wake_read, POLLIN, 0},
                             {term.screen_watch, 0, 0}};  // errors only
            int n = poll(fds, 3, -1);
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
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        int n;
        do n = poll(&fd, 1, escape_timeout_ms);
        while (n < 0 && errno == EINTR && !term.interrupt);
        return n > 0 ? read_byte() : -1;
    }

   private:
    // A byte, or -1: for nothing this time, or (input_ended) for good.
    static int read_byte() {
        unsigned char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) term.input_ended = true;
        return -1;
    }
};

void restore_at_exit() { backend_restore(); }

void interrupt_from_window() {
    term.interrupt = 1;
    backend_check_interrupt();
}

// After a wake-up: acts on an interrupt, and tells whether a key byte waits.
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

}  // namespace

void terminal_start() {
    term.input_is_tty = isatty(STDIN_FILENO) == 1;
    term.output_is_tty = isatty(STDOUT_FILENO) == 1;
    struct stat out {};
    if (fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode)) term.screen_watch = STDOUT_FILENO;

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        term.wake_read = pipe_fds[0];
        term.wake_write = pipe_fds[1];
    }

    install(SIGPIPE, SIG_IGN, 0);
    install(SIGINT, on_interrupt, 0);  // no SA_RESTART: a blocked read returns
    install(SIGTERM, on_termination, 0);
    install(SIGHUP, on_termination, 0);
    install(SIGQUIT, on_termination, 0);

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
        install(SIGTSTP, on_suspend, 0);
        enter_program_mode();
    }
    std::atexit(restore_at_exit);
}

void backend_restore() { restore_user_mode(); }

void backend_check_interrupt() {
    if (!term.interrupt) return;
    static const unsigned char caret_c[] = {'^', 'C', '\r', '\n'};
    backend_write(caret_c, sizeof caret_c);
    restore_user_mode();
    _exit(255);
}

void backend_clear() { write_all(term.clear, term.clear_length); }

void backend_write(const unsigned char* bytes, std::size_t count) {
    static char out[4 * 4096];  // a whole pending statement, so one write
    while (count > 0) write_all(out, terminal_text(bytes, count, out, sizeof out));
}

unsigned char backend_read_key() {
    if (term.queued >= 0) {
        auto c = static_cast<unsigned char>(term.queued);
        term.queued = -1;
        return c;
    }
    for (;;) {
        if (term.input_ended) return end_of_input_key;  // a closed input never blocks
        Key key{};
        if (window_active() && !term.decoder.has_pending()) {
            WindowWake why = window_wait(STDIN_FILENO, term.wake_read, term.screen_watch, key.chars,
                                         &key.count, interrupt_from_window);
            if (why == WindowWake::terminal) {
                if (!terminal_ready()) continue;
                TerminalSource source;
                key = term.decoder.decode(source);
            }
        } else {
            TerminalSource source;
            key = term.decoder.decode(source);
        }
        backend_check_interrupt();
        if (key.count == 0) return end_of_input_key;
        if (key.count == 2) term.queued = key.chars[1];
        return key.chars[0];
    }
}
