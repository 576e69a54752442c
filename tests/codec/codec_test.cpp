// The translations of the codec layer: the terminal's keys, UTF-8, code page
// 866 on a UTF-8 terminal, the terminal's clear sequence and its answers,
// text from outside as a message shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/cp866.hpp"
#include "codec/keys.hpp"
#include "codec/terminal_replies.hpp"
#include "codec/terminfo.hpp"
#include "codec/utf8.hpp"
#include "codec/visible.hpp"

namespace {

// Bytes that all arrive at once; the end of the buffer is both the timeout
// after an Escape and the end of the input.
class BufferSource final : public KeySource {
   public:
    explicit BufferSource(std::string bytes) : bytes_(std::move(bytes)) {}
    int first() override { return take(); }
    int next() override { return take(); }

   private:
    int take() { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : -1; }
    std::string bytes_;
    std::size_t pos_ = 0;
};

// Every character the decoder makes of the bytes, until the input ends. Each
// key takes at least one byte, so more keys than bytes is a fault.
std::vector<int> decode_all(const std::string& bytes) {
    BufferSource source(bytes);
    KeyDecoder decoder;
    std::vector<int> chars;
    for (std::size_t keys = 0;; ++keys) {
        Key k = decoder.decode(source);
        if (k.count == 0) break;
        if (keys == bytes.size()) {
            ADD_FAILURE() << "more keys than bytes";
            break;
        }
        for (int i = 0; i < k.count; ++i) chars.push_back(k.chars[i]);
    }
    return chars;
}

struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<int> chars;
};

