// The screens' pure rules: the window's key translation and the choice of
// graphics screen.
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <string>

#include "codec/keys.hpp"
#include "screens/choice.hpp"
#include "screens/window_keys.hpp"

namespace {

// --- the window's keys -------------------------------------------------------

TEST(WindowKeys, KeyPresses) {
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
        unsigned char chars[4];
        int n = window_text_chars(c.text, chars, c.room);
        EXPECT_EQ(std::vector<int>(chars, chars + n), c.chars) << c.name;
    }
}

TEST(Choice, PictureForTheAnswers) {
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

}  // namespace
