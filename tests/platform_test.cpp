// The pieces of the platform layer that need no terminal: the key decoder,
// code page 866 on a UTF-8 terminal, the extended-precision unit and its
// run-time error stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cp866.hpp"
#include "platform/ext_math.hpp"
#include "platform/fpu.hpp"
#include "platform/keys.hpp"
#include "platform/terminfo.hpp"
#include "platform/text.hpp"
#include "support/ext_values.hpp"
#include "support/scripted.hpp"

namespace {

// Bytes that all arrive at once; the end of the buffer is both the timeout
// after an Escape and the end of the input.
class BufferSource final : public KeySource {
   public:
    explicit BufferSource(std::string bytes) : bytes_(std::move(bytes)) {}
    int first() override { return take(); }
    int next() override { return take(); }

   private:
    // The cast keeps bytes from 0x80 up positive, so 0xFF reads as 255 and cannot be mistaken for
    // the -1 that marks the end. At the end pos_ stays put, so each further call gives -1 again.
    int take() { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : -1; }
    std::string bytes_;
    std::size_t pos_ = 0;
};

// Every character the decoder makes of the bytes, until the input ends.
std::vector<int> decode_all(const std::string& bytes) {
    // A fresh source and decoder for each call, so nothing left over from one input can reach the
    // next.
    BufferSource source(bytes);
    KeyDecoder decoder;
    std::vector<int> chars;
    // The bound of 1000 keys keeps a decoder that never reports the end from hanging the test; the
    // comparison in the caller then fails instead.
    for (int guard = 0; guard < 1000; ++guard) {
        Key k = decoder.decode(source);
        // A key with no characters is the decoder's sign that the input has ended.
        if (k.count == 0) break;
        // An extended key adds two entries, a zero and then its code: Up comes out as 0, 72.
        for (int i = 0; i < k.count; ++i) chars.push_back(k.chars[i]);
    }
    return chars;
}

// The bytes come from a C literal, which ends at its first zero byte, so a case written this way
// cannot contain one.
struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<int> chars;
};

// Sequences that are unknown or cut short give 0, 0, and modifiers are dropped, so Ctrl-Up equals
// Up. A byte that breaks a sequence is not lost: after ESC [ 1 the carriage return still arrives
// as 13. In a new case, split the literal when a hex escape is followed by a digit or a letter
// from a to f, or the compiler takes that character into the escape.
const KeyCase key_cases[] = {
    {"plain letter", "a", {'a'}},
    {"Enter is CR", "\r", {13}},
    {"Backspace from DEL", "\x7f", {8}},
    {"Tab", "\t", {9}},
    {"lone Escape", "\x1b", {27}},
    {"Escape then a letter", "\x1bx", {27, 'x'}},
    {"two Escapes", "\x1b\x1b", {27, 27}},
    {"Up", "\x1b[A", {0, 72}},
    {"Down", "\x1b[B", {0, 80}},
    {"Right", "\x1b[C", {0, 77}},
    {"Left", "\x1b[D", {0, 75}},
    {"Up, application mode", "\x1bOA", {0, 72}},
    {"Left, application mode", "\x1bOD", {0, 75}},
    {"Home", "\x1b[H", {0, 71}},
    {"Home, application mode", "\x1bOH", {0, 71}},
    {"Home, VT220", "\x1b[1~", {0, 71}},
    {"Home, rxvt", "\x1b[7~", {0, 71}},
    {"End", "\x1b[F", {0, 79}},
    {"End, application mode", "\x1bOF", {0, 79}},
    {"End, VT220", "\x1b[4~", {0, 79}},
    {"Insert", "\x1b[2~", {0, 82}},
    {"Delete", "\x1b[3~", {0, 83}},
    {"PgUp", "\x1b[5~", {0, 73}},
    {"PgDn", "\x1b[6~", {0, 81}},
    {"F1", "\x1bOP", {0, 59}},
    {"F4", "\x1bOS", {0, 62}},
    {"F1, Linux console", "\x1b[[A", {0, 59}},
    {"F5, Linux console", "\x1b[[E", {0, 63}},
    {"F5", "\x1b[15~", {0, 63}},
    {"F6", "\x1b[17~", {0, 64}},
    {"F10", "\x1b[21~", {0, 68}},
    {"F11", "\x1b[23~", {0, 133}},
    {"F12", "\x1b[24~", {0, 134}},
    {"Ctrl-Up gives Up", "\x1b[1;5A", {0, 72}},
    {"Shift-F5 gives F5", "\x1b[15;2~", {0, 63}},
    {"Ctrl-F1 gives F1", "\x1b[1;5P", {0, 59}},
    {"Shift-Tab", "\x1b[Z", {0, 15}},
    {"unknown sequence is one extended key", "\x1b[99~x", {0, 0, 'x'}},
    {"unknown final byte", "\x1b[1;2q", {0, 0}},
    {"cut-short sequence", "\x1b[1;", {0, 0}},
    {"cut-short SS3", "\x1bO", {0, 0}},
    {"sequence broken by a control byte", "\x1b[1\r", {0, 0, 13}},
    {"Cyrillic letter is one key in code page 866", "\xd0\x96", {0x86}},
    {"lower-case Cyrillic", "\xd1\x8f", {0xEF}},
    {"character outside the code page", "\xe2\x82\xac", {'?'}},
    {"broken UTF-8 is one key and keeps the next byte", "\xd0z", {'?', 'z'}},
    {"four-byte character", "\xf0\x9f\x98\x80", {'?'}},
    {"stray continuation byte", "\x80", {0x80}},
    {"keys one after another", "a\x1b[Ab", {'a', 0, 72, 'b'}},
};