// PC scan codes: F1-F10 are 59-68, F11 and F12 133 and 134.
const KeyCase key_cases[] = {
    // plain keys
    {"plain letter", "a", {'a'}},
    {"Enter is CR", "\r", {13}},
    {"Backspace from DEL", "\x7f", {8}},
    {"Backspace as BS", "\b", {8}},
    {"Tab", "\t", {9}},
    {"Ctrl-A", "\x01", {1}},
    {"lone Escape", "\x1b", {27}},
    {"Escape then a letter", "\x1bx", {27, 'x'}},
    {"two Escapes", "\x1b\x1b", {27, 27}},
    {"keypad Enter, application mode", "\x1bOM", {13}},
    // arrows, Home, End in normal (CSI) and application (SS3) mode
    {"Up", "\x1b[A", {0, 72}},
    {"Down", "\x1b[B", {0, 80}},
    {"Right", "\x1b[C", {0, 77}},
    {"Left", "\x1b[D", {0, 75}},
    {"Home", "\x1b[H", {0, 71}},
    {"End", "\x1b[F", {0, 79}},
    {"Up, SS3", "\x1bOA", {0, 72}},
    {"Down, SS3", "\x1bOB", {0, 80}},
    {"Right, SS3", "\x1bOC", {0, 77}},
    {"Left, SS3", "\x1bOD", {0, 75}},
    {"Home, SS3", "\x1bOH", {0, 71}},
    {"End, SS3", "\x1bOF", {0, 79}},
    // the editing keys, CSI n ~ (VT220, xterm, the Linux console, rxvt)
    {"Home, VT220", "\x1b[1~", {0, 71}},
    {"Insert", "\x1b[2~", {0, 82}},
    {"Delete", "\x1b[3~", {0, 83}},
    {"End, VT220", "\x1b[4~", {0, 79}},
    {"PgUp", "\x1b[5~", {0, 73}},
    {"PgDn", "\x1b[6~", {0, 81}},
    {"Home, rxvt", "\x1b[7~", {0, 71}},
    {"End, rxvt", "\x1b[8~", {0, 79}},
    {"Shift-Tab", "\x1b[Z", {0, 15}},
    // F1-F4, SS3 (xterm), CSI with a modifier (xterm), CSI n ~ (VT220, rxvt)
    {"F1, SS3", "\x1bOP", {0, 59}},
    {"F2, SS3", "\x1bOQ", {0, 60}},
    {"F3, SS3", "\x1bOR", {0, 61}},
    {"F4, SS3", "\x1bOS", {0, 62}},
    {"F1, CSI", "\x1b[P", {0, 59}},
    {"F2, CSI", "\x1b[Q", {0, 60}},
    {"F3, CSI", "\x1b[R", {0, 61}},
    {"F4, CSI", "\x1b[S", {0, 62}},
    {"F1, VT220", "\x1b[11~", {0, 59}},
    {"F2, VT220", "\x1b[12~", {0, 60}},
    {"F3, VT220", "\x1b[13~", {0, 61}},
    {"F4, VT220", "\x1b[14~", {0, 62}},
    // F5-F12, CSI n ~ (every terminal, the Linux console included)
    {"F5", "\x1b[15~", {0, 63}},
    {"F6", "\x1b[17~", {0, 64}},
    {"F7", "\x1b[18~", {0, 65}},
    {"F8", "\x1b[19~", {0, 66}},
    {"F9", "\x1b[20~", {0, 67}},
    {"F10", "\x1b[21~", {0, 68}},
    {"F11", "\x1b[23~", {0, 133}},
    {"F12", "\x1b[24~", {0, 134}},
    // the Linux console's own F1-F5
    {"F1, Linux console", "\x1b[[A", {0, 59}},
    {"F2, Linux console", "\x1b[[B", {0, 60}},
    {"F3, Linux console", "\x1b[[C", {0, 61}},
    {"F4, Linux console", "\x1b[[D", {0, 62}},
    {"F5, Linux console", "\x1b[[E", {0, 63}},
    // modifiers (Shift 2, Alt 3, Ctrl 5, ... Meta-Ctrl-Alt-Shift 8) give the plain key
    {"Shift-Up", "\x1b[1;2A", {0, 72}},
    {"Alt-Down", "\x1b[1;3B", {0, 80}},
    {"Ctrl-Right", "\x1b[1;5C", {0, 77}},
    {"Ctrl-Shift-Left", "\x1b[1;6D", {0, 75}},
    {"Ctrl-Home", "\x1b[1;5H", {0, 71}},
    {"Ctrl-End", "\x1b[1;5F", {0, 79}},
    {"Shift-F1", "\x1b[1;2P", {0, 59}},
    {"Ctrl-F2", "\x1b[1;5Q", {0, 60}},
    {"Alt-F3", "\x1b[1;3R", {0, 61}},
    {"Meta-F4", "\x1b[1;8S", {0, 62}},
    {"Shift-F5", "\x1b[15;2~", {0, 63}},
    {"Ctrl-F12", "\x1b[24;5~", {0, 134}},
    {"Ctrl-Delete", "\x1b[3;5~", {0, 83}},
    {"Shift-PgUp", "\x1b[5;2~", {0, 73}},
    {"Shift-F1, SS3 with a modifier", "\x1bO2P", {0, 59}},
    {"Ctrl-Up, SS3 with a modifier", "\x1bO5A", {0, 72}},
    // what is not a key the PC has
    {"unknown sequence is one extended key", "\x1b[99~x", {0, 0, 'x'}},
    {"unknown final byte", "\x1b[1;2q", {0, 0}},
    {"F13 is unknown", "\x1b[25~", {0, 0}},
    {"unknown Linux console key", "\x1b[[Z", {0, 0}},
    {"cut-short sequence", "\x1b[1;", {0, 0}},
    {"cut-short SS3", "\x1bO", {0, 0}},
    {"sequence broken by a control byte", "\x1b[1\r", {0, 0, 13}},
    {"keys one after another", "a\x1b[Ab\x1bOQ\x1b[24~", {'a', 0, 72, 'b', 0, 60, 0, 134}},
    // UTF-8 characters become code page 866 bytes
    {"Cyrillic letter is one key in code page 866", "\xd0\x96", {0x86}},
    {"lower-case Cyrillic", "\xd1\x8f", {0xEF}},
    {"Cyrillic Yo", "\xd1\x91", {0xF1}},
    {"box drawing, three bytes", "\xe2\x95\x90", {0xCD}},
    {"character outside the code page", "\xe2\x82\xac", {'?'}},
    {"broken UTF-8 is one key and keeps the next byte", "\xd0z", {'?', 'z'}},
    {"four-byte character", "\xf0\x9f\x98\x80", {'?'}},
    {"overlong form of a letter", "\xe0\x81\x81", {'?', 0x81, 0x81}},
    {"encoded surrogate", "\xed\xa0\x80", {'?', 0xA0, 0x80}},
    {"stray continuation byte", "\x80", {0x80}},
    {"character cut short at the end", "\xe2\x95", {'?'}},
};

