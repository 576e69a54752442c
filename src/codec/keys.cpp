#include "codec/keys.hpp"

#include "codec/cp866.hpp"
#include "codec/utf8.hpp"

namespace {

constexpr int escape = 0x1B;

Key plain(int c) { return Key{{static_cast<unsigned char>(c), 0}, 1}; }
Key extended(unsigned char code) { return Key{{0, code}, 2}; }

// Keys named by the final byte of CSI or SS3 sequences (xterm, tmux).
unsigned char scan_for_final(int final) {
    switch (final) {
        case 'A':
            return scan::up;
        case 'B':
            return scan::down;
        case 'C':
            return scan::right;
        case 'D':
            return scan::left;
        case 'H':
            return scan::home;
        case 'F':
            return scan::end;
        case 'P':
            return scan::f1;
        case 'Q':
            return scan::f1 + 1;
        case 'R':
            return scan::f1 + 2;
        case 'S':
            return scan::f1 + 3;
        case 'Z':
            return scan::shift_tab;
        default:
            return scan::unknown;
    }
}

// Keys of the form CSI n ~ (VT220 style, xterm, tmux, the Linux console).
unsigned char scan_for_tilde(int n) {
    switch (n) {
        case 1:
        case 7:
            return scan::home;
        case 2:
            return scan::insert;
        case 3:
            return scan::del;
        case 4:
        case 8:
            return scan::end;
        case 5:
            return scan::page_up;
        case 6:
            return scan::page_down;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return static_cast<unsigned char>(scan::f1 + (n - 11));
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return static_cast<unsigned char>(scan::f1 + 5 + (n - 17));
        case 23:
            return scan::f11;
        case 24:
            return scan::f12;
        default:
            return scan::unknown;
    }
}

}  // namespace

int KeyDecoder::take_first(KeySource& source) {
    if (pushed_back_ >= 0) {
        int c = pushed_back_;
        pushed_back_ = -1;
        return c;
    }
    return source.first();
}

Key KeyDecoder::decode(KeySource& source) {
    int c = take_first(source);
    if (c < 0) return Key{{0, 0}, 0};
    if (c == escape) {
        int next = source.next();
        if (next == '[') return decode_csi(source);
        if (next == 'O') return decode_ss3(source);
        pushed_back_ = next;  // a lone Escape; the byte after it is the next key
        return plain(escape);
    }
    if (c == 0x7F) return plain(8);  // the terminal's Backspace
    if (Utf8Decoder::is_lead(static_cast<unsigned char>(c))) return decode_utf8(c, source);
    return plain(c);
}

Key KeyDecoder::decode_csi(KeySource& source) {
    int first_param = -1;  // only the first parameter names the key
    bool in_first = true;
    int c = source.next();
    if (c == '[') {  // Linux console F1-F5: ESC [ [ A..E
        int f = source.next();
        if (f >= 'A' && f <= 'E') return extended(static_cast<unsigned char>(scan::f1 + (f - 'A')));
        if (f >= 0 && f < 0x40) pushed_back_ = f;
        return extended(scan::unknown);
    }
    for (;; c = source.next()) {
        if (c < 0) return extended(scan::unknown);  // cut short
        if (c >= '0' && c <= '9') {
            if (in_first && first_param < 1000)  // no key needs more; a long run cannot overflow
                first_param = (first_param < 0 ? 0 : first_param * 10) + (c - '0');
        } else if (c >= 0x3A && c <= 0x3F) {
            in_first = false;  // ';' and friends: modifiers follow
        } else if (c >= 0x20 && c <= 0x2F) {
            in_first = false;  // intermediate bytes
        } else if (c >= 0x40 && c <= 0x7E) {
            if (c == '~') return extended(scan_for_tilde(first_param));
            return extended(scan_for_final(c));
        } else {
            pushed_back_ = c;  // not part of a sequence
            return extended(scan::unknown);
        }
    }
}

Key KeyDecoder::decode_ss3(KeySource& source) {
    int c = source.next();
    while (c >= '0' && c <= '9') c = source.next();  // modifier parameter
    if (c < 0) return extended(scan::unknown);
    if (c == 'M') return plain(13);  // keypad Enter in application mode
    if (c >= 0x40 && c <= 0x7E) return extended(scan_for_final(c));
    pushed_back_ = c;
    return extended(scan::unknown);
}

Key KeyDecoder::decode_utf8(int lead, KeySource& source) {
    Utf8Decoder utf8;
    utf8.feed(static_cast<unsigned char>(lead));
    for (;;) {
        int c = source.next();
        if (c < 0) return plain('?');  // cut short: a broken character is still one key
        switch (utf8.feed(static_cast<unsigned char>(c))) {
            case Utf8Decoder::Step::character: {
                int byte = cp866_from_unicode(utf8.code());
                return plain(byte >= 0x20 ? byte : '?');
            }
            case Utf8Decoder::Step::more:
                break;
            default:
                pushed_back_ = c;  // the start of the next key
                return plain('?');
        }
    }
}
