// The screens' pure rules: the window's key translation, the choice of
// graphics screen, and how an X display is found and asked whether it answers.
#include <SDL_keycode.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "codec/keys.hpp"
#include "screens/choice.hpp"
#include "screens/window_keys.hpp"
#include "screens/x_display.hpp"

namespace {

// --- the window's keys -------------------------------------------------------

TEST(WindowKeys, KeyPresses) {
    // A key with no character of its own gives two values, 0 and then a code, so Up is {0, 72}. An
    // empty list means the press yields nothing, as for a plain letter, whose character comes as a
    // text event. The interrupt is separate: Ctrl-C gives 3 and the interrupt, Ctrl-Break the
    // interrupt alone.
    struct Case {
        const char* name;
        SDL_Keycode key;
        std::uint16_t modifiers;
        std::vector<int> chars;
        bool interrupt;
    } cases[] = {
        {"Up", SDLK_UP, KMOD_NONE, {0, 72}, false},
        {"Down", SDLK_DOWN, KMOD_NONE, {0, 80}, false},
        {"Left", SDLK_LEFT, KMOD_NONE, {0, 75}, false},
        {"Right", SDLK_RIGHT, KMOD_NONE, {0, 77}, false},
        {"Home", SDLK_HOME, KMOD_NONE, {0, 71}, false},
        {"End", SDLK_END, KMOD_NONE, {0, 79}, false},
        {"PgUp", SDLK_PAGEUP, KMOD_NONE, {0, 73}, false},
        {"PgDn", SDLK_PAGEDOWN, KMOD_NONE, {0, 81}, false},
        {"Insert", SDLK_INSERT, KMOD_NONE, {0, 82}, false},
        {"Delete", SDLK_DELETE, KMOD_NONE, {0, 83}, false},
        {"F1", SDLK_F1, KMOD_NONE, {0, 59}, false},
        {"F2", SDLK_F2, KMOD_NONE, {0, 60}, false},
        {"F3", SDLK_F3, KMOD_NONE, {0, 61}, false},
        {"F4", SDLK_F4, KMOD_NONE, {0, 62}, false},
        {"F5", SDLK_F5, KMOD_NONE, {0, 63}, false},
        {"F6", SDLK_F6, KMOD_NONE, {0, 64}, false},
        {"F7", SDLK_F7, KMOD_NONE, {0, 65}, false},
        {"F8", SDLK_F8, KMOD_NONE, {0, 66}, false},
        {"F9", SDLK_F9, KMOD_NONE, {0, 67}, false},
        {"F10", SDLK_F10, KMOD_NONE, {0, 68}, false},
        {"F11", SDLK_F11, KMOD_NONE, {0, 133}, false},
        {"F12", SDLK_F12, KMOD_NONE, {0, 134}, false},
        {"Shift-F5 gives F5", SDLK_F5, KMOD_LSHIFT, {0, 63}, false},
        {"Ctrl-Up gives Up", SDLK_UP, KMOD_RCTRL, {0, 72}, false},
        {"Enter", SDLK_RETURN, KMOD_NONE, {13}, false},
        {"keypad Enter", SDLK_KP_ENTER, KMOD_NONE, {13}, false},
        {"Escape", SDLK_ESCAPE, KMOD_NONE, {27}, false},
        {"Backspace", SDLK_BACKSPACE, KMOD_NONE, {8}, false},
        {"Tab", SDLK_TAB, KMOD_NONE, {9}, false},
        {"Ctrl-A", SDLK_a, KMOD_LCTRL, {1}, false},
        {"Ctrl-Z", SDLK_z, KMOD_RCTRL, {26}, false},
        {"Ctrl-C interrupts", SDLK_c, KMOD_LCTRL, {3}, true},
        {"Ctrl-Break interrupts", SDLK_PAUSE, KMOD_LCTRL, {}, true},
        {"Ctrl-Cancel interrupts", SDLK_CANCEL, KMOD_RCTRL, {}, true},
        {"Pause alone does not", SDLK_PAUSE, KMOD_NONE, {}, false},
        {"a letter comes as text", SDLK_a, KMOD_NONE, {}, false},
        {"so does Shift-C", SDLK_c, KMOD_LSHIFT, {}, false},
        {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, {}, false},
    };
    for (const Case& c : cases) {
        WindowKey k = window_key(c.key, c.modifiers);
        EXPECT_EQ(std::vector<int>(k.chars, k.chars + k.count), c.chars) << c.name;
        EXPECT_EQ(k.interrupt, c.interrupt) << c.name;
    }
}

TEST(WindowKeys, TextEvents) {
    // The text is UTF-8 and the results are bytes of the code page: D0 96 is U+0416, expected as
    // 0x86. A character the page lacks becomes one '?', however many bytes it has. The overlong
    // pair gives a '?' for each byte, while a lead byte without its continuation gives one and
    // leaves the next letter intact.
    struct Case {
        const char* name;
        const char* text;
        int room;
        std::vector<int> chars;
    } cases[] = {
        {"a letter", "a", 2, {'a'}},
        {"a Cyrillic letter", "\xd0\x96", 2, {0x86}},
        {"two characters from one key",
         "\xd1\x91"
         "a",
         2,
         {0xF1, 'a'}},
        {"no more than there is room for", "abc", 2, {'a', 'b'}},
        {"outside the code page", "\xe2\x82\xac", 2, {'?'}},
        {"four bytes", "\xf0\x9f\x98\x80", 2, {'?'}},
        {"overlong form", "\xc1\x81", 2, {'?', '?'}},
        {"broken, then a letter", "\xd0z", 2, {'?', 'z'}},
        {"cut short", "\xe2\x95", 2, {'?'}},
        {"empty", "", 2, {}},
    };
    for (const Case& c : cases) {
        // Larger than the room of 2 that each case passes, so a result one or two characters too
        // long shows as a wrong vector, not as a write past the array.
        unsigned char chars[4];
        int n = window_text_chars(c.text, chars, c.room);
        EXPECT_EQ(std::vector<int>(chars, chars + n), c.chars) << c.name;
    }
}

TEST(Choice, PictureForTheAnswers) {
    // silent stays as constructed, so the first expectation relies on the replies starting out
    // false: without an answer there is no picture, even when the second argument is true. For a
    // terminal that answered but reported neither format, that argument decides between iterm and
    // symbols.
    TerminalReplies silent, vt102, sixel, kitty, both;
    vt102.answered = sixel.answered = kitty.answered = both.answered = true;
    sixel.sixel = both.sixel = true;
    kitty.kitty = both.kitty = true;
    EXPECT_EQ(choose_picture(silent, true), PictureMode::none);
    EXPECT_EQ(choose_picture(vt102, false), PictureMode::symbols);
    EXPECT_EQ(choose_picture(vt102, true), PictureMode::iterm);
    EXPECT_EQ(choose_picture(sixel, true), PictureMode::sixel);
    EXPECT_EQ(choose_picture(kitty, false), PictureMode::kitty);
    EXPECT_EQ(choose_picture(both, false), PictureMode::kitty);
}

// LSQFIT_GRAPHICS: the six names exactly; anything else, near misses above
// all, lets the program choose.
TEST(Choice, GraphicsWishOfEachName) {
    // The whole string must match, case included, so a trailing space or an added digit falls back
    // to automatic. Null stands for the variable not being set.
    const struct {
        const char* value;
        GraphicsWish wish;
    } cases[] = {
        {"window", GraphicsWish::window},    {"none", GraphicsWish::none},
        {"sixel", GraphicsWish::sixel},      {"kitty", GraphicsWish::kitty},
        {"iterm", GraphicsWish::iterm},      {"symbols", GraphicsWish::symbols},
        {"Sixel", GraphicsWish::automatic},  {"iterm2", GraphicsWish::automatic},
        {"item", GraphicsWish::automatic},   {"window ", GraphicsWish::automatic},
        {"symbol", GraphicsWish::automatic}, {"", GraphicsWish::automatic},
        {"NONE", GraphicsWish::automatic},   {nullptr, GraphicsWish::automatic},
    };
    for (const auto& c : cases)
        EXPECT_EQ(graphics_wish(c.value), c.wish) << (c.value ? c.value : "(unset)");
}

// --- the X display ------------------------------------------------------------

// DISPLAY as Xlib reads it; whatever it does not read as a socket or a port
// here is left to Xlib.
TEST(XDisplay, WhereTheServerListens) {
    // local and tcp are the ways by which the server may be reached. A bare :0 allows both, unix
    // before the colon or slash leaves the local socket alone, and a host or a tcp prefix leaves
    // TCP alone. The screen in :12.3 is accepted but not part of the number. The port is 6000 plus
    // the number, so 59535 is the last that fits.
    const struct {
        const char* value;
        bool valid, local, tcp;
        const char* host;
        int number;
    } cases[] = {
        {":0", true, true, true, "localhost", 0},
        {":12.3", true, true, true, "localhost", 12},
        {"unix:5", true, true, false, "localhost", 5},
        {"unix:5.0", true, true, false, "localhost", 5},
        {"host:3", true, false, true, "host", 3},
        {"10.0.0.2:3.1", true, false, true, "10.0.0.2", 3},
        {"unix/:4", true, true, false, "localhost", 4},
        {"unix/unix:4", true, true, false, "localhost", 4},
        {"tcp/:4", true, false, true, "localhost", 4},
        {"tcp/example.org:4", true, false, true, "example.org", 4},
        {"inet6/example.org:4", true, false, true, "example.org", 4},
        {":59535", true, true, true, "localhost", 59535},  // port 65535
        {":59536", false, false, false, "", 0},            // no such port
        {"", false, false, false, "", 0},
        {"0", false, false, false, "", 0},
        {":", false, false, false, "", 0},
        {":x", false, false, false, "", 0},
        {":1x", false, false, false, "", 0},
        {":1.", false, false, false, "", 0},
        {":1.x", false, false, false, "", 0},
        {"host::0", false, false, false, "", 0},  // DECnet
        {"::1:0", false, false, false, "", 0},
        {"/tmp/launch-a/org.x:0", false, false, false, "", 0},
        {"decnet/host:0", false, false, false, "", 0},
        {"unix/host:0", false, false, false, "", 0},
        {"host:0/x", false, false, false, "", 0},
    };
    for (const auto& c : cases) {
        const XDisplayAddress a = parse_x_display(c.value);
        EXPECT_EQ(a.valid, c.valid) << c.value;
        // An invalid address is judged by its flag alone; the other values in those rows are
        // fillers that are not compared.
        if (!c.valid) continue;
        EXPECT_EQ(a.local, c.local) << c.value;
        EXPECT_EQ(a.tcp, c.tcp) << c.value;
        EXPECT_STREQ(a.host, c.host) << c.value;
        EXPECT_EQ(a.number, c.number) << c.value;
    }
    EXPECT_FALSE(parse_x_display(nullptr).valid);
}

std::string display_of(int number) {
    char name[16];
    std::snprintf(name, sizeof name, ":%d", number);
    return name;
}

// A server of display number n on the abstract socket, where Xlib looks
// first: nothing in the file system, so no display of the machine is touched.
// Each test takes its numbers from a range of its own: the tests run side by
// side, and one's probe must never reach another's server.
struct FakeServer {
    // Stays -1 when no number of the range could be taken. A constructor cannot use gtest's ASSERT
    // macros, so the tests that probe the server check this first.
    int fd = -1;
    int number = 0;

