// The least of job-control parents, for the terminal tests: the session
// leader of a pseudo-terminal that runs one program as a foreground job the
// way a shell does, and never sets the terminal's mode, so the mode the
// program leaves is the mode the test reads. (An interactive shell puts the
// mode right after every job and would hide a lost restore.)
//
//   job_parent COMMAND_FD EVENT_FD [-i SIGNO | -c FD]... PROGRAM [ARG]...
//
// -i starts the program with SIGNO ignored (as nohup does); -c starts it with
// descriptor FD closed. Commands, one a line on COMMAND_FD:
//   fg        give the program the terminal and continue it
//   storm N   N times: SIGTSTP to the job, 1 ms, fg, 1 ms; from then on
//             every stop is followed by fg at once
// Events, one a line on EVENT_FD:
//   started PID | stopped SIGNO same|changed | continued | exited STATUS |
//   signaled SIGNO | storm STOPS CHANGED
// "same" and "changed" compare the mode while the job is stopped with the
// mode the terminal had when the parent started; CHANGED counts the stops
// of a storm that found it changed. A hangup of the terminal is passed on to
// the job; the job is killed when COMMAND_FD closes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

int event_fd = -1;
int child_wake[2];  // SIGCHLD writes here
pid_t job = -1;
bool job_ended = false;
bool resume_stops = false;  // after a storm: a stop that comes late is continued
termios start_mode{};
int storm_stops = 0, storm_changed = 0;

[[gnu::format(printf, 1, 2)]] void event(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (write(event_fd, line, static_cast<std::size_t>(n)) != n) std::_Exit(3);
}

void on_child(int) {
    int saved = errno;
    (void)!write(child_wake[1], "", 1);
    errno = saved;
}

// The terminal went away: as a shell does, pass the hangup on to the job.
void on_hangup(int) {
    int saved = errno;
    kill(-job, SIGHUP);
    kill(-job, SIGCONT);
    errno = saved;
}

bool mode_is_start_mode() {
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) != 0) return false;
    return std::memcmp(&now, &start_mode, sizeof now) == 0;
}

void foreground() {
    tcsetpgrp(STDIN_FILENO, job);
    kill(-job, SIGCONT);
}

// Reads every change of the job's state that has happened.
void reap() {
    char sink[64];
    while (read(child_wake[0], sink, sizeof sink) > 0) {
    }
    int status;
    pid_t p;
    while (!job_ended && (p = waitpid(job, &status, WNOHANG | WUNTRACED | WCONTINUED)) > 0) {
        if (WIFSTOPPED(status)) {
            bool same = mode_is_start_mode();
            ++storm_stops;
            if (!same) ++storm_changed;
            tcsetpgrp(STDIN_FILENO, getpgrp());  // the terminal comes back, its mode untouched
            event("stopped %d %s\n", WSTOPSIG(status), same ? "same" : "changed");
            if (resume_stops) foreground();
        } else if (WIFCONTINUED(status)) {
            event("continued\n");
        } else if (WIFEXITED(status)) {
            job_ended = true;
            event("exited %d\n", WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            job_ended = true;
            event("signaled %d\n", WTERMSIG(status));
        }
    }
}

void sleep_ms(int ms) {
    timespec t{0, ms * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

void storm(int cycles) {
    storm_stops = storm_changed = 0;
    resume_stops = true;
    for (int i = 0; i < cycles && !job_ended; ++i) {
        kill(-job, SIGTSTP);
        sleep_ms(1);
        reap();
        foreground();
        sleep_ms(1);
        reap();
    }
    // A stop that comes after the last continue is continued by reap.
    for (int i = 0; i < 5 && !job_ended; ++i) {
        sleep_ms(10);
        reap();
    }
    event("storm %d %d\n", storm_stops, storm_changed);
}

[[noreturn]] void start(char** argv, const std::vector<int>& ignored,
                        const std::vector<int>& closed) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    for (int signo = 1; signo < NSIG; ++signo) {
        bool ignore = false;
        for (int s : ignored) ignore = ignore || s == signo;
        signal(signo, ignore ? SIG_IGN : SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int fd : closed) close(fd);
    execvp(argv[0], argv);
    std::perror(argv[0]);
    _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(
            stderr,
            "usage: job_parent COMMAND_FD EVENT_FD [-i SIGNO | -c FD]... PROGRAM [ARG]...\n");
        return 2;
    }
    int command_fd = std::atoi(argv[1]);
    event_fd = std::atoi(argv[2]);
    std::vector<int> ignored, closed;
    int a = 3;
    for (; a + 1 < argc && (std::strcmp(argv[a], "-i") == 0 || std::strcmp(argv[a], "-c") == 0);
         a += 2)
        (argv[a][1] == 'i' ? ignored : closed).push_back(std::atoi(argv[a + 1]));
    if (tcgetattr(STDIN_FILENO, &start_mode) != 0) return 2;

    // As an interactive shell: keyboard signals and background terminal access
    // do not stop or end the parent, and a hangup is passed on to the job.
    for (int signo : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT, SIGHUP, SIGPIPE})
        signal(signo, SIG_IGN);
    if (pipe2(child_wake, O_NONBLOCK | O_CLOEXEC) != 0) return 2;
    struct sigaction sa {};
    sa.sa_handler = on_child;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGCHLD, &sa, nullptr);
    fcntl(command_fd, F_SETFD, FD_CLOEXEC);
    fcntl(event_fd, F_SETFD, FD_CLOEXEC);

    job = fork();
    if (job < 0) return 2;
    if (job == 0) start(argv + a, ignored, closed);
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    event("started %ld\n", static_cast<long>(job));
    sa.sa_handler = on_hangup;
    sigaction(SIGHUP, &sa, nullptr);

    char line[64];
    std::size_t used = 0;
    for (;;) {
        pollfd fds[2] = {{command_fd, POLLIN, 0}, {child_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) reap();
        if (!fds[0].revents) continue;
        ssize_t n = read(command_fd, line + used, sizeof line - 1 - used);
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
        line[used] = '\0';
        while (char* end = std::strchr(line, '\n')) {
            *end = '\0';
            if (std::strcmp(line, "fg") == 0) foreground();
            if (std::strncmp(line, "storm ", 6) == 0) storm(std::atoi(line + 6));
            used -= static_cast<std::size_t>(end + 1 - line);
            std::memmove(line, end + 1, used + 1);
        }
    }
    if (!job_ended) {
        kill(-job, SIGKILL);
        kill(-job, SIGCONT);
    }
    return 0;
}
