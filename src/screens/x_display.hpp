// The X display named by DISPLAY, asked whether it answers before SDL opens
// it: a server that takes the connection and never answers would hold Xlib's
// start for good, with no way to give it a bound.
#pragma once

#include <cstddef>

// Where a DISPLAY value says the server listens, as Xlib reads it:
// [protocol/][host]:number[.screen]. No host or "unix" is this machine's
// socket (and, with neither host nor protocol, its TCP port after that); any
// other host is reached over TCP at port 6000 + number.
struct XDisplayAddress {
    bool valid = false;  // false for what is not read here (DECnet, paths)
    bool local = false;  // the Unix socket of the display number
    bool tcp = false;    // the TCP port (local: only when the socket is not there)
    char host[256] = "";
    int number = 0;
};

XDisplayAddress parse_x_display(const char* display);

enum class XAnswer {
    answered,     // the server replied to the connection setup (any reply)
    silent,       // it took the connection, or kept it pending, and said nothing
    unreachable,  // nothing listens there: Xlib fails at once and says so itself
    unknown,      // not a display read here: left to Xlib
};

// Connects, sends the connection setup request and waits for the first byte
// of the reply, for at most timeout_ms in all. Signals do not cut the wait
// short.
XAnswer x_display_answers(const char* display, int timeout_ms);