TEST(KeyDecoder, Table) {
    for (const KeyCase& c : key_cases) EXPECT_EQ(decode_all(c.bytes), c.chars) << c.name;
}

TEST(KeyDecoder, EveryByteStreamEnds) {
    // Long runs of parameter bytes or of lead bytes still decode to a bounded
    // number of keys, one byte at least per key.
    std::string digits = "\x1b[" + std::string(5000, '9');
    // There is no final byte, so all 5000 digits belong to a single unfinished sequence, which
    // counts as one unknown extended key.
    EXPECT_EQ(decode_all(digits), (std::vector<int>{0, 0}));
    // 0xE0 opens a three-byte character, but the byte after it is another lead and not a
    // continuation, so every character here is broken.
    std::string leads(3000, '\xe0');
    EXPECT_LE(decode_all(leads).size(), leads.size());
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
        // Four bytes are enough for a glyph's UTF-8; U+2190, for instance, takes three. The string
        // below is built from the returned length, not from a terminator.
        char out[4];
        std::size_t n = terminal_glyph(c.byte, out);
        EXPECT_EQ(std::string(out, n), c.utf8) << "byte " << int(c.byte);
    }
    for (int b = 0; b < 256; ++b) {
        // These four go to the terminal unchanged, as the table above expects, so the check for
        // raw controls must pass over them.
        if (b == '\r' || b == '\n' || b == '\b' || b == '\a') continue;
        char out[4];
        std::size_t n = terminal_glyph(static_cast<unsigned char>(b), out);
        // A lone byte below 0x20 would act on the terminal instead of showing a glyph: 0x1B has to
        // become the arrow U+2190, not the start of an escape sequence.
        EXPECT_FALSE(n == 1 && static_cast<unsigned char>(out[0]) < 0x20)
            << "raw control for byte " << b;
        // The way back is checked from 0x20 up: 0x80 gives U+0410, which must give 0x80 again.
        if (b >= 0x20) {
            EXPECT_EQ(cp866_from_unicode(cp866_glyph[b]), b) << "round trip " << b;
        }
    }
}

// --- the terminal's capabilities ---------------------------------------------

