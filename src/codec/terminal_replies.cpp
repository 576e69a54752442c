#include "codec/terminal_replies.hpp"

#include <cstring>
#include <vector>

// A terminal that does not know APC prints its payload: the cursor is saved
// before and the line cleared after, so that nothing of it stays.
const char kitty_query[] =
    "\x1b"
    "7"
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b"
    "8\x1b[J";
const char size_and_attributes_queries[] = "\x1b[16t\x1b[14t\x1b[?2;1;0S\x1b[c";

namespace {

constexpr unsigned char esc = 0x1B;
// No key's sequence is longer: beyond this a CSI sequence is an answer, read
// to its end and only these first bytes of its parameters kept.
constexpr std::size_t longest_key = 64;
constexpr std::size_t longest_kept_apc = 512;

// The numeric parameters of a CSI sequence body ("?62;4" gives 62, 4).
std::vector<int> parameters(const std::string& body) {
    std::vector<int> out;
    int value = 0;
    bool any = false;
    for (char c : body) {
        if (c >= '0' && c <= '9') {
            if (value < 100000) value = value * 10 + (c - '0');
            any = true;
        } else if (c == ';') {
            out.push_back(any ? value : 0);
            value = 0;
            any = false;
        }
    }
    if (any) out.push_back(value);
    return out;
}

}  // namespace

void ReplyParser::feed(unsigned char byte, std::string& typed) {
    switch (state_) {
        case State::ground:
            if (byte == esc) {
                pending_.assign(1, static_cast<char>(byte));
                state_ = State::escape;
            } else {
                typed.push_back(static_cast<char>(byte));
            }
            return;
        case State::escape:
            if (byte == esc) {  // the first was a lone Escape
                typed.push_back(static_cast<char>(esc));
                return;
            }
            pending_.push_back(static_cast<char>(byte));
            if (byte == '[') {
                state_ = State::csi;
            } else if (byte == '_') {
                state_ = State::apc;
            } else {
                typed += pending_;  // Alt with a key, SS3
                reset();
            }
            return;
        case State::csi:
            if (byte >= 0x40 && byte <= 0x7E) {
                pending_.push_back(static_cast<char>(byte));
                finish_csi(typed);
            } else if (byte == esc) {
                // Cut short by the next sequence: a terminal sends a key's
                // whole, so this was an answer, and goes whole.
                reset();
                feed(byte, typed);
            } else if (byte < 0x20 || byte > 0x7E) {
                // Not a sequence: a key's was typed, an answer's is garbled
                // and goes whole.
                const bool answer = overlong_ || private_csi();
                if (!answer) {
                    typed += pending_;
                    typed.push_back(static_cast<char>(byte));
                }
                reset();
            } else if (overlong_) {
                // Past the bytes kept.
            } else if (pending_.size() < 2 + longest_key) {
                pending_.push_back(static_cast<char>(byte));
            } else {
                overlong_ = true;
                // The parameter the cut goes through is not kept in part.
                if (byte != ';') {
                    while (pending_.size() > 2 && pending_.back() >= '0' && pending_.back() <= '9')
                        pending_.pop_back();
                }
            }
            return;
        case State::apc:
            if (byte == esc) {
                state_ = State::apc_escape;
            } else if (byte == 0x07) {
                finish_apc();
            } else if (pending_.size() < longest_kept_apc) {
                pending_.push_back(static_cast<char>(byte));
            }
            return;
        case State::apc_escape:
            if (byte == '\\') {
                finish_apc();
            } else {
                // No answer holds an Escape: kitty's was cut short, with the
                // Escape of its end or by the next sequence, and goes whole;
                // another string was typed (Alt-_). What begins here is the
                // next sequence.
                const bool answer = kitty_apc();
                if (!answer) typed += pending_;
                pending_.assign(1, static_cast<char>(esc));
                state_ = State::escape;
                if (answer && byte == esc) return;  // the Escape before it was the answer's
                feed(byte, typed);
            }
            return;
    }
}

void ReplyParser::reset() {
    pending_.clear();
    overlong_ = false;
    state_ = State::ground;
}

// No key's CSI sequence has a private marker after the bracket; the
// answers asked for do.
bool ReplyParser::private_csi() const {
    return state_ == State::csi && pending_.size() > 2 && pending_[2] >= 0x3C &&
           pending_[2] <= 0x3F;
}

// An APC whose payload begins with G is kitty's answer; ESC _ alone is
// Alt-_ as well.
bool ReplyParser::kitty_apc() const {
    return (state_ == State::apc || state_ == State::apc_escape) && pending_.size() > 2 &&
           pending_[2] == 'G';
}

// A sequence that went quiet before its end is an answer cut short: a
// terminal sends a key's sequence whole. Only what a key can be alone is
// typed: a lone Escape, Alt-[ (ESC [), and Alt-_ with what followed it.
void ReplyParser::flush(std::string& typed) {
    if (state_ == State::escape || (state_ == State::csi && pending_.size() == 2 && !overlong_)) {
        typed += pending_;
    } else if ((state_ == State::apc || state_ == State::apc_escape) && !kitty_apc()) {
        typed += pending_;
        if (state_ == State::apc_escape) typed.push_back(static_cast<char>(esc));
    }
    reset();
}

void ReplyParser::finish_csi(std::string& typed) {
    // pending_ is ESC [ body final.
    const char final = pending_.back();
    const std::string body = pending_.substr(2, pending_.size() - 3);
    const std::vector<int> p = parameters(body);
    const bool private_answer = !body.empty() && (body[0] == '?' || body[0] == '>');
    if (final == 'c' && !body.empty() && body[0] == '?') {
        replies_.answered = true;
        for (std::size_t i = 1; i < p.size(); ++i)
            if (p[i] == 4) replies_.sixel = true;
    } else if (final == 't' && p.size() == 3 && p[0] == 6) {
        replies_.cell_height = p[1];
        replies_.cell_width = p[2];
    } else if (final == 't' && p.size() == 3 && p[0] == 4) {
        replies_.text_height = p[1];
        replies_.text_width = p[2];
    } else if (final == 'S' && body[0] == '?' && p.size() == 4 && p[0] == 2 && p[1] == 0) {
        replies_.sixel_width = p[2];
        replies_.sixel_height = p[3];
    } else if (final == 't' || private_answer || overlong_) {
        // An answer this program does not use (an error, another report).
    } else {
        typed += pending_;  // a key: an arrow, a function key
    }
    reset();
}

void ReplyParser::finish_apc() {
    // pending_ is ESC _ then the payload; the kitty reply is "Gi=31;OK".
    const std::string payload = pending_.substr(2);
    if (payload.rfind("Gi=31", 0) == 0) {
        const auto semicolon = payload.find(';');
        if (semicolon != std::string::npos && payload.compare(semicolon + 1, 2, "OK") == 0)
            replies_.kitty = true;
    }
    reset();
}
