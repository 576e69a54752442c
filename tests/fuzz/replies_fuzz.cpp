// A terminal's answers mixed with keys, as the fuzzer's bytes script them:
// whole answers (some longer than any key), answers cut short and followed by
// the next answer or by silence, keys between them, silences anywhere a
// terminal may fall silent. No byte of an answer ever becomes a key, every
// key comes through as typed, and every whole answer is understood, however
// long.
//
// The script is read a byte at a time: an item's kind, then what it needs
// (which key, which answer and its numbers, where it is cut). The stream is
// built from it together with what the parser must make of it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/terminal_replies.hpp"

namespace {

class Script {
   public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return pos_ < size_; }
    unsigned byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    unsigned word() { return byte() << 8 | byte(); }

   private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Keys of every form a terminal sends: plain, UTF-8, CSI and SS3
// sequences, Alt with a key, a lone Escape.
const char* const keys[] = {"a",        "x",         " ",         "\r",     "1",
                            "\x7f",     "\xd0\xaf",  "\x1b[A",    "\x1b[Z", "\x1bOP",
                            "\x1b[15~", "\x1b[1;5S", "\x1b[3;2~", "\x1bx",  "\x1b"};

struct Expected {
    TerminalReplies replies;
    std::string typed;
};

// A feature of a Device Attributes answer that is not 4 (sixel), though it
// may begin with a 4: a cut through it must not make one.
unsigned other_feature(unsigned b) { return b == 4 ? 41 : b % 4 == 0 ? 40 + b % 10 : b; }

// One whole answer, and what it tells when it comes whole.
std::string answer(Script& s, TerminalReplies& told) {
    switch (s.byte() % 8) {
        case 0: {  // Primary Device Attributes, of any length
            static const unsigned classes[] = {1, 6, 62, 63, 64, 65};
            std::string a = "\x1b[?" + std::to_string(classes[s.byte() % 6]);
            const bool sixel = s.byte() % 2;
            if (sixel) a += ";4";
            for (unsigned n = s.byte() % 48; n > 0; --n)
                a += ";" + std::to_string(other_feature(s.byte()));
            told.answered = true;
            told.sixel = told.sixel || sixel;
            return a + "c";
        }
        case 1: {
            const unsigned h = s.byte(), w = s.byte();
            told.cell_height = static_cast<int>(h);
            told.cell_width = static_cast<int>(w);
            return "\x1b[6;" + std::to_string(h) + ";" + std::to_string(w) + "t";
        }
        case 2: {
            const unsigned h = s.word(), w = s.word();
            told.text_height = static_cast<int>(h);
            told.text_width = static_cast<int>(w);
            return "\x1b[4;" + std::to_string(h) + ";" + std::to_string(w) + "t";
        }
        case 3: {
            const unsigned w = s.word(), h = s.word();
            told.sixel_width = static_cast<int>(w);
            told.sixel_height = static_cast<int>(h);
            return "\x1b[?2;0;" + std::to_string(w) + ";" + std::to_string(h) + "S";
        }
        case 4:
            told.kitty = true;
            return s.byte() % 2 ? "\x1b_Gi=31;OK\x1b\\" : "\x1b_Gi=31;OK\x07";
        case 5: {  // kitty's refusal, with a message of any length
            std::string a = "\x1b_Gi=31;ENOENT:";
            a.append(s.byte() * 3, 'n');
            return a + "\x1b\\";
        }
        case 6:
            return "\x1b[?2;3;0S";  // no sixel limit to tell
        default:
            return "\x1b[>41;380;0c";  // Secondary Device Attributes, not used
    }
}

void feed(ReplyParser& parser, const std::string& bytes, std::string& typed) {
    for (char c : bytes) parser.feed(static_cast<unsigned char>(c), typed);
}

[[noreturn]] void fail(const char* what, const std::string& stream) {
    std::fprintf(stderr, "%s; the stream:", what);
    for (char c : stream) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Script s(data, size);
    ReplyParser parser;
    Expected expected;
    std::string typed, stream;
    std::size_t cut = 0;  // the length of the last item when it was an answer cut short
    auto silence = [&] {
        parser.flush(typed);
        if (cut == 2) expected.typed += "\x1b[";  // Alt-[ as well; a key then
        cut = 0;
        stream += "|";
    };
    while (s.more()) {
        const unsigned kind = s.byte() % 4;
        // Only silence or the next answer can follow one cut short: a key's
        // bytes would go on with it, as a terminal never sends them.
        if (cut && kind != 1 && kind != 2) silence();
        if (kind == 0) {
            const std::string key = keys[s.byte() % (sizeof keys / sizeof keys[0])];
            feed(parser, key, typed);
            expected.typed += key;
            stream += key;
        } else if (kind == 1) {
            const std::string a = answer(s, expected.replies);
            feed(parser, a, typed);
            stream += a;
            cut = 0;
        } else if (kind == 2) {
            TerminalReplies never_told;
            const std::string a = answer(s, never_told);
            // An APC is kitty's answer from its G on: ESC _ alone is Alt-_.
            const std::size_t least = a[1] == '[' ? 2 : 3;
            cut = least + s.word() % (a.size() - least);
            feed(parser, a.substr(0, cut), typed);
            stream += a.substr(0, cut);
        } else {
            silence();
        }
    }
    silence();
    if (parser.has_pending()) fail("a sequence is still pending after the silence", stream);
    if (typed != expected.typed) fail("the keys typed are not the keys given", stream);
    const TerminalReplies& r = parser.replies();
    const TerminalReplies& e = expected.replies;
    if (r.answered != e.answered || r.sixel != e.sixel || r.kitty != e.kitty)
        fail("the attributes or kitty's answer were not understood", stream);
    if (r.cell_width != e.cell_width || r.cell_height != e.cell_height ||
        r.text_width != e.text_width || r.text_height != e.text_height)
        fail("the sizes were not understood", stream);
    if (r.sixel_width != e.sixel_width || r.sixel_height != e.sixel_height)
        fail("the sixel limit was not understood", stream);
    return 0;
}