TEST(KeyDecoder, Table) {
    for (const KeyCase& c : key_cases) EXPECT_EQ(decode_all(c.bytes), c.chars) << c.name;
}

TEST(KeyDecoder, EveryByteStreamEnds) {
    // Long runs of parameter bytes or of lead bytes still decode: one key for
    // the whole sequence, one broken character for each lead.
    std::string digits = "\x1b[" + std::string(5000, '9');
    EXPECT_EQ(decode_all(digits), (std::vector<int>{0, 0}));
    std::string leads(3000, '\xe0');
    EXPECT_EQ(decode_all(leads), std::vector<int>(leads.size(), '?'));
}

// --- UTF-8 --------------------------------------------------------------------

TEST(Utf8, EveryScalarValueAndNothingElse) {
    // Every scalar value decodes from its encoding; the decoder and the
    // encoder are checked against the definition, not against each other:
    // lengths by range and the bytes' fixed bits.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        char bytes[4];
        std::size_t n = utf8_encode(c, bytes);
        std::size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        ASSERT_EQ(n, length) << std::hex << static_cast<unsigned>(c);
        Utf8Decoder d;
        for (std::size_t i = 0; i + 1 < n; ++i)
            ASSERT_EQ(d.feed(static_cast<unsigned char>(bytes[i])), Utf8Decoder::Step::more);
        ASSERT_EQ(d.feed(static_cast<unsigned char>(bytes[n - 1])), Utf8Decoder::Step::character);
        ASSERT_EQ(d.code(), c);
    }
    // What must not decode: overlong forms, surrogates, past U+10FFFF.
    const std::string broken[] = {"\xc0\x80",
                                  "\xc1\xbf",
                                  "\xe0\x80\x80",
                                  "\xe0\x9f\xbf",
                                  "\xed\xa0\x80",
                                  "\xed\xbf\xbf",
                                  "\xf0\x80\x80\x80",
                                  "\xf0\x8f\xbf\xbf",
                                  "\xf4\x90\x80\x80",
                                  "\xf5\x80\x80\x80",
                                  "\xff",
                                  "\x80"};
    for (const std::string& s : broken) {
        Utf8Decoder d;
        bool character = false;
        for (unsigned char b : s)
            if (d.feed(b) == Utf8Decoder::Step::character) character = true;
        EXPECT_FALSE(character) << "decoded a character from " << ::testing::PrintToString(s);
    }
}

