// What the window's keyboard events mean to the program: the PC characters of
// a key press and of a text event. Pure functions of the event's fields, so
// that they can be checked without a window.
#pragma once

#include <cstdint>

struct WindowKey {
    unsigned char chars[2];
    int count;       // 0: no character (a text event brings the key's character)
    bool interrupt;  // Ctrl-C or Ctrl-Break: the run is to be interrupted
};

// A key press: an SDL key code (SDL_Keycode) and its modifier state (SDL_Keymod).
WindowKey window_key(std::int32_t key, std::uint16_t modifiers);

// The characters of a text event's UTF-8 text, one code-page-866 byte per
// character ('?' for what the code page lacks or a broken character), at most
// room of them; returns how many.
int window_text_chars(const char* text, unsigned char* chars, int room);