    explicit FakeServer(int first) {
        for (number = first; number < first + 100; ++number) {
            fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The first byte of sun_path stays zero from the initialisation, which makes the name
            // abstract on Linux; the text starts at the second byte.
            const int n = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                        "/tmp/.X11-unix/X%d", number);
            // In an abstract name each byte within the length counts, trailing zeros too, so the
            // length must end with the text. For X900 the text has 19 characters, giving 2 + 1 +
            // 19 = 22.
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
            // Once listen succeeds the kernel completes connections by itself, within the backlog,
            // so a client can connect although nothing has called accept.
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 4) == 0)
                return;
            close(fd);
            fd = -1;
        }
    }
    ~FakeServer() {
        if (fd >= 0) close(fd);
    }
    std::string display() const { return display_of(number); }
};

// Milliseconds the probe of the display took, its answer in *answer.
long probe_ms(const std::string& display, int timeout_ms, XAnswer* answer) {
    const auto start = std::chrono::steady_clock::now();
    *answer = x_display_answers(display.c_str(), timeout_ms);
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
}

TEST(XDisplay, ServerThatTakesTheConnectionAndSaysNothing) {
    FakeServer server(900);
    ASSERT_GE(server.fd, 0);
    XAnswer answer{};
    const long ms = probe_ms(server.display(), 300, &answer);
    EXPECT_EQ(answer, XAnswer::silent);
    // The probe must wait out its 300 ms before it calls the server silent. The lower limit allows
    // 10 ms for rounding and timers, the upper one leaves room for a busy machine.
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 1000);
}

