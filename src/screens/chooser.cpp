// The graphics screen's one face: the window when a display can be opened,
// else the picture on the terminal when the terminal can show one, else no
// graphics. LSQFIT_GRAPHICS names one of them instead. And the one key wait,
// over the terminal and whichever graphics screen is shown.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/visible.hpp"
#include "platform/backend.hpp"
#include "screens/batch.hpp"
#include "screens/choice.hpp"
#include "screens/picture.hpp"
#include "screens/tty.hpp"
#include "screens/window.hpp"

namespace {

constexpr int answer_timeout_ms = terminal_answer_timeout_ms;
constexpr unsigned char end_of_input_key = 0x1A;

int queued_key = -1;  // the second character of an extended key

void redraw_picture() { picture_present(true); }

// The picture is drawn again on a resize or a resume, from the terminal's wait.
bool show_picture(PictureMode mode, const TerminalReplies& replies, char* message,
                  std::size_t size) {
    if (!picture_open(mode, replies, message, size)) return false;
    terminal_on_redraw(redraw_picture);
    return true;
}

PictureMode wished_picture(GraphicsWish wish) {
    switch (wish) {
        case GraphicsWish::sixel:
            return PictureMode::sixel;
        case GraphicsWish::kitty:
            return PictureMode::kitty;
        case GraphicsWish::iterm:
            return PictureMode::iterm;
        case GraphicsWish::symbols:
            return PictureMode::symbols;
        default:
            return PictureMode::none;
    }
}

// tmux and screen take an APC string for a window title, and pass no kitty
// image through: they are not asked.
bool ask_kitty() {
    const char* term = std::getenv("TERM");
    if (std::getenv("TMUX")) return false;
    return !(term && (std::strncmp(term, "screen", 6) == 0 || std::strncmp(term, "tmux", 4) == 0));
}

bool names_iterm() {
    const char* program = std::getenv("TERM_PROGRAM");
    return program && std::strcmp(program, "iTerm.app") == 0;
}

bool term_is_dumb() {
    const char* term = std::getenv("TERM");
    return term && std::strcmp(term, "dumb") == 0;
}

// A window was to be expected where a display is named; the picture taking
// its place says why, once, on standard error, before it is shown. With no
// display named nothing is said: the picture is what the user gets anyway.
// The names in the cause come from the environment: their control characters
// are shown as escapes, and stay on the line.
void say_why_no_window(const char* cause) {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && !(wayland && *wayland)) return;
    std::string line = "lsqfit: no window, the plot is shown in the terminal: ";
    line += visible_text(cause);
    line += '\n';
    (void)!write(STDERR_FILENO, line.data(), line.size());
}

// The terminal's own answer decides; no answer, TERM=dumb or output that is
// not a terminal: no picture. Output that is not a terminal needs no word of
// its own, message stays empty.
bool open_picture(const char* window_cause, char* message, std::size_t size) {
    message[0] = '\0';
    if (!terminal_output_is_tty()) return false;
    if (term_is_dumb()) {
        std::snprintf(message, size, "TERM=dumb shows no pictures");
        return false;
    }
    const TerminalReplies replies = terminal_ask(answer_timeout_ms, ask_kitty());
    const PictureMode mode = choose_picture(replies, names_iterm());
    if (mode == PictureMode::none) {
        std::snprintf(message, size, "the terminal does not answer");
        return false;
    }
    if (!picture_load(mode, message, size)) return false;
    say_why_no_window(window_cause);
    return show_picture(mode, replies, message, size);
}

bool key_waiting() { return terminal_key_waiting() || terminal_ready(); }

// The first wait, after the listing, gets the graphics screen ready while the
// user reads: SDL loaded and its video started, or libchafa loaded for a
// picture, so that the key shows it at once. Once a key waits, the steps left
// are left to the key, which would have started them all. Nothing is shown
// and nothing reported here: a failure is the graphics stage's to report.
// The terminal is not asked yet: its answers are for the moment of the key.
void prepare_graphics() {
    static bool done = false;
    if (done) return;
    done = true;
    const GraphicsWish wish = graphics_wish(std::getenv("LSQFIT_GRAPHICS"));
    if (wish == GraphicsWish::none || key_waiting()) return;
    bool picture = wish != GraphicsWish::automatic && wish != GraphicsWish::window;
    if (!picture) {
        backend_interrupt_at_once(true);  // a display may take the start and never answer
        const bool window = window_prepare(key_waiting);
        backend_interrupt_at_once(false);
        picture = !window && wish == GraphicsWish::automatic && terminal_output_is_tty() &&
                  !term_is_dumb();
    }
    if (picture && !key_waiting()) picture_prepare();
}

}  // namespace

namespace {

bool open_graphics(char* message, std::size_t size) {
    if (batch_active()) return true;  // the framebuffer alone
    const GraphicsWish wish = graphics_wish(std::getenv("LSQFIT_GRAPHICS"));
    switch (wish) {
        case GraphicsWish::none:
            std::snprintf(message, size, "LSQFIT_GRAPHICS=none");
            return false;
        case GraphicsWish::window:
            return window_open(message, size);
        case GraphicsWish::automatic:
            break;
        default:
            return show_picture(wished_picture(wish), terminal_ask(answer_timeout_ms, ask_kitty()),
                                message, size);
    }
    char window_cause[256];
    if (window_open(window_cause, sizeof window_cause)) return true;
    char picture_cause[128];
    if (open_picture(window_cause, picture_cause, sizeof picture_cause)) return true;
    std::snprintf(message, size, "%s%s%s", window_cause, picture_cause[0] ? "; " : "",
                  picture_cause);
    return false;
}

}  // namespace

bool backend_graphics_open(char* message, std::size_t size) {
    if (open_graphics(message, size)) return true;
    make_visible(message, size);  // it names the display and says SDL's words: one line, no control
    return false;
}

// Closing either leaves the text screen blank.
void backend_graphics_close() {
    if (picture_active()) {
        terminal_on_redraw(nullptr);
        picture_close();
        backend_clear();
    }
    if (window_active()) {
        window_close();
        backend_clear();
    }
}

unsigned char backend_read_key() {
    if (batch_active()) return ' ';  // no one to wait for
    if (queued_key >= 0) {
        auto c = static_cast<unsigned char>(queued_key);
        queued_key = -1;
        return c;
    }
    prepare_graphics();
    for (;;) {
        if (terminal_input_ended()) return end_of_input_key;  // a closed input never blocks
        Key key{};
        backend_check_interrupt();  // before a picture that may take long to draw
        if (picture_active()) picture_present(false);
        if (window_active() && !terminal_key_waiting()) {
            const TerminalWatch t = terminal_watch();
            WindowWake why =
                window_wait(t.input, t.wake, t.screen, key.chars, &key.count, terminal_interrupt);
            if (why == WindowWake::terminal) {
                if (!terminal_ready()) continue;
                key = terminal_read_key();
            }
        } else {
            key = terminal_read_key();
        }
        backend_check_interrupt();
        if (key.count == 0) return end_of_input_key;
        if (key.count == 2) queued_key = key.chars[1];
        return key.chars[0];
    }
}