TEST(CodePage866, GlyphsOnTheTerminal) {
    struct Case {
        unsigned char byte;
        const char* utf8;
    } cases[] = {
        {'A', "A"},       {0x01, "\u263A"}, {0x1B, "\u2190"}, {0x7F, "\u2302"}, {0x09, "\u25CB"},
        {0x00, " "},      {0x80, "\u0410"}, {0xAF, "\u043F"}, {0xE0, "\u0440"}, {0xEF, "\u044F"},
        {0xF0, "\u0401"}, {0xB3, "\u2502"}, {0xFC, "\u2116"}, {'\r', "\r"},     {'\n', "\n"},
        {'\b', "\b"},     {'\a', "\a"},
    };
    for (const Case& c : cases) {
        char out[4];
        std::size_t n = terminal_glyph(c.byte, out);
        EXPECT_EQ(std::string(out, n), c.utf8) << "byte " << int(c.byte);
    }
    for (int b = 0; b < 256; ++b) {
        if (b == '\r' || b == '\n' || b == '\b' || b == '\a') continue;
        char out[4];
        std::size_t n = terminal_glyph(static_cast<unsigned char>(b), out);
        EXPECT_FALSE(n == 1 && static_cast<unsigned char>(out[0]) < 0x20)
            << "raw control for byte " << b;
        if (b >= 0x20) {
            EXPECT_EQ(cp866_from_unicode(cp866_glyph[b]), b) << "round trip " << b;
        }
    }
}

// --- the terminal's capabilities ---------------------------------------------

TEST(Terminfo, ClearSequenceOfEachTerminal) {
    // The entries of Debian's ncurses-base; vt100's padding mark is not sent.
    // A build without terminfo gives every terminal but dumb the ANSI sequence.
    const std::string home_and_clear_below = LSQFIT_TERMINFO ? "\x1b[H\x1b[J" : "\x1b[H\x1b[2J";
    struct Case {
        const char* term;
        std::string clear;
    } cases[] = {
        {"xterm", "\x1b[H\x1b[2J"},
        {"vt100", home_and_clear_below},
        {"linux", home_and_clear_below},
        {"screen", home_and_clear_below},
        {"dumb", ""},                                  // cannot clear: nothing at all
        {"lsqfit-no-such-terminal", "\x1b[H\x1b[2J"},  // unknown: the ANSI sequence
        {"", "\x1b[H\x1b[2J"},
        {nullptr, "\x1b[H\x1b[2J"},
    };
    for (const Case& c : cases) {
        char out[64];
        std::size_t n = clear_sequence(c.term, -1, out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.clear) << "TERM=" << (c.term ? c.term : "(unset)");
    }
    char small[4];
    EXPECT_EQ(clear_sequence("xterm", -1, small, sizeof small), 0u) << "a sequence cut short";
}

}  // namespace