// An authority file of one entry, in the format xauth writes: each field
// big-endian, each string after its 16-bit length.
void write_authority(const char* path, const std::string& host, const std::string& number,
                     const std::string& name, const std::string& data) {
    std::string file = {1, 0};  // FamilyLocal, 256
    for (const std::string* field : {&host, &number, &name, &data}) {
        // For the 18 characters of MIT-MAGIC-COOKIE-1 the two length bytes are 0 and 18.
        file += static_cast<char>(field->size() >> 8);
        file += static_cast<char>(field->size() & 255);
        file += *field;
    }
    // Opening with "wb" empties the file, so a second call replaces the entry of the first.
    std::FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
}

// The setup request is what an X server expects first, with the cookie of
// the display when the authority file has one; one byte of any reply is an
// answer.
TEST(XDisplay, ServerThatReplies) {
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    const std::string cookie = "0123456789abcdef";
    // Twelve bytes: 'l' for little-endian, an unused byte, protocol 11 and 0 as 16-bit numbers,
    // the authorisation name and data lengths, here 0, and two unused bytes.
    const std::string header = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The lengths are now 18 and 16. The protocol pads each string to a multiple of four, so the
    // name takes two zero bytes and the cookie none: 12 + 20 + 16 = 48 bytes.
    const std::string with_cookie = std::string{'l', 0, 11, 0, 0, 0, 18, 0, 16, 0, 0, 0} +
                                    "MIT-MAGIC-COOKIE-1" + std::string(2, '\0') + cookie;
    char authority[] = "/tmp/xauthority-XXXXXX";
    const int authority_fd = mkstemp(authority);
    ASSERT_GE(authority_fd, 0);
    close(authority_fd);
    const char* previous = std::getenv("XAUTHORITY");
    // A copy, because setenv may invalidate the pointer getenv returned; after this, previous only
    // tells whether the variable was set.
    const std::string kept = previous ? previous : "";
    // The cookie is found through libXau, which a machine without Xlib (the
    // cross build under its emulator) does not have: there no cookie is sent.
    void* xau = dlopen("libXau.so.6", RTLD_NOW | RTLD_LOCAL);
    // In the false round the authority file names another host, so the request must carry no
    // cookie; the true round needs libXau to find one.
    std::vector<bool> entries = {false};
    if (xau) entries.push_back(true);
    for (const bool entry : entries) {
        FakeServer server(1000);
        ASSERT_GE(server.fd, 0);
        const std::string number = server.display().substr(1);
        write_authority(authority, entry ? host : std::string("elsewhere"), number,
                        "MIT-MAGIC-COOKIE-1", cookie);
        setenv("XAUTHORITY", authority, 1);
        const std::string& expected = entry ? with_cookie : header;
        // Filled by the replier thread and read here only after join, which orders the two
        // accesses without a lock.
        std::string request;
        std::thread replier([&] {
            pollfd waiting{server.fd, POLLIN, 0};  // a probe that never comes fails, not hangs
            if (poll(&waiting, 1, 5000) != 1) return;
            const int client = accept(server.fd, nullptr, nullptr);
            if (client < 0) return;
            // What comes within a moment, more than expected included.
            pollfd reading{client, POLLIN, 0};
            while (poll(&reading, 1, 200) == 1) {
                char part[256];
                const ssize_t n = read(client, part, sizeof part);
                if (n <= 0) break;
                request.append(part, static_cast<std::size_t>(n));
                // Stopping at the expected length spares a correct request the 200 ms of quiet,
                // which would delay the reply. Extra bytes still show when the same read brought
                // them, since part holds more than the longer request.
                if (request.size() >= expected.size()) break;
            }
            (void)!send(client, "", 1, MSG_NOSIGNAL);  // "failed", which is an answer too
            close(client);
        });
        XAnswer answer{};
        const long ms = probe_ms(server.display(), 3000, &answer);
        replier.join();
        EXPECT_EQ(answer, XAnswer::answered) << entry;
        // Well under the 3000 ms allowed, so the probe must return on the reply and not at its
        // timeout.
        EXPECT_LT(ms, 1000) << entry;
        EXPECT_EQ(request, expected) << (entry ? "the cookie of this host" : "no cookie for it");
    }
    // The environment belongs to the whole process, so later tests get it back as it was, unset
    // rather than empty if it was unset.
    if (previous)
        setenv("XAUTHORITY", kept.c_str(), 1);
    else
        unsetenv("XAUTHORITY");
    unlink(authority);
    if (xau) dlclose(xau);
}

TEST(XDisplay, NothingListening) {
    int number = 1100;
    struct stat st {};
    {
        // The inner scope closes this server before the probe runs, so that the probe does not
        // find it listening.
        FakeServer taken(1100);  // the first free abstract number, let go again
        number = taken.number;
    }
    char path[64];
    // A socket file may exist for a number whose abstract name is free, so the search goes on from
    // there until stat finds no such path.
    for (;; ++number) {
        std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", number);
        if (stat(path, &st) != 0) break;
    }
    XAnswer answer{};
    const long ms = probe_ms(display_of(number), 3000, &answer);
    EXPECT_EQ(answer, XAnswer::unreachable);
    EXPECT_LT(ms, 1000);
    // The address table above rejects this form, so the answer is unknown rather than unreachable:
    // no server was looked for at a known place.
    EXPECT_EQ(x_display_answers("host::0", 3000), XAnswer::unknown);
}

}  // namespace
