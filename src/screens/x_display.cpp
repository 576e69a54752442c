#include "screens/x_display.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int x_tcp_port = 6000;

bool digits(const char*& p, int& value, int limit) {
    if (*p < '0' || *p > '9') return false;
    value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > limit) return false;
    }
    return true;
}

bool same(const char* begin, const char* end, const char* word) {
    const std::size_t n = static_cast<std::size_t>(end - begin);
    return std::strlen(word) == n && std::strncmp(begin, word, n) == 0;
}

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int left_ms(long long deadline) {
    const long long left = deadline - now_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Whether the events came before the deadline; a signal only costs the time
// it took.
bool wait_until(int fd, short events, long long deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, left_ms(deadline));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

void pause_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

enum class Step { answered, silent, refused };

// One address: connected, asked, answered within the deadline.
Step ask(int fd, const sockaddr* address, socklen_t length, long long deadline) {
    while (connect(fd, address, length) != 0) {
        if (errno == EAGAIN) {  // a Unix socket whose queue is full: try again
            const int left = left_ms(deadline);
            if (left == 0) return Step::silent;
            pause_ms(left < 20 ? left : 20);
            continue;
        }
        if (errno != EINPROGRESS) return Step::refused;
        if (!wait_until(fd, POLLOUT, deadline)) return Step::silent;
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return Step::refused;
        break;
    }
    // The connection setup: little-endian, protocol 11.0, no authorisation.
    // Any reply will do, a refusal too.
    static const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (send(fd, setup, sizeof setup, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof setup))
        return Step::answered;  // closed at once: Xlib will say so
    return wait_until(fd, POLLIN, deadline) ? Step::answered : Step::silent;
}

Step ask_socket(int family, const sockaddr* address, socklen_t length, long long deadline) {
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Step::refused;
    const Step step = ask(fd, address, length, deadline);
    close(fd);
    return step;
}

// The abstract socket first, then the file, as Xlib on Linux tries them.
Step ask_local(int number, long long deadline) {
    for (bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        char* path = address.sun_path + (abstract ? 1 : 0);
        const int n = std::snprintf(path, sizeof address.sun_path - 1, "/tmp/.X11-unix/X%d", number);
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + n);
        const Step step =
            ask_socket(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline);
        if (step != Step::refused) return step;
    }
    return Step::refused;
}

Step ask_tcp(const char* host, int number, long long deadline) {
    char port[16];
    std::snprintf(port, sizeof port, "%d", x_tcp_port + number);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, port, &hints, &found) != 0) return Step::refused;
    Step step = Step::refused;
    for (addrinfo* a = found; a && step == Step::refused; a = a->ai_next)
        step = ask_socket(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
    freeaddrinfo(found);
    return step;
}

}  // namespace

XDisplayAddress parse_x_display(const char* display) {
    XDisplayAddress a;
    if (!display || !*display || display[0] == '/') return a;  // a socket's path
    const char* colon = std::strrchr(display, ':');
    if (!colon) return a;
    const char* name = display;
    const char* slash = std::strchr(display, '/');
    const char* protocol = nullptr;
    if (slash) {
        if (slash > colon) return a;
        protocol = display;
        name = slash + 1;
    }
    for (const char* p = name; p < colon; ++p)
        if (*p == ':') return a;  // DECnet's "::", or an address of IPv6
    const char* p = colon + 1;
    int screen = 0;
    if (!digits(p, a.number, 65535 - x_tcp_port)) return a;
    if (*p == '.' && !digits(++p, screen, 65535)) return a;
    if (*p) return a;
    const bool unix_host = name == colon || same(name, colon, "unix");
    if (!protocol) {
        a.local = unix_host;
        a.tcp = name == colon || !unix_host;
    } else if (same(protocol, slash, "unix")) {
        if (!unix_host) return a;
        a.local = true;
    } else if (same(protocol, slash, "tcp") || same(protocol, slash, "inet") ||
               same(protocol, slash, "inet6")) {
        a.tcp = true;
    } else {
        return a;
    }
    if (a.tcp && !unix_host) {
        const std::size_t n = static_cast<std::size_t>(colon - name);
        if (n >= sizeof a.host) return a;
        std::memcpy(a.host, name, n);
        a.host[n] = '\0';
    } else {
        std::snprintf(a.host, sizeof a.host, "localhost");
    }
    a.valid = true;
    return a;
}

XAnswer x_display_answers(const char* display, int timeout_ms) {
    const XDisplayAddress a = parse_x_display(display);
    if (!a.valid) return XAnswer::unknown;
    const long long deadline = now_ms() + timeout_ms;
    Step step = Step::refused;
    if (a.local) step = ask_local(a.number, deadline);
    if (step == Step::refused && a.tcp) step = ask_tcp(a.host, a.number, deadline);
    switch (step) {
        case Step::answered:
            return XAnswer::answered;
        case Step::silent:
            return XAnswer::silent;
        default:
            return XAnswer::unreachable;
    }
}