// The terminal's answers are taken off the input; everything else is a key.
TEST(TerminalReplies, AnswersAreTakenOffTheInputAndKeysKept) {
    struct Case {
        const char* input;
        const char* typed;
        bool answered, sixel, kitty;
        int cell_width, cell_height;
    } cases[] = {
        {"\x1b[?62;4;6c", "", true, true, false, 0, 0},
        {"\x1b[?64;1;2;6;9;15;22c", "", true, false, false, 0, 0},
        {"\x1b[?4c", "", true, false, false, 0, 0},  // 4 as the class, not a feature
        {"\x1b_Gi=31;OK\x1b\\\x1b[?62c", "", true, false, true, 0, 0},
        {"\x1b_Gi=31;ENOENT:no\x1b\\\x1b[?62c", "", true, false, false, 0, 0},
        {"\x1b[6;20;10t\x1b[?6c", "", true, false, false, 10, 20},
        {"a\x1b[A\x1b[?6cb", "a\x1b[Ab", true, false, false, 0, 0},
        {"\x1bOP\x1b\x1b[5~x", "\x1bOP\x1b\x1b[5~x", false, false, false, 0, 0},
        {"q\x1b[", "q\x1b[", false, false, false, 0, 0},  // a sequence cut off by the timeout
        // An answer longer than any key is taken whole, however long, and
        // understood from its beginning.
        {"\x1b[?62;4;1;2;6;9;15;16;17;18;21;22;28;29;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1c\x1b[?6c",
         "", true, true, false, 0, 0},
        {"\x1b[?2;0;1000;1000S\x1b[?2;3;0S\x1b[>41;380;0c\x1b[?62c", "", true, false, false, 0, 0},
        // Garbled: a long one goes whole, a short one was typed.
        {"\x1b[?111111111111111111111111111111111111111111111111111111111111111111\r\x1b[?6c", "",
         true, false, false, 0, 0},
        {"\x1b[1\r\x1b[?6c", "\x1b[1\r", true, false, false, 0, 0},
        // Alt-_ typed ahead of the answers swallows none of them.
        {"\x1b_x\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62c", "\x1b_x", true, false, true, 10, 20},
        {"\x1b_\x1b[?62;4c", "\x1b_", true, true, false, 0, 0},
        {"\x1b_x", "\x1b_x", false, false, false, 0, 0},
        // Answers cut short, by silence or by the next answer, go whole: a
        // terminal sends a key's sequence whole, and no key has a private
        // marker.
        {"\x1b[?62;4", "", false, false, false, 0, 0},
        {"\x1b[?62;\x1b[?62;4c", "", true, true, false, 0, 0},
        {"\x1b[>41;3\r", "", false, false, false, 0, 0},
        {"\x1b[1\x1b[A", "\x1b[A", false, false, false, 0, 0},
        {"\x1b_Gi=31;OK\x1b[6;20;10t\x1b[?62c", "", true, false, false, 10, 20},
        {"\x1b_Gi=31;OK\x1b\x1b[?62c", "", true, false, false, 0, 0},
        {"\x1b_Gi=31;OK\x1b_Gi=31;OK\x1b\\\x1b[?62c", "", true, false, true, 0, 0},
        {"\x1b[4;384;6\x1b[6;16\x1b[\x1b[6;20;10t\x1b[?62;4c", "", true, true, false, 10, 20},
        {"\x1b[6;16", "", false, false, false, 0, 0},
        {"\x1b_Gi=31;OK", "", false, false, false, 0, 0},
        {"\x1b_Gi=31;OK\x1b", "", false, false, false, 0, 0},
        // Alone, ESC [ and ESC _ are Alt with a key as well.
        {"\x1b[", "\x1b[", false, false, false, 0, 0},
        {"\x1b_x\x1b", "\x1b_x\x1b", false, false, false, 0, 0},
        // Keys that look most like answers: F4 with Ctrl, Shift-Tab, F5.
        {"\x1b[1;5S\x1b[Z\x1b[15~\x1b[?6c\x1b[?6c", "\x1b[1;5S\x1b[Z\x1b[15~", true, false, false,
         0, 0},
    };
    for (const Case& c : cases) {
        ReplyParser parser;
        std::string typed;
        for (const char* p = c.input; *p; ++p) parser.feed(static_cast<unsigned char>(*p), typed);
        parser.flush(typed);
        const TerminalReplies& r = parser.replies();
        EXPECT_EQ(typed, c.typed) << c.input;
        EXPECT_EQ(r.answered, c.answered) << c.input;
        EXPECT_EQ(r.sixel, c.sixel) << c.input;
        EXPECT_EQ(r.kitty, c.kitty) << c.input;
        EXPECT_EQ(r.cell_width, c.cell_width) << c.input;
        EXPECT_EQ(r.cell_height, c.cell_height) << c.input;
    }
    // A long Device Attributes answer is understood from its first 64 bytes
    // of parameters, and a 4 cut from a longer number is no sixel.
    std::string padding;
    for (int i = 0; i < 30; ++i) padding += ";1";  // bytes 2 to 61 of the parameters
    struct Long {
        std::string parameters;
        bool sixel;
    } long_cases[] = {
        {"?6" + padding + ";4;1;1", true},  // the 4 ends the 64 bytes
        {"?6" + padding + ";44;1", false},  // the 64 bytes end within 44
        {"?62;4" + padding + padding + padding, true},
        {"?62;6" + padding + padding + ";4", false},  // past the bytes kept
    };
    for (const Long& c : long_cases) {
        ReplyParser parser;
        std::string typed;
        const std::string input = "\x1b[" + c.parameters + "c";
        for (char b : input) parser.feed(static_cast<unsigned char>(b), typed);
        EXPECT_EQ(typed, "") << c.parameters;
        EXPECT_TRUE(parser.replies().answered) << c.parameters;
        EXPECT_EQ(parser.replies().sixel, c.sixel) << c.parameters;
    }
    // Any number of bytes in an answer: the storage stays bounded.
    ReplyParser parser;
    std::string typed;
    for (const char* p = "\x1b[?62"; *p; ++p) parser.feed(static_cast<unsigned char>(*p), typed);
    for (int i = 0; i < 1000000; ++i) parser.feed(i % 2 ? ';' : '4', typed);
    for (const char* p = "c\x1b[?2;0;1200;900S\x1b[?6c"; *p; ++p)
        parser.feed(static_cast<unsigned char>(*p), typed);
    EXPECT_EQ(typed, "");
    EXPECT_TRUE(parser.replies().answered);
    EXPECT_EQ(parser.replies().sixel_width, 1200);
    EXPECT_EQ(parser.replies().sixel_height, 900);
}

