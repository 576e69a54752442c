/*
 * Turns SDL key presses and text events into the characters of a PC keyboard. window_key tries a
 * control character first, then an extended key, then Ctrl with a letter; a key that is none of
 * these yields no character, since its text comes in an event of its own for window_text_chars to
 * convert. Nothing is kept between calls: the UTF-8 decoder lives for one text only.
 */
#include "screens/window_keys.hpp"

#include <SDL_keycode.h>

#include "codec/cp866.hpp"
#include "codec/keys.hpp"
#include "codec/utf8.hpp"

namespace {

// Keys that the window reports as key codes rather than text.
int extended_code(SDL_Keycode key) {
    switch (key) {
        case SDLK_UP:
            return scan::up;
        case SDLK_DOWN:
            return scan::down;
        case SDLK_LEFT:
            return scan::left;
        case SDLK_RIGHT:
            return scan::right;
        case SDLK_HOME:
            return scan::home;
        case SDLK_END:
            return scan::end;
        case SDLK_PAGEUP:
            return scan::page_up;
        case SDLK_PAGEDOWN:
            return scan::page_down;
        case SDLK_INSERT:
            return scan::insert;
        case SDLK_DELETE:
            return scan::del;
        case SDLK_F11:
            return scan::f11;
        case SDLK_F12:
            return scan::f12;
        default:
            // Relies on F1 to F10 being consecutive in both numberings: F3 gives scan::f1 + 2.
            if (key >= SDLK_F1 && key <= SDLK_F10)
                return scan::f1 + static_cast<int>(key - SDLK_F1);
            return -1;
    }
}

int control_char(SDL_Keycode key) {
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return 13;
        case SDLK_ESCAPE:
            return 27;
        case SDLK_BACKSPACE:
            return 8;
        case SDLK_TAB:
            return 9;
        default:
            return -1;
    }
}

}  // namespace

WindowKey window_key(std::int32_t key, std::uint16_t modifiers) {
    WindowKey k{{0, 0}, 0, false};
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    // Decided apart from the characters: Ctrl-C interrupts and also yields character 3, while Ctrl
    // with Pause interrupts with a count of 0.
    k.interrupt = ctrl && (key == SDLK_c || key == SDLK_PAUSE || key == SDLK_CANCEL);
    if (int c = control_char(key); c >= 0) {
        k.chars[k.count++] = static_cast<unsigned char>(c);
    } else if (int s = extended_code(key); s >= 0) {
        // The leading 0 tells an extended key from a plain character; the pair fills chars
        // completely.
        k.chars[k.count++] = 0;
        k.chars[k.count++] = static_cast<unsigned char>(s);
    } else if (ctrl && key >= SDLK_a && key <= SDLK_z) {  // no text comes for these
        k.chars[k.count++] = static_cast<unsigned char>(key - SDLK_a + 1);
    }
    return k;
}

int window_text_chars(const char* text, unsigned char* chars, int room) {
    // One key may bring several characters; each is one character here.
    Utf8Decoder utf8;
    int count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // in_character() keeps the loop going at the terminating zero, so that a character cut off
    // there still yields its '?'.
    while (count < room && (*p || utf8.in_character())) {
        if (!*p) {  // the text ends inside a character
            chars[count++] = '?';
            break;
        }
        switch (utf8.feed(*p)) {
            case Utf8Decoder::Step::character: {
                int b = cp866_from_unicode(utf8.code());
                // Control codes become '?' as well, so a text event delivers no byte below 0x20.
                chars[count++] = static_cast<unsigned char>(b >= 0x20 ? b : '?');
                ++p;
                break;
            }
            case Utf8Decoder::Step::more:
                ++p;
                break;
            case Utf8Decoder::Step::invalid:
                chars[count++] = '?';
                ++p;
                break;
            case Utf8Decoder::Step::broken:
                chars[count++] = '?';  // the byte starts the next character
                break;
        }
    }
    return count;
}
