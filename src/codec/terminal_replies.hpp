// What a terminal answers when asked what it can show, picked out of the
// bytes it sends back. The
// answers arrive on the same input as the keys: whatever is not an answer is
// handed back as typed.
#pragma once

#include <cstddef>
#include <string>

struct TerminalReplies {
    bool answered = false;                // the Primary Device Attributes reply came: the sentinel
    bool sixel = false;                   // a 4 among its parameters
    bool kitty = false;                   // the graphics query was answered OK
    int cell_width = 0, cell_height = 0;  // from CSI 16 t, 0 when unknown
    int text_width = 0, text_height = 0;  // pixels of the text area, from CSI 14 t
    int sixel_width = 0, sixel_height = 0;  // the largest sixel image, from XTSMGRAPHICS
};

// The queries: the kitty graphics query, then the cell and text-area pixel
// sizes, the largest sixel image (XTSMGRAPHICS) and Primary Device
// Attributes, which every terminal answers, and answers last.
extern const char kitty_query[];
extern const char size_and_attributes_queries[];

class ReplyParser {
   public:
    // Takes one byte; bytes that turn out not to be part of an answer are
    // appended to typed. An answer of any length is taken whole and
    // understood from its first 64 bytes of parameters; one cut short by the
    // next goes whole.
    void feed(unsigned char byte, std::string& typed);
    // The input went quiet: a sequence begun is given back as typed when a
    // key can be it alone (ESC, ESC [, Alt-_ and what followed), else it is
    // an answer cut short and goes whole.
    void flush(std::string& typed);
    const TerminalReplies& replies() const { return replies_; }
    // For a new question: what was answered so far is forgotten, a sequence
    // begun is not.
    void forget_replies() { replies_ = TerminalReplies{}; }
    // A sequence is begun and not yet told to be an answer or a key.
    bool has_pending() const { return state_ != State::ground; }

   private:
    enum class State { ground, escape, csi, apc, apc_escape } state_ = State::ground;
    void finish_csi(std::string& typed);
    void finish_apc();
    void reset();
    bool private_csi() const;
    bool kitty_apc() const;

    std::string pending_;    // the sequence so far, ESC included, as far as it is kept
    bool overlong_ = false;  // longer than any key: an answer, whatever it turns out to be
    TerminalReplies replies_;
};