// Text from outside as a message shows it: every control, every byte that is
// no UTF-8 and every character that breaks the line or turns its direction
// as the escape a shell's $'...' reads back; all other text as it was.
TEST(VisibleText, ControlsAndBrokenBytesAsEscapes) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"", ""},
        {"plot.png", "plot.png"},
        {"\xd0\xb3\xd1\x80\xd0\xb0\xd1\x84\xd0\xb8\xd0\xba.png",
         "\xd0\xb3\xd1\x80\xd0\xb0\xd1\x84\xd0\xb8\xd0\xba.png"},            // график.png
        {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},  // € and an emoji
        {"\x1b]0;pwned\a", "\\e]0;pwned\\a"},
        {"\x1b[2J", "\\e[2J"},
        {"a\nb\rc\td\be\ff\vg", "a\\nb\\rc\\td\\be\\ff\\vg"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"C:\\dir", "C:\\\\dir"},
        // C1 controls: as bytes they are no UTF-8, as characters escaped.
        {"\x9b"
         "2J",
         "\\x9b2J"},
        {"\xc2\x9b"
         "2J\xc2\x85\xc2\x80\xc2\x9f\xc2\xa0",
         "\\u009b2J\\u0085\\u0080\\u009f\xc2\xa0"},
        // Line and paragraph separators, and the marks that turn the text.
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         "a\\u2028b\\u2029"},
        {"\xe2\x80\xae"
         "gnp.exe\xe2\x81\xa6\xe2\x80\x8f\xd8\x9c",
         "\\u202egnp.exe\\u2066\\u200f\\u061c"},
        // Bytes that are no UTF-8: alone, a character cut short, overlong
        // forms, a surrogate, past U+10FFFF.
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xd0", "\\xd0"},
        {"\xe2\x82"
         "x",
         "\\xe2\\x82x"},
        {"\xe2\x82\x1b", "\\xe2\\x82\\e"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xd0\xd0\xb3", "\\xd0\xd0\xb3"},
    };
    for (const auto& c : cases) EXPECT_EQ(visible_text(c.text), c.shown) << c.shown;

    // Cut to a length: between two escapes or characters, never within one.
    EXPECT_EQ(visible_text("ab\x1b[2J", 3), "ab");
    EXPECT_EQ(visible_text("ab\x1b[2J", 4), "ab\\e");
    EXPECT_EQ(visible_text("a\xd0\xb3\xd0\xb3", 4), "a\xd0\xb3");
    EXPECT_EQ(visible_text("a\xff"
                           "bc",
                           3),
              "a");
    char message[8] = "a\nb\nc\nd";
    make_visible(message, sizeof message);
    EXPECT_STREQ(message, "a\\nb\\nc");
}
