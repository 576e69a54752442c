// From exec to the last coefficient line on a bare pseudo-terminal: forkpty,
// exec, read until the line that starts "a15:|" has ended. The same for a
// second program (a one-line C program printing that line) in alternation, so
// that the difference is what the program itself costs.
// Usage: pty_bench RUNS PROGRAM OTHER; prints one JSON object with the
// medians, their ratio, and the median of the per-pair ratios.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Milliseconds from before the fork to the end of the line, or a negative
// value when the line never came.
double time_to_line(const char* program) {
    const auto start = std::chrono::steady_clock::now();
    int master = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return -1;
    if (pid == 0) {
        setenv("TERM", "xterm", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    double ms = -1;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        const std::size_t at = seen.find("a15:|");
        if (at != std::string::npos && seen.find('\n', at) != std::string::npos) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
            break;
        }
    }
    kill(pid, SIGKILL);
    close(master);
    waitpid(pid, nullptr, 0);
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pty_bench RUNS PROGRAM OTHER\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<double> a, b, difference, ratio;
    for (int i = 0; i < runs; ++i) {
        const bool swap = i % 2 != 0;
        const double first = time_to_line(swap ? argv[3] : argv[2]);
        const double second = time_to_line(swap ? argv[2] : argv[3]);
        const double ta = swap ? second : first, tb = swap ? first : second;
        if (ta < 0 || tb < 0) {
            std::fprintf(stderr, "pty_bench: no line \"a15:|\" from %s\n",
                         ta < 0 ? argv[2] : argv[3]);
            return 1;
        }
        a.push_back(ta);
        b.push_back(tb);
        difference.push_back(ta - tb);
        ratio.push_back(ta / tb);
    }
    std::printf(
        "{\"program_ms\": %.3f, \"other_ms\": %.3f, \"difference_ms\": %.3f, \"ratio\": %.3f, "
        "\"runs\": %d}\n",
        median(a), median(b), median(difference), median(ratio), runs);
    return 0;
}
