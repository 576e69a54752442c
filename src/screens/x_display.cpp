/*
 * Finds out whether the X server behind a display name replies to a connection setup before a
 * deadline. The name is parsed into a display number and the transports to try; the local sockets
 * come first, then TCP if those refuse. Each attempt opens its own non-blocking socket, connects,
 * sends a setup request with a cookie if one is found, and waits for the first sign of a reply. A
 * refusal moves on to the next address, while an answer or silence ends the search. The deadline
 * is one absolute time shared by the attempts, so a retry does not start the wait afresh.
 */
#include "screens/x_display.hpp"

#include <X11/X.h>
#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/clock.hpp"

namespace {

constexpr int x_tcp_port = 6000;

// Reads a run of decimal digits and leaves p behind it. Testing the limit after each digit also
// keeps value from overflowing: with a limit of 65535 it never exceeds 655359.
bool digits(const char*& p, int& value, int limit) {
    if (*p < '0' || *p > '9') return false;
    value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > limit) return false;
    }
    return true;
}

// The range has no terminating zero, so the lengths are compared first; otherwise "uni" would pass
// for "unix".
bool same(const char* begin, const char* end, const char* word) {
    const std::size_t n = static_cast<std::size_t>(end - begin);
    return std::strlen(word) == n && std::strncmp(begin, word, n) == 0;
}

// Never negative, because poll takes a negative timeout as an endless wait.
int left_ms(long long deadline) {
    const long long left = deadline - monotonic_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Whether the events came before the deadline; a signal only costs the time
// it took.
bool wait_until(int fd, short events, long long deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, left_ms(deadline));
        // Errors and hang-ups count as events too, so true does not yet mean success; ask reads
        // SO_ERROR after a connect for that reason.
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

void pause_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep stores the unslept rest back in t, so an interrupted pause goes on instead of
    // starting over.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// The connection setup request: little-endian, protocol 11.0, with the
// cookie Xlib would send, found the way Xlib finds it (the peer's address
// family, this host's name for a local one). An ssh forwarding writes a line
// of its own on the user's terminal for a connection without its cookie; a
// server without one answers all the same. libXau comes with Xlib, so it is
// reached through the loader.
struct SetupRequest {
    // A 12-byte header, then room for the 18-character cookie name padded to 20 and for up to 256
    // bytes of cookie data.
    unsigned char bytes[12 + 20 + 256] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::size_t size = 12;
};

// Adds the cookie to the request in place. Each early return leaves the bare 12-byte header, which
// is a complete request without authorization.
void add_cookie(int fd, int number, SetupRequest& request) {
    static void* xau = dlopen("libXau.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!xau) return;
    decltype(&XauGetBestAuthByAddr) best = nullptr;
    decltype(&XauDisposeAuth) dispose = nullptr;
    void* symbols[2] = {dlsym(xau, "XauGetBestAuthByAddr"), dlsym(xau, "XauDisposeAuth")};
    if (!symbols[0] || !symbols[1]) return;
    std::memcpy(&best, &symbols[0], sizeof best);
    std::memcpy(&dispose, &symbols[1], sizeof dispose);

    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) return;
    // Stays local for a Unix socket and for the loopback addresses tested below; the cookie is
    // then looked up by host name, not by address.
    unsigned short family = FamilyLocal;
    const char* address = nullptr;
    std::size_t address_length = 0;
    if (peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        if (ntohl(in->sin_addr.s_addr) != INADDR_LOOPBACK) {
            family = FamilyInternet;
            address = reinterpret_cast<const char*>(&in->sin_addr);
            address_length = sizeof in->sin_addr;
        }
    } else if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        if (!IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) {
            const bool v4 = IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr);
            family = v4 ? FamilyInternet : FamilyInternet6;
            // A mapped IPv4 address sits in the last 4 of the 16 bytes, hence the offset of 12.
            address = reinterpret_cast<const char*>(&in6->sin6_addr) + (v4 ? 12 : 0);
            address_length = v4 ? 4 : sizeof in6->sin6_addr;
        }
    }
    char host[256];
    if (family == FamilyLocal) {
        if (gethostname(host, sizeof host) != 0) return;
        // gethostname may leave a truncated name without its terminating zero.
        host[sizeof host - 1] = '\0';
        address = host;
        address_length = std::strlen(host);
    }
    char display_number[16];
    const int number_length = std::snprintf(display_number, sizeof display_number, "%d", number);
    char mit[] = "MIT-MAGIC-COOKIE-1";
    char* types[] = {mit};
    const int type_lengths[] = {static_cast<int>(sizeof mit - 1)};
    Xauth* auth =
        best(family, static_cast<unsigned short>(address_length), address,
             static_cast<unsigned short>(number_length), display_number, 1, types, type_lengths);
    if (!auth) return;
    const std::size_t name = auth->name_length, data = auth->data_length;
    // The protocol pads both fields to multiples of 4: a name of 18 bytes takes 20, and data of 16
    // stays 16, for a request of 48 bytes. The header carries the unpadded lengths, low byte
    // first.
    const std::size_t padded_name = (name + 3) / 4 * 4, padded_data = (data + 3) / 4 * 4;
    if (12 + padded_name + padded_data <= sizeof request.bytes) {
        request.bytes[6] = static_cast<unsigned char>(name);
        request.bytes[7] = static_cast<unsigned char>(name >> 8);
        request.bytes[8] = static_cast<unsigned char>(data);
        request.bytes[9] = static_cast<unsigned char>(data >> 8);
        std::memcpy(request.bytes + 12, auth->name, name);
        std::memcpy(request.bytes + 12 + padded_name, auth->data, data);
        request.size = 12 + padded_name + padded_data;
    }
    dispose(auth);
}

