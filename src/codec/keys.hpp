// Turns the bytes a terminal sends into the characters a PC keyboard gives:
// plain keys are one character; arrows, Home, End, PgUp, PgDn, Ins, Del and
// F1-F12 arrive as escape sequences and become 0 followed by the PC scan code.
#pragma once

#include <cstdint>

struct Key {
    unsigned char chars[2];
    int count;  // 0: the input has ended; 1: plain; 2: extended (0, scan code)
};

namespace scan {
inline constexpr unsigned char shift_tab = 15, f1 = 59, home = 71, up = 72, page_up = 73, left = 75,
                               right = 77, end = 79, down = 80, page_down = 81, insert = 82,
                               del = 83, f11 = 133, f12 = 134, unknown = 0;
}

// Where the bytes come from. first() blocks for the first byte of a key and
// gives -1 when the input has ended; next() gives the following byte, or -1
// when none arrives within a short time (which is how a lone Escape is told
// apart from the start of a sequence).
class KeySource {
   public:
    virtual int first() = 0;
    virtual int next() = 0;

   protected:
    ~KeySource() = default;
};

class KeyDecoder {
   public:
    Key decode(KeySource& source);
    // A byte read ahead is waiting: the next decode needs no new input.
    bool has_pending() const { return pushed_back_ >= 0; }

   private:
    int take_first(KeySource& source);
    Key decode_csi(KeySource& source);
    Key decode_ss3(KeySource& source);
    Key decode_utf8(int lead, KeySource& source);

    int pushed_back_ = -1;  // a byte read ahead that belongs to the next key
};