TEST(Terminfo, ClearSequenceOfEachTerminal) {
    // The entries of Debian's ncurses-base; vt100's padding mark is not sent.
    struct Case {
        const char* term;
        std::string clear;
    } cases[] = {
        {"xterm", "\x1b[H\x1b[2J"},
        {"vt100", "\x1b[H\x1b[J"},
        {"linux", "\x1b[H\x1b[J"},
        {"screen", "\x1b[H\x1b[J"},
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
    // The sequence for xterm is seven bytes long and the buffer holds four. The result must be
    // zero, since part of an escape sequence would leave the terminal waiting for the rest.
    EXPECT_EQ(clear_sequence("xterm", -1, small, sizeof small), 0u) << "a sequence cut short";
}

// --- the extended-precision unit --------------------------------------------

// Starts the unit as the program does, with the scripted screen echoed to
// stderr so that a death test can read it.
void start_unit(const char* declared) {
    scripted::reset();
    scripted::echo_to_stderr(true);
    if (declared)
        setenv("87", declared, 1);
    else
        unsetenv("87");
    // The variable has to be settled before this call, which may already end the process when the
    // unit is declared absent. A null argument removes any value inherited from the caller's
    // environment.
    fpu_start();
}

// A printf format and a regular expression at once: %s takes the error number, and the doubled
// backslash makes the full stop literal. The start is not anchored, so other output may come
// before the message.
const char* const stop_line = "Runtime error %s at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$";

std::string stop_pattern(const char* code) {
    char buf[128];
    std::snprintf(buf, sizeof buf, stop_line, code);
    return buf;
}

using FaultDeathTest = ::testing::Test;

// Each EXPECT_EXIT runs its block in a child process and matches the exit status and stderr, so a
// stop does not end the test program.
TEST(FaultDeathTest, EachFaultStopsWithItsNumber) {
    EXPECT_EXIT(
        {
            start_unit(nullptr);
            use(ext_ln(hidden(0)));
        },
        testing::ExitedWithCode(207), stop_pattern("207"));
    EXPECT_EXIT(
        {
            start_unit(nullptr);
            use(ext_ln(hidden(-1)));
        },
        testing::ExitedWithCode(207), stop_pattern("207"));
    EXPECT_EXIT(
        {
            start_unit(nullptr);
            use(ext_sqrt(hidden(-1)));
        },
        testing::ExitedWithCode(207), stop_pattern("207"));
    // 4294967295 / 2 is 2147483647.5, a tie that goes to the even 2147483648, one more than a
    // 32-bit integer holds.
    EXPECT_EXIT(
        {
            start_unit(nullptr);
            use(ext_round(hidden(ratio(4294967295, 2))));
        },
        testing::ExitedWithCode(207), stop_pattern("207"));
    // One below the smallest 32-bit integer, -2147483648.
    EXPECT_EXIT(
        {
            start_unit(nullptr);
            use(ext_round(hidden(-2147483649)));
        },
        testing::ExitedWithCode(207), stop_pattern("207"));
    EXPECT_EXIT(
        {
            start_unit(nullptr);
            const ExtReal q = 1 / hidden(0);
            use(hidden(q) + 1);  // the x87 reports the fault at the next instruction
        },
        testing::ExitedWithCode(200), stop_pattern("200"));
    // e^20000 is about 10^8686, while the largest extended value is near 10^4932.
    EXPECT_EXIT(
        {
            start_unit(nullptr);
            use(ext_exp(hidden(20000)));
        },
        testing::ExitedWithCode(205), stop_pattern("205"));
}

TEST(FaultDeathTest, PendingTextComesFirst) {
    // The text has no line end, so the message must follow it directly; the anchor fails the match
    // if the text is lost or comes later.
    EXPECT_EXIT(
        {
            start_unit(nullptr);
            screen_put("half a line");
            use(ext_ln(hidden(0)));
        },
        testing::ExitedWithCode(207), "^half a lineRuntime error 207 at ");
}

TEST(FaultDeathTest, UnitDeclaredAbsent) {
    for (const char* value : {"N", "n", "", "no"}) {
        // The exit with 0 is reached only if the unit starts, so status 255 shows that the stop
        // came from start_unit.
        EXPECT_EXIT(
            {
                start_unit(value);
                std::_Exit(0);
            },
            testing::ExitedWithCode(255), "^Numeric co-processor required\r\n$")
            << "87=" << value;
    }
    for (const char* value : {"Y", "y", "yes"})
        EXPECT_EXIT(
            {
                start_unit(value);
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "^$")
            << "87=" << value;
}

TEST(Fpu, QuietResultsAndRounding) {
    // This runs in the test process itself, so an unexpected fault below would stop the whole
    // program.
    fpu_unmask_faults();
    {
        FpuQuiet quiet;
        EXPECT_TRUE(ext_is_inf(1 / hidden(0)));  // masked: infinity, no stop
    }
    // Ties go to the even neighbour: 1/2 gives 0, while 3/2 and 5/2 both give 2. The last value,
    // -2147483648.4, lies below the 32-bit range but rounds into it, so it must not fault.
    struct Case {
        ExtReal x;
        std::int32_t rounded;
    } cases[] = {{ratio(1, 2), 0},
                 {ratio(3, 2), 2},
                 {ratio(5, 2), 2},
                 {ratio(-5, 2), -2},
                 {ratio(5994, 10), 599},
                 {2147483647, 2147483647},
                 {ratio(-21474836484, 10), -2147483647 - 1}};
    for (const Case& c : cases) EXPECT_EQ(ext_round(c.x), c.rounded) << static_cast<double>(c.x);
    // Exact comparison is right here, because these three results have no rounding error.
    EXPECT_EQ(ext_ln(1), 0);
    EXPECT_EQ(ext_exp(0), 1);
    EXPECT_EQ(ext_sqrt(0), 0);
}

}  // namespace