enum class Step { answered, silent, refused };

// One address: connected, asked, answered within the deadline.
Step ask(int fd, const sockaddr* address, socklen_t length, int number, long long deadline) {
    while (connect(fd, address, length) != 0) {
        if (errno == EAGAIN) {  // a Unix socket whose queue is full: try again
            const int left = left_ms(deadline);
            if (left == 0) return Step::silent;
            pause_ms(left < 20 ? left : 20);
            continue;
        }
        if (errno != EINPROGRESS) return Step::refused;
        if (!wait_until(fd, POLLOUT, deadline)) return Step::silent;
        // A failed connection becomes writable as well; only SO_ERROR tells it from an established
        // one.
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return Step::refused;
        break;
    }
    // Any reply will do, a refusal too.
    SetupRequest request;
    // Only now, since the cookie lookup asks the connected socket for its peer.
    add_cookie(fd, number, request);
    if (send(fd, request.bytes, request.size, MSG_NOSIGNAL) != static_cast<ssize_t>(request.size))
        return Step::answered;  // closed at once: Xlib will say so
    return wait_until(fd, POLLIN, deadline) ? Step::answered : Step::silent;
}

Step ask_socket(int family, const sockaddr* address, socklen_t length, int number,
                long long deadline) {
    // Non-blocking, so that connect returns at once and the deadline governs the wait.
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Step::refused;
    const Step step = ask(fd, address, length, number, deadline);
    close(fd);
    return step;
}

// The abstract socket first, then the file, as Xlib on Linux tries them.
Step ask_local(int number, long long deadline) {
    for (bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // An abstract name starts after a zero byte, which the cleared address already holds.
        char* path = address.sun_path + (abstract ? 1 : 0);
        const int n =
            std::snprintf(path, sizeof address.sun_path - 1, "/tmp/.X11-unix/X%d", number);
        // Counts no terminating zero, because every counted byte belongs to an abstract name.
        // Display 0 has a 17-character path: 2 + 1 + 17 = 20 for the abstract socket, 19 for the
        // file.
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + n);
        const Step step = ask_socket(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length,
                                     number, deadline);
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
        step = ask_socket(a->ai_family, a->ai_addr, a->ai_addrlen, number, deadline);
    freeaddrinfo(found);
    return step;
}

}  // namespace

// Splits [protocol/][host]:number[.screen]. valid is set only at the end, so each early return
// rejects the name.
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
    // The limit, 59535, keeps the TCP port within 65535.
    if (!digits(p, a.number, 65535 - x_tcp_port)) return a;
    // The screen is checked for form but not kept, as it plays no part in the connection.
    if (*p == '.' && !digits(++p, screen, 65535)) return a;
    if (*p) return a;
    const bool unix_host = name == colon || same(name, colon, "unix");
    if (!protocol) {
        a.local = unix_host;
        // ":0" allows both transports, "unix:0" only the local one, "host:0" only TCP.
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
        // A name that would leave no room for the terminating zero is rejected, not cut to another
        // host's name.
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
    const long long deadline = monotonic_ms() + timeout_ms;
    Step step = Step::refused;
    if (a.local) step = ask_local(a.number, deadline);
    // step is still refused when no local attempt was made, so a TCP-only name comes straight
    // here.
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
