// The software 80-bit arithmetic against the x87 itself, bit for bit and
// fault for fault, on operands drawn to hit what breaks soft-float code. Two
// checks also run where there is no x87: a table of edge cases with values
// worked out by hand, and digests of the x87's outcomes on a fixed draw.
#include "number/soft_float80.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>

namespace {

// Both sides of the comparison speak in these numbers: fault_of() translates the x87's status
// flags into them, and same() compares them with the fault the software functions return. Zero
// stands for no fault.
constexpr int invalid = 207;
constexpr int zero_divide = 200;
constexpr int overflow = 205;

constexpr std::uint16_t sign_bit = 0x8000;
constexpr std::int32_t bias = float80_bias;

__extension__ typedef unsigned __int128 u128;  // a GCC extension, hence the marker for -Wpedantic

// Every operation under test as one shape: up to two 80-bit operands in, one
// outcome out. Conversions from double and int64 take their argument's bits
// from the first operand's significand.
enum class Op {
    // The order is part of the test data. BitForBit and digest() add the enumerator's number to
    // their seed, so inserting an operation before others changes the draws of those that follow
    // and makes their pinned digests fail.
    add,
    sub,
    mul,
    div,
    sqrt,
    round_integral,
    compare,
    compare_quiet,
    negate,
    abs,
    from_int64,
    from_double,
    to_int32,
    to_int64_truncate
};

// The names also become the parameter part of the test names, where GoogleTest accepts letters,
// digits and underscores and wants no duplicates.
const char* op_name(Op op) {
    switch (op) {
        case Op::add:
            return "add";
        case Op::sub:
            return "sub";
        case Op::mul:
            return "mul";
        case Op::div:
            return "div";
        case Op::sqrt:
            return "sqrt";
        case Op::round_integral:
            return "round_integral";
        case Op::compare:
            return "compare";
        case Op::compare_quiet:
            return "compare_quiet";
        case Op::negate:
            return "negate";
        case Op::abs:
            return "abs";
        case Op::from_int64:
            return "from_int64";
        case Op::from_double:
            return "from_double";
        case Op::to_int32:
            return "to_int32";
        case Op::to_int64_truncate:
            return "to_int64_truncate";
    }
    return "?";
}

// Tells which member of Outcome carries the result of an operation; same(), describe() and fold()
// choose by it.
enum class Yields { real, order, integer };

Yields yields(Op op) {
    switch (op) {
        case Op::compare:
        case Op::compare_quiet:
            return Yields::order;
        case Op::to_int32:
        case Op::to_int64_truncate:
            return Yields::integer;
        default:
            return Yields::real;
    }
}

// One result member has meaning at a time, the one yields() names, and the others keep their
// defaults. When fault is nonzero the result does not count, and same(), describe() and fold()
// leave it out.
struct Outcome {
    int fault = 0;
    Float80 value{0, 0};
    F80Order order = F80Order::equal;
    std::int64_t integer = 0;
};

// Equal faults, and when there is none, the same result bits.
bool same(Op op, const Outcome& x, const Outcome& y) {
    if (x.fault != y.fault) return false;
    // The masked x87 still delivers a value after a fault, such as an infinity for 1 / 0. A
    // program stopped by the fault would not get to use it, so it is not compared.
    if (x.fault != 0) return true;
    switch (yields(op)) {
        case Yields::real:
            // Bits are compared, not values: +0 and -0 differ here, and two NaNs are the same if
            // sign and payload agree.
            return x.value.significand == y.value.significand &&
                   x.value.sign_exponent == y.value.sign_exponent;
        case Yields::order:
            return x.order == y.order;
        case Yields::integer:
            return x.integer == y.integer;
    }
    return false;
}

std::string hex(Float80 x) {
    // The exponent field with its sign comes first: 1 prints as 3fff:8000000000000000 and -1 as
    // bfff:8000000000000000. That is 21 characters and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%04x:%016" PRIx64, x.sign_exponent, x.significand);
    return text;
}

std::string hex64(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, v);
    return text;
}

std::string describe(Op op, const Outcome& o) {
    if (o.fault != 0) return "fault " + std::to_string(o.fault);
    switch (yields(op)) {
        case Yields::real:
            return hex(o.value);
        case Yields::order: {
            // Indexed by the number of the F80Order enumerator, so the names must stay in the
            // order of that enum.
            static const char* const names[] = {"less", "equal", "greater", "unordered"};
            return names[static_cast<int>(o.order)];
        }
        case Yields::integer:
            return hex64(static_cast<std::uint64_t>(o.integer)) + " (" + std::to_string(o.integer) +
                   ")";
    }
    return "?";
}

// Prints the operands an operation reads, so that a failure can be repeated from its message. The
// conversions in use the first significand alone, and that is shown without an exponent field.
std::string describe_operands(Op op, Float80 a, Float80 b) {
    switch (op) {
        case Op::add:
        case Op::sub:
        case Op::mul:
        case Op::div:
        case Op::compare:
        case Op::compare_quiet:
            return hex(a) + ", " + hex(b);
        case Op::from_int64:
        case Op::from_double: {
            char text[24];
            std::snprintf(text, sizeof text, "%016" PRIx64, a.significand);
            return text;
        }
        default:
            return hex(a);
    }
}

// Outcome puts the fault first, whereas F80Result is built with the value first, as in the braced
// lists of soft(). Passing through the member names here keeps the two orders apart.
Outcome real(F80Result r) { return {r.fault, r.value, F80Order::equal, 0}; }

// Has the same signature as x87(), so digest() can be given either one and the loops can call both
// on the same operands.
Outcome soft(Op op, Float80 a, Float80 b) {
    switch (op) {
        case Op::add:
            return real(f80_add(a, b));
        case Op::sub:
            return real(f80_sub(a, b));
        case Op::mul:
            return real(f80_mul(a, b));
        case Op::div:
            return real(f80_div(a, b));
        case Op::sqrt:
            return real(f80_sqrt(a));
        case Op::round_integral:
            return real(f80_round_integral(a));
        case Op::compare:
        case Op::compare_quiet: {
            const F80Compare c = op == Op::compare ? f80_compare(a, b) : f80_compare_quiet(a, b);
            return {c.fault, {0, 0}, c.order, 0};
        }
        case Op::negate:
            // Negation, magnitude and the conversion from int64 return a bare value with no fault
            // to report, so a zero is supplied. A 64-bit integer fits the 64-bit significand
            // exactly, which is why that conversion needs no rounding.
            return real({f80_negate(a), 0});
        case Op::abs:
            return real({f80_abs(a), 0});
        case Op::from_int64:
            return real({f80_from_int64(static_cast<std::int64_t>(a.significand)), 0});
        case Op::from_double:
            // The bits are taken as a double without a conversion; from_double operands are drawn
            // as bit patterns by double_bits().
            return real(f80_from_double(std::bit_cast<double>(a.significand)));
        case Op::to_int32:
        case Op::to_int64_truncate: {
            const F80Int i = op == Op::to_int32 ? f80_to_int32(a) : f80_to_int64_truncate(a);
            return {i.fault, {0, 0}, F80Order::equal, i.value};
        }
    }
    return {};
}

#if defined(__x86_64__) || defined(__i386__)
constexpr bool have_x87 = true;

// An x87 register as it is stored in memory.
struct alignas(16) Reg {
    // fldt and fstpt move ten bytes: eight of significand and two of sign and exponent. The other
    // six stay zero.
    unsigned char bytes[16];
};

Reg reg(Float80 x) {
    Reg r{};
    std::memcpy(r.bytes, &x.significand, 8);
    std::memcpy(r.bytes + 8, &x.sign_exponent, 2);
    return r;
}

Float80 float80(const Reg& r) {
    Float80 x;
    std::memcpy(&x.significand, r.bytes, 8);
    std::memcpy(&x.sign_exponent, r.bytes + 8, 2);
    return x;
}

// The program's control word, but with every exception masked, so that the
// status word tells what would have stopped the run.
class MaskedUnit {
   public:
    // The old control word is saved before the new one is loaded. Without the masks, the first
    // drawn operand that faults would raise a signal in the middle of the comparison.
    MaskedUnit() {
        asm volatile("fnstcw %0" : "=m"(saved_));
        const std::uint16_t cw = 0x037f;  // 64-bit precision, nearest even, all masked
        asm volatile("fldcw %0" : : "m"(cw));
    }
    // The flags are cleared before the saved word comes back. They stay set after masked faults,
    // and if the saved word unmasks one of them, the next waiting x87 instruction would raise it,
    // far from the operation that set it.
    ~MaskedUnit() { asm volatile("fnclex\n\tfldcw %0" : : "m"(saved_)); }
    // A copy would write the saved control word back a second time, when the copy itself ends.
    MaskedUnit(const MaskedUnit&) = delete;
    MaskedUnit& operator=(const MaskedUnit&) = delete;

   private:
    std::uint16_t saved_;
};

// Bit 0 is invalid, bit 2 division by zero and bit 3 overflow. Denormal operand, underflow and
// inexact are ignored, as they do not count as faults here. The largest value times 2 sets
// overflow and inexact, 0x28, and gives 205.
int fault_of(std::uint16_t status) {
    if (status & 1) return invalid;
    if (status & 4) return zero_divide;
    if (status & 8) return overflow;
    return 0;
}

Outcome x87_real(std::uint16_t status, const Reg& r) {
    return {fault_of(status), float80(r), F80Order::equal, 0};
}

// a op b with a in st(0), b in st(1).
#define X87_BINARY(insn)                                        \
    asm volatile("fldt %[b]\n\tfldt %[a]\n\tfnclex\n\t" insn    \
                 " %%st(1), %%st\n\tfstpt %[r]\n\tfstp %%st(0)" \
                 "\n\tfnstsw %[sw]"                             \
                 : [r] "=m"(r), [sw] "=m"(sw)                   \
                 : [a] "m"(ra), [b] "m"(rb)                     \
                 : "st", "st(1)")
// fnclex comes after the load and fnstsw after the store, so the status word tells of insn and the
// store of its result. Storing all 80 bits with fstpt does not round, and the bits seen are those
// of the register.
#define X87_UNARY(insn)                                                          \
    asm volatile("fldt %[a]\n\tfnclex\n\t" insn "\n\tfstpt %[r]\n\tfnstsw %[sw]" \
                 : [r] "=m"(r), [sw] "=m"(sw)                                    \
                 : [a] "m"(ra)                                                   \
                 : "st")

// a compared with b, the flags read as below, equal and unordered.
#define X87_COMPARE(insn)                                                            \
    asm volatile("fldt %[b]\n\tfldt %[a]\n\tfnclex\n\t" insn                         \
                 " %%st(1), %%st\n\tfstp %%st(0)"                                    \
                 "\n\tfnstsw %[sw]"                                                  \
                 : [sw] "=m"(sw), "=@ccc"(below), "=@ccz"(equal), "=@ccp"(unordered) \
                 : [a] "m"(ra), [b] "m"(rb)                                          \
                 : "st", "st(1)")

Outcome x87(Op op, Float80 a, Float80 b) {
    const Reg ra = reg(a), rb = reg(b);
    Reg r{};
    std::uint16_t sw = 0;
    switch (op) {
        case Op::add:
            X87_BINARY("fadd");
            break;
        case Op::sub:
            // The operand order matters here and for fdiv: with a in st(0), which is also the
            // destination, the results are a - b and a / b.
            X87_BINARY("fsub");
            break;
        case Op::mul:
            X87_BINARY("fmul");
            break;
        case Op::div:
            X87_BINARY("fdiv");
            break;
        case Op::sqrt:
            X87_UNARY("fsqrt");
            break;
        case Op::round_integral:
            X87_UNARY("frndint");
            break;
        case Op::negate:
            X87_UNARY("fchs");
            break;
        case Op::abs:
            X87_UNARY("fabs");
            break;
        case Op::compare:
        case Op::compare_quiet: {
            bool below, equal, unordered;
            // fcomip raises invalid on a quiet NaN too, while fucomip does so for a signalling one
            // or an unsupported encoding. Each macro expands to a single asm statement, which is
            // what lets the branches go without braces.
            if (op == Op::compare)
                X87_COMPARE("fcomip");
            else
                X87_COMPARE("fucomip");
            // Unordered has to be tested first: for it the x87 sets the carry, zero and parity
            // flags together, so equal and below are true as well. Equal sets the zero flag alone
            // and less the carry flag alone.
            const F80Order order = unordered ? F80Order::unordered
                                   : equal   ? F80Order::equal
                                   : below   ? F80Order::less
                                             : F80Order::greater;
            return {fault_of(sw), {0, 0}, order, 0};
        }
        case Op::from_int64: {
            const std::uint64_t v = a.significand;
            asm volatile("fnclex\n\tfildll %[v]\n\tfstpt %[r]\n\tfnstsw %[sw]"
                         : [r] "=m"(r), [sw] "=m"(sw)
                         : [v] "m"(v)
                         : "st");
            break;
        }
        case Op::from_double: {
            const std::uint64_t v = a.significand;
            // The flags are cleared before the load, not after it as in X87_UNARY, because the
            // load is the conversion: fldl is what raises invalid on a signalling NaN.
            asm volatile("fnclex\n\tfldl %[v]\n\tfstpt %[r]\n\tfnstsw %[sw]"
                         : [r] "=m"(r), [sw] "=m"(sw)
                         : [v] "m"(v)
                         : "st");
            break;
        }
        case Op::to_int32: {
            // As the program rounds: to an integral value, then stored.
            std::int32_t v = 0;
            // frndint rounds to nearest even, so fistpl finds an integral value and only the range
            // is left to check. 2.5 gives 2, while 2^31 - 1/2 becomes 2^31, which does not fit,
            // and fistpl raises invalid.
            asm volatile("fldt %[a]\n\tfnclex\n\tfrndint\n\tfistpl %[v]\n\tfnstsw %[sw]"
                         : [v] "=m"(v), [sw] "=m"(sw)
                         : [a] "m"(ra)
                         : "st");
            return {fault_of(sw), {0, 0}, F80Order::equal, v};
        }
        case Op::to_int64_truncate: {
            std::int64_t v = 0;
            // fisttpll cuts the fraction off whatever rounding the control word selects, so the
            // mode set by MaskedUnit can stay. It is an SSE3 instruction, which the processor must
            // have.
            asm volatile("fldt %[a]\n\tfnclex\n\tfisttpll %[v]\n\tfnstsw %[sw]"
                         : [v] "=m"(v), [sw] "=m"(sw)
                         : [a] "m"(ra)
                         : "st");
            return {fault_of(sw), {0, 0}, F80Order::equal, v};
        }
    }
    return x87_real(sw, r);
}
#undef X87_BINARY
#undef X87_UNARY
#undef X87_COMPARE
#else
constexpr bool have_x87 = false;
// Lets the tests that name x87() compile on other machines. Those tests check have_x87 and skip
// before they get here.
Outcome x87(Op, Float80, Float80) { return {}; }
#endif

// Takes the sign and exponent first, the way hex() prints them, which is the reverse of the order
// in Float80.
Float80 make(std::uint16_t sign_exponent, std::uint64_t significand) {
    return {significand, sign_exponent};
}

// Operands drawn to hit what breaks soft-float code: plain random values and
// the shapes that matter, subnormals, the ends of the exponent range,
// significands with few bits (exact results and ties), all ones (carries),
// values one ulp apart, integers and halves, infinities, NaNs, zeros, and the
// encodings the x87 rejects. Each value is drawn in a statement of its own
// (or a braced list, which is ordered), never as two arguments of one call,
// so that every compiler draws the same sequence.
class Draw {
   public:
    // The stream is the engine's seed: the same number gives the same operands on every run and
    // machine.
    explicit Draw(std::uint64_t stream) : rng_(stream) {}

    std::uint64_t bits() { return rng_(); }
    // A plain remainder, because the standard fixes the output of std::mt19937_64 but not that of
    // its distributions. n must be above zero. The slight bias toward small results does not
    // matter for n this small.
    int below(int n) { return static_cast<int>(bits() % static_cast<std::uint64_t>(n)); }
    bool coin() { return (bits() & 1) != 0; }

    // A significand with its integer bit set.
    std::uint64_t significand() {
        switch (below(8)) {
            case 0:
            case 1:
            case 2:
                return bits() | float80_integer_bit;
            case 3:  // few significant bits: exact results, ties
                // Keeps from 1 to 64 bits.
                return short_significand(1 + below(64));
            case 4:  // just above a power of two
                // The shift ranges from 0 to 63: at 63 at most the lowest bit is set beside the
                // integer bit, while at 0 the significand is plain random.
                return float80_integer_bit | (bits() >> below(64));
            case 5:  // just below the next one: carries
                // Takes off 0 to 3, or a random amount of at most 2^63 - 1. The shift of at least
                // 1 ensures that limit, and with it that the integer bit survives: 2^64 - 1 less
                // 2^63 - 1 is 2^63.
                return ~0ull -
                       (coin() ? static_cast<std::uint64_t>(below(4)) : bits() >> (1 + below(63)));
            case 6:
                return coin() ? float80_integer_bit : float80_integer_bit | 1;
            default:
                // Two draws in one expression, but their order does not matter: or-ing the two
                // bits gives the same significand either way round.
                return float80_integer_bit | 1ull << below(63) | 1ull << below(63);
        }
    }

    // Clears the low 64 - bits_kept bits. With 1 the integer bit alone is left. bits_kept must be
    // at least 1, since 0 would shift by the full width, which is undefined.
    std::uint64_t short_significand(int bits_kept) {
        const std::uint64_t s = bits() | float80_integer_bit;
        return bits_kept >= 64 ? s : s >> (64 - bits_kept) << (64 - bits_kept);
    }

    // A biased exponent; below 1 means a subnormal of that scale.
    std::int32_t exponent() {
        // The cases reach from -66, which scaled() turns into the smallest subnormal, up to
        // 0x7ffe. Case 3 covers 2^-2 to 2^65 and so passes the limits of both integer types, 2^31
        // and 2^63. The default, two draws in six, stays within 70 places of 1.
        switch (below(6)) {
            case 0:
                return 1 + below(0x7ffe);
            case 1:
                return below(70) - 66;  // subnormals and the smallest normals
            case 2:
                return 0x7ffe - below(70);  // up to the largest finite
            case 3:
                return bias - 2 + below(68);  // integers, halves, the conversion limits
            default:
                return bias - 70 + below(140);
        }
    }

    // A finite value of the given scale, subnormal below exponent 1.
    static Float80 scaled(bool negative, std::int32_t e, std::uint64_t s) {
        // An exponent past the end is lowered to the largest finite one, so a result aimed beyond
        // the range is still built from finite operands.
        if (e > 0x7ffe) e = 0x7ffe;
        if (e <= 0) {
            // Exponent field 0 scales like field 1, so exponent e needs a shift of 1 - e to keep
            // its value: at e = 0 the significand 2^63 becomes 2^62, half the smallest normal.
            // Shifts of 64 or more are undefined in C++, and a significand shifted out completely
            // becomes 1, so the result is not zero.
            const int shift = 1 - e;
            s = shift >= 64 ? 0 : s >> shift;
            if (s == 0) s = 1;
            e = 0;
        }
        return make(static_cast<std::uint16_t>((negative ? sign_bit : 0) | e), s);
    }

    // These encodings are laid down bit by bit, as scaled() can produce none of the zeros,
    // infinities, NaNs or rejected forms. The sign is drawn first and applies to whichever case
    // follows.
    Float80 special() {
        const std::uint16_t sign = coin() ? sign_bit : 0;
        switch (below(12)) {
            case 0:
                return make(sign, 0);
            case 1:
                return make(sign | 0x7fff, float80_integer_bit);
            case 2:
                return make(sign, 1);  // smallest subnormal
            case 3:
                return make(sign, ~0ull >> 1);  // largest subnormal
            case 4:
                return make(sign | 1, float80_integer_bit);  // smallest normal
            case 5:
                return make(sign | 0x7ffe, ~0ull);  // largest finite
            case 6:
                return make(sign | bias, float80_integer_bit);  // 1
            case 7:                                             // quiet NaN
                // Bit 62 makes the NaN quiet. The mask keeps the random payload below it, in bits
                // 0 to 61.
                return make(sign | 0x7fff, float80_integer_bit | 1ull << 62 |
                                               (bits() >> below(64) & (~0ull >> 2)));
            case 8: {  // signalling NaN
                // A shift of at least 2 leaves bit 62 clear, which is what makes the NaN
                // signalling. A payload of zero would be the encoding of infinity, so it is
                // replaced by 1.
                std::uint64_t payload = bits() >> (2 + below(62));
                if (payload == 0) payload = 1;
                return make(sign | 0x7fff, float80_integer_bit | payload);
            }
            case 9:  // pseudo-denormal: accepted, it scales as exponent 1
                return make(sign, float80_integer_bit | (bits() >> below(64)));
            case 10: {  // unnormal (integer bit clear): an unsupported format
                const auto e = static_cast<std::uint16_t>(sign | (1 + below(0x7ffe)));
                // The shift of at least 1 clears the integer bit while the exponent field is
                // nonzero, the combination the x87 rejects.
                return make(e, bits() >> (1 + below(63)));
            }
            default:  // pseudo-infinity and pseudo-NaN: unsupported too
                return make(sign | 0x7fff, coin() ? 0 : bits() >> (1 + below(63)));
        }
    }

    Float80 operand() {
        // One operand in ten is a special one; the rest come from scaled() and are finite and
        // nonzero.
        if (below(10) == 0) return special();
        const bool negative = coin();
        const std::int32_t e = exponent();
        return scaled(negative, e, significand());
    }

    // b placed relative to a: its exponent at a chosen distance from a's.
    Float80 relative(Float80 a, std::int32_t offset) {
        // Works from the exponent field of a, whatever a is. Since scaled() clamps both ends, b is
        // finite and nonzero even next to an infinity, a NaN or a zero.
        const std::int32_t ea = a.sign_exponent & 0x7fff;
        const bool negative = coin();
        return scaled(negative, ea + offset, significand());
    }

    std::pair<Float80, Float80> pair(Op op) {
        // Drawn before the choice of case, and so also when targeted() then replaces both
        // operands. Moving it would shift the sequence and change the pinned digests.
        Float80 a = operand();
        // Of sixteen draws on average five are independent pairs, two are neighbours, one is a
        // value with itself, one has near exponents, one aims at ties and six aim at the ends of
        // the range.
        switch (below(16)) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                return {a, operand()};
            case 5:
            case 6: {  // one or a few ulps apart, either sign: cancellation
                Float80 b = a;
                // Adds -4 to 4; the negative amounts work through unsigned wraparound.
                b.significand += static_cast<std::uint64_t>(below(9) - 4);
                // A borrow from 0x8000000000000000 or a carry past all ones clears the integer
                // bit, and with a nonzero exponent that would be a rejected encoding. Setting it
                // again keeps the pair comparable as numbers.
                if ((b.sign_exponent & 0x7fff) != 0) b.significand |= float80_integer_bit;
                if (coin()) b.sign_exponent ^= sign_bit;
                return {a, b};
            }
            case 7:
                return {a, a};
            case 8:  // exponents near each other
                return {a, relative(a, below(141) - 70)};
            case 9:  // b about half an ulp of a and below: rounding ties
                // b lies 61 to 66 places below a. At 64 places a significand of 2^63 is exactly
                // half of a's last place, since that place is worth 2^-63 of a's leading bit.
                return {a, relative(a, -(61 + below(6)))};
            default:
                return targeted(op);
        }
    }

    // Pairs whose result lands at the ends of the range: subnormal, the
    // smallest normal, the largest finite and overflow.
    std::pair<Float80, Float80> targeted(Op op) {
        const bool low = coin();
        // The biased exponent the result should get: -66 to 3 at the low end, 0x7ffc to 0x8000 at
        // the high end. From 0x7fff on the result overflows.
        std::int32_t target = low ? below(70) - 66 : 0x7ffc + below(5);
        std::uint64_t sa, sb;
        switch (below(4)) {
            case 0:
                sa = significand();
                sb = significand();
                break;
            case 1:
                // All ones times about one, right at the edge: rounds up to
                // the smallest normal, or overflows.
                sa = ~0ull - static_cast<std::uint64_t>(below(4));
                sb = float80_integer_bit | static_cast<std::uint64_t>(below(2));
                // Closer to the edge than the general range: -1 to 1, or 0x7ffd to 0x7fff, because
                // here a carry out of the rounding decides on which side the result falls.
                target = low ? below(3) - 1 : 0x7ffd + below(3);
                break;
            case 2: {
                // Few bits on both sides make exact products and quotients.
                const int kept = 1 + below(33);
                // The two widths add up to at most 65, so the product has at most 65 significant
                // bits. In the normal range it is then exact or has one bit too many, which is a
                // tie.
                sa = short_significand(kept);
                sb = short_significand(1 + below(65 - kept));
                break;
            }
            default:  // a handful of bits, far apart: ties with something far below
                sa = sparse_significand();
                sb = sparse_significand();
        }
        switch (op) {
            case Op::mul: {
                if (low && below(4) == 0) {
                    // (2^63 + 1)(2^63 + 2^t - 1) = 2^126 + 2^(63+t) + 2^t - 1: cut
                    // at 2^(63+t), a tie on the surface, with a tail below.
                    const int t = 1 + below(62);
                    // With t = 1 both factors are 2^63 + 1 and the product is 2^126 + 2^64 + 1.
                    // The final 1 is the tail: code that loses it sees a tie and may round to even
                    // where it should round up.
                    sa = float80_integer_bit | 1;
                    sb = float80_integer_bit | ((1ull << t) - 1);
                    target = -t;
                    if (coin()) std::swap(sa, sb);
                }
                const u128 p = static_cast<u128>(sa) * sb;
                // Two significands with their top bits set have a product from 2^126 to just under
                // 2^128. top tells whether it reached 2^127, in which case the result's exponent
                // is one higher.
                const int top = static_cast<int>(p >> 127);
                // Below the normal range, cut the product at one of its set
                // bits (or next to it): a tie, or nearly one.
                if (low && coin()) target = 1 - (cut_at_set_bit(top ? p : p << 1) - 63);
                const std::int32_t ea = low ? 1 + below(bias - 100) : bias + below(bias - 1);
                // The exponents are chosen so that their sum, less bias and plus top, is the
                // target. With target 1, ea 1 and top 0, b gets bias: a value of the smallest
                // exponent times one near 1. At the low end ea stops at bias - 100, which keeps
                // b's exponent positive.
                return {scaled(coin(), ea, sa), scaled(coin(), target - ea + bias - top, sb)};
            }
            case Op::div: {
                // a = q * b exactly, so that a / b = q, when the bits allow it.
                const std::uint64_t q = sa;
                const u128 p = static_cast<u128>(q) * sb;
                const bool exact = static_cast<std::uint64_t>(p << 1) == 0;
                const int top = static_cast<int>(p >> 127);
                // The upper 64 bits of the product, counted from its leading bit, which is bit 127
                // or bit 126.
                auto s = static_cast<std::uint64_t>(top ? p >> 64 : p >> 63);
                if (low && exact && coin())
                    target = 1 - (cut_at_set_bit(static_cast<u128>(q) << 64) - 63);
                // Or one ulp off exact: a sticky bit under the tie.
                if (below(4) == 0)
                    s = (s + static_cast<std::uint64_t>(below(3) - 1)) | float80_integer_bit;
                // At the low end eb starts at bias + 70, so that ea is at least -66 + 70 = 4 and
                // the dividend stays normal while the quotient goes subnormal. At the high end the
                // divisor is below 1, which lets a finite dividend overflow.
                const std::int32_t eb = low ? bias + 70 + below(bias - 71) : 1 + below(bias - 1);
                const std::int32_t ea = target + eb - bias + top;
                return {scaled(coin(), ea, s), scaled(coin(), eb, sb)};
            }
            default: {  // add, sub and compare: both near the target
                const Float80 a = scaled(coin(), target, sa);
                // b lies 0 to 69 places below a, from full overlap to beyond the last bit that can
                // influence rounding, with a random sign, so that sums and cancellations both
                // occur.
                return {a, relative(a, -below(70))};
            }
        }
    }

    // The integer bit and up to three more, half of them on average drawn from the lowest eight
    // places. Two draws may hit the same place.
    std::uint64_t sparse_significand() {
        std::uint64_t s = float80_integer_bit;
        for (int i = below(4); i > 0; --i) s |= 1ull << (coin() ? below(8) : below(63));
        return s;
    }

    // A shift that puts the rounding bit of m (top bit set) on one of its set
    // bits below the top, or one place either side; 1 or more.
    int cut_at_set_bit(u128 m) {
        int positions[128];
        int n = 0;
        // Stops below bit 127, so the top bit is no candidate. A power of two has no other set
        // bit, and the choice after the loop then falls back on a random place from 63 to 126.
        for (int i = 0; i < 127; ++i)
            if ((m >> i) & 1) positions[n++] = i;
        const int set_bit = n == 0 ? 63 + below(64) : positions[below(n)];
        const int round_bit = set_bit + below(3) - 1;
        const int shift = round_bit - 63;
        return shift < 1 ? 1 + below(64) : shift;
    }

    // The argument of a one-operand operation.
    Float80 single(Op op) {
        switch (op) {
            case Op::sqrt:
                if (coin()) {
                    // Exact squares and their neighbours.
                    const std::uint64_t q = short_significand(1 + below(32));
                    const u128 p = static_cast<u128>(q) * q;
                    const bool top = (p >> 127) != 0;
                    auto s = static_cast<std::uint64_t>(top ? p >> 64 : p >> 63);
                    // Moves the square by -1, 0 or 1, so that roots just beside an exact one are
                    // drawn too. The integer bit is set again below, in case the step down cleared
                    // it.
                    s += static_cast<std::uint64_t>(below(3) - 1);
                    s |= float80_integer_bit;
                    // One in eight is negative, which has to give invalid.
                    const bool negative = below(8) == 0;
                    return scaled(negative, exponent(), s);
                }
                return operand();
            case Op::from_int64: {
                // The random shift gives integers of all lengths, and now and then zero. The
                // negative is formed on the unsigned type, where it wraps, because negating a
                // signed value could overflow.
                const std::uint64_t v = bits() >> below(64);
                return make(0, coin() ? 0 - v : v);
            }
            case Op::from_double:
                return make(0, double_bits());
            default:
                return operand();
        }
    }

    std::uint64_t double_bits() {
        std::uint64_t e;
        switch (below(6)) {
            case 0:
                e = 0;  // zero and subnormals
                break;
            case 1:
                e = 0x7ff;  // infinities and NaNs, quiet and signalling
                break;
            case 2:
                // The smallest and the largest exponent of a normal double.
                e = coin() ? 1 : 0x7fe;
                break;
            default:
                e = bits() & 0x7ff;
        }
        // The shift of at least 12 leaves no more than 52 bits, the width of a double's fraction,
        // and longer shifts give small payloads and tiny subnormals.
        std::uint64_t fraction = bits() >> (12 + below(52));
        if (below(4) == 0) fraction = 0;
        // Sets the quiet bit in half of the draws with the top exponent. Otherwise a nonzero
        // fraction may stay signalling, and a zero one means infinity.
        if (e == 0x7ff && coin()) fraction |= 1ull << 51;
        return (bits() & 1ull << 63) | e << 52 | (fraction & ((1ull << 52) - 1));
    }

   private:
    std::mt19937_64 rng_;
};

// Decides whether operands() draws a pair or a single value. The list has to agree with the
// two-operand group in describe_operands().
bool two_operands(Op op) {
    switch (op) {
        case Op::add:
        case Op::sub:
        case Op::mul:
        case Op::div:
        case Op::compare:
        case Op::compare_quiet:
            return true;
        default:
            return false;
    }
}

// Edge cases with results worked out by hand from the format and the rules
// of rounding; on an x87 the hardware is checked against them too.
Outcome value(Float80 v) { return {0, v, F80Order::equal, 0}; }
// The value members are placeholders: same() does not look at them once the faults agree.
Outcome fails(int code) { return {code, {0, 0}, F80Order::equal, 0}; }
Outcome ordered(F80Order o) { return {0, {0, 0}, o, 0}; }
Outcome integer(std::int64_t i) { return {0, {0, 0}, F80Order::equal, i}; }

constexpr std::uint16_t neg = sign_bit;
constexpr std::uint16_t one_e = bias;  // the exponent field of 1
// These constants and edge_cases are set up at run time, in the order in which they stand. They
// have to stay ahead of the table, which copies them.
const Float80 zero = make(0, 0);
const Float80 one = make(one_e, float80_integer_bit);
const Float80 two = make(one_e + 1, float80_integer_bit);
const Float80 half = make(one_e - 1, float80_integer_bit);
const Float80 one_and_half = make(one_e, float80_integer_bit | 1ull << 62);
const Float80 smallest_subnormal = make(0, 1);
const Float80 largest_subnormal = make(0, ~0ull >> 1);
const Float80 smallest_normal = make(1, float80_integer_bit);
const Float80 largest = make(0x7ffe, ~0ull);
const Float80 infinity = make(0x7fff, float80_integer_bit);
// The payload should stay below bit 62, which marks the NaN as quiet.
Float80 quiet_nan(std::uint64_t payload) {
    return make(0x7fff, float80_integer_bit | 1ull << 62 | payload);
}
const Float80 signalling_nan = make(0x7fff, float80_integer_bit | 1);
// The exponent field of 1 with the integer bit clear. Read as a number it would be 1/2, but the
// encoding is one the x87 rejects.
const Float80 unnormal = make(one_e, 1ull << 62);
// Sets the sign and does not flip it, so a negative argument comes back unchanged.
Float80 negative(Float80 x) { return make(x.sign_exponent | neg, x.significand); }
Float80 bits_of(double d) { return make(0, std::bit_cast<std::uint64_t>(d)); }
Float80 bits_of(std::int64_t i) { return make(0, static_cast<std::uint64_t>(i)); }

struct Case {
    const char* name;
    Op op;
    // One-operand cases give zero for b, which soft() and x87() then leave alone.
    Float80 a, b;
    Outcome want;
};

// Exponents are written relative to one_e, so make(one_e + 1, float80_integer_bit | 1ull << 62) is
// 1.5 * 2 = 3. For 1 / 3 the quotient is 1.0101... in binary times 2^-2; its 64 bits end in
// ...1010 with 10... following, more than half, so the last digit goes up to b. Both EdgeCases
// tests run the whole table.
const Case edge_cases[] = {
    // Rounding in the normal range.
    {"1 + 2^-64 is a tie: to even, 1", Op::add, one, make(one_e - 64, float80_integer_bit),
     value(one)},
    {"1 + 3*2^-65 is above half: up", Op::add, one,
     make(one_e - 64, float80_integer_bit | 1ull << 62),
     value(make(one_e, float80_integer_bit | 1))},
    {"(1 + 2^-63) + 2^-64 is a tie: to even, up", Op::add, make(one_e, float80_integer_bit | 1),
     make(one_e - 64, float80_integer_bit), value(make(one_e, float80_integer_bit | 2))},
    {"(1 + 2^-63)^2 = 1 + 2^-62 + 2^-126: down", Op::mul, make(one_e, float80_integer_bit | 1),
     make(one_e, float80_integer_bit | 1), value(make(one_e, float80_integer_bit | 2))},
    {"1 / 3", Op::div, one, make(one_e + 1, float80_integer_bit | 1ull << 62),
     value(make(one_e - 2, 0xaaaaaaaaaaaaaaabull))},
    {"sqrt 2", Op::sqrt, two, zero, value(make(one_e, 0xb504f333f9de6484ull))},
    {"sqrt 4", Op::sqrt, make(one_e + 2, float80_integer_bit), zero, value(two)},
    // Signed zeros.
    {"x - x = +0", Op::sub, make(one_e + 5, float80_integer_bit | 12345),
     make(one_e + 5, float80_integer_bit | 12345), value(zero)},
    {"-0 + -0 = -0", Op::add, negative(zero), negative(zero), value(negative(zero))},
    {"-0 + +0 = +0", Op::add, negative(zero), zero, value(zero)},
    {"-0 - +0 = -0", Op::sub, negative(zero), zero, value(negative(zero))},
    {"-1 / infinity = -0", Op::div, negative(one), infinity, value(negative(zero))},
    {"sqrt -0 = -0", Op::sqrt, negative(zero), zero, value(negative(zero))},
    // Subnormal results, rounded at their own precision.
    {"smallest subnormal / 2 is a tie: to even, 0", Op::div, smallest_subnormal, two, value(zero)},
    {"smallest subnormal * -1/2: -0", Op::mul, smallest_subnormal, negative(half),
     value(negative(zero))},
    {"smallest subnormal * 3/2 is a tie: to even, 2", Op::mul, smallest_subnormal, one_and_half,
     value(make(0, 2))},
    {"3 smallest subnormals / 2 is a tie: to even, 2", Op::div, make(0, 3), two, value(make(0, 2))},
    {"smallest normal / 2", Op::div, smallest_normal, two, value(make(0, 1ull << 62))},
    {"smallest normal - smallest subnormal = largest subnormal", Op::sub, smallest_normal,
     smallest_subnormal, value(largest_subnormal)},
    {"largest subnormal * (1 + 2^-63) rounds up to the smallest normal", Op::mul, largest_subnormal,
     make(one_e, float80_integer_bit | 1), value(smallest_normal)},
    {"subnormal + subnormal is exact", Op::add, make(0, 3), make(0, 5), value(make(0, 8))},
    {"sqrt of the smallest subnormal: sqrt 2 * 2^-8223", Op::sqrt, smallest_subnormal, zero,
     value(make(one_e - 8223, 0xb504f333f9de6484ull))},
    // Overflow: the rounded result counts.
    {"largest + half an ulp is a tie, rounds up: overflow", Op::add, largest,
     make(0x7ffe - 64, float80_integer_bit), fails(overflow)},
    {"largest + just under half an ulp: largest", Op::add, largest, make(0x7ffe - 65, ~0ull),
     value(largest)},
    {"largest * 2: overflow", Op::mul, largest, two, fails(overflow)},
    {"largest / 0.5: overflow", Op::div, negative(largest), half, fails(overflow)},
    // Invalid operations and division by zero.
    {"0 * infinity", Op::mul, zero, negative(infinity), fails(invalid)},
    {"infinity - infinity", Op::sub, infinity, infinity, fails(invalid)},
    {"infinity + -infinity", Op::add, infinity, negative(infinity), fails(invalid)},
    {"infinity + infinity = infinity", Op::add, infinity, infinity, value(infinity)},
    {"0 / 0", Op::div, negative(zero), zero, fails(invalid)},
    {"infinity / infinity", Op::div, infinity, negative(infinity), fails(invalid)},
    {"1 / 0: division by zero", Op::div, one, zero, fails(zero_divide)},
    {"-smallest subnormal / -0: division by zero", Op::div, negative(smallest_subnormal),
     negative(zero), fails(zero_divide)},
    {"infinity / 0 = infinity, no fault", Op::div, infinity, negative(zero),
     value(negative(infinity))},
    {"sqrt -1", Op::sqrt, negative(one), zero, fails(invalid)},
    {"sqrt of the smallest negative subnormal", Op::sqrt, negative(smallest_subnormal), zero,
     fails(invalid)},
    {"sqrt -infinity", Op::sqrt, negative(infinity), zero, fails(invalid)},
    {"sqrt infinity", Op::sqrt, infinity, zero, value(infinity)},
    // NaNs: a quiet one passes through, a signalling one is invalid.
    {"quiet NaN + 1 is that NaN", Op::add, quiet_nan(5), one, value(quiet_nan(5))},
    {"1 - quiet NaN keeps the NaN's sign", Op::sub, one, quiet_nan(2), value(quiet_nan(2))},
    {"of two quiet NaNs the larger significand", Op::mul, quiet_nan(1), negative(quiet_nan(7)),
     value(negative(quiet_nan(7)))},
    {"of two equal quiet NaNs the positive one", Op::div, negative(quiet_nan(3)), quiet_nan(3),
     value(quiet_nan(3))},
    {"quiet NaN * 0, no fault", Op::mul, quiet_nan(0), zero, value(quiet_nan(0))},
    {"signalling NaN + 1", Op::add, signalling_nan, one, fails(invalid)},
    {"quiet NaN + signalling NaN", Op::add, quiet_nan(9), signalling_nan, fails(invalid)},
    {"sqrt quiet NaN", Op::sqrt, negative(quiet_nan(4)), zero, value(negative(quiet_nan(4)))},
    // Encodings: pseudo-denormals are read, the others are invalid.
    {"pseudo-denormal + 0 is the smallest normal's form", Op::add, make(0, float80_integer_bit),
     zero, value(smallest_normal)},
    {"pseudo-denormal * 1", Op::mul, make(neg, float80_integer_bit | 3), one,
     value(make(neg | 1, float80_integer_bit | 3))},
    {"unnormal + 1", Op::add, unnormal, one, fails(invalid)},
    {"pseudo-infinity * 1", Op::mul, make(0x7fff, 0), one, fails(invalid)},
    {"unnormal + quiet NaN", Op::add, unnormal, quiet_nan(1), fails(invalid)},
    // Round to an integral value, nearest even; the sign stays.
    {"round 0.5 = +0", Op::round_integral, half, zero, value(zero)},
    {"round -0.5 = -0", Op::round_integral, negative(half), zero, value(negative(zero))},
    {"round 1.5 = 2", Op::round_integral, one_and_half, zero, value(two)},
    {"round -2.5 = -2", Op::round_integral,
     make(neg | (one_e + 1), float80_integer_bit | 1ull << 61), zero, value(negative(two))},
    {"round 0.75 = 1", Op::round_integral, make(one_e - 1, float80_integer_bit | 1ull << 62), zero,
     value(one)},
    {"round 2^62 + 1/2 = 2^62", Op::round_integral, make(one_e + 62, float80_integer_bit | 1), zero,
     value(make(one_e + 62, float80_integer_bit))},
    {"round 2^62 + 3/2 = 2^62 + 2", Op::round_integral, make(one_e + 62, float80_integer_bit | 3),
     zero, value(make(one_e + 62, float80_integer_bit | 4))},
    {"round the smallest subnormal = 0", Op::round_integral, smallest_subnormal, zero, value(zero)},
    {"round infinity", Op::round_integral, negative(infinity), zero, value(negative(infinity))},
    {"round signalling NaN", Op::round_integral, signalling_nan, zero, fails(invalid)},
    // Comparisons: an ordered one faults on any NaN, a quiet one on a signalling NaN.
    {"-0 = +0", Op::compare, negative(zero), zero, ordered(F80Order::equal)},
    {"1 < 2", Op::compare, one, two, ordered(F80Order::less)},
    {"-1 > -2", Op::compare, negative(one), negative(two), ordered(F80Order::greater)},
    {"smallest subnormal > -0", Op::compare_quiet, smallest_subnormal, negative(zero),
     ordered(F80Order::greater)},
    {"pseudo-denormal = smallest normal", Op::compare_quiet, make(0, float80_integer_bit),
     smallest_normal, ordered(F80Order::equal)},
    {"-infinity < -largest", Op::compare, negative(infinity), negative(largest),
     ordered(F80Order::less)},
    {"ordered, quiet NaN", Op::compare, quiet_nan(0), one, fails(invalid)},
    {"quiet, quiet NaN: unordered", Op::compare_quiet, one, quiet_nan(0),
     ordered(F80Order::unordered)},
    {"quiet, signalling NaN", Op::compare_quiet, signalling_nan, one, fails(invalid)},
    {"quiet, unnormal", Op::compare_quiet, one, unnormal, fails(invalid)},
    // Sign changes never fault.
    {"negate a signalling NaN", Op::negate, signalling_nan, zero, value(negative(signalling_nan))},
    {"abs -0", Op::abs, negative(zero), zero, value(zero)},
    {"abs of a negative unnormal", Op::abs, negative(unnormal), zero, value(unnormal)},
    // Conversions in.
    {"int64 0", Op::from_int64, bits_of(std::int64_t{0}), zero, value(zero)},
    {"int64 -1", Op::from_int64, bits_of(std::int64_t{-1}), zero, value(negative(one))},
    {"int64 smallest", Op::from_int64, bits_of(INT64_MIN), zero,
     value(make(neg | (one_e + 63), float80_integer_bit))},
    {"int64 largest", Op::from_int64, bits_of(INT64_MAX), zero,
     value(make(one_e + 62, ~0ull << 1))},
    {"double 0.1", Op::from_double, bits_of(0.1), zero,
     value(make(one_e - 4, 0xccccccccccccd000ull))},
    {"double -0", Op::from_double, bits_of(-0.0), zero, value(negative(zero))},
    {"double smallest subnormal is normal here", Op::from_double, bits_of(0x1p-1074), zero,
     value(make(one_e - 1074, float80_integer_bit))},
    {"double quiet NaN", Op::from_double, make(0, 0xfff8000000000001ull), zero,
     value(make(neg | 0x7fff, 0xc000000000000800ull))},
    {"double signalling NaN", Op::from_double, make(0, 0x7ff0000000000001ull), zero,
     fails(invalid)},
    // Conversions out.
    {"int32 of 2.5 = 2", Op::to_int32, make(one_e + 1, float80_integer_bit | 1ull << 61), zero,
     integer(2)},
    {"int32 of 3.5 = 4", Op::to_int32, make(one_e + 1, float80_integer_bit | 3ull << 61), zero,
     integer(4)},
    {"int32 of -0.5 = 0", Op::to_int32, negative(half), zero, integer(0)},
    {"int32 of 2^31 - 1/2 rounds out of range", Op::to_int32,
     make(one_e + 30, 0xffffffff00000000ull), zero, fails(invalid)},
    {"int32 of -(2^31 + 1/2) rounds to -2^31", Op::to_int32,
     make(neg | (one_e + 31), 0x8000000080000000ull), zero, integer(INT32_MIN)},
    {"int32 of a quiet NaN", Op::to_int32, quiet_nan(0), zero, fails(invalid)},
    {"int32 of infinity", Op::to_int32, infinity, zero, fails(invalid)},
    {"int64 of -2.75 truncates to -2", Op::to_int64_truncate,
     make(neg | (one_e + 1), 0xb000000000000000ull), zero, integer(-2)},
    {"int64 of 2^63 - 1/2 truncates to the largest", Op::to_int64_truncate, make(one_e + 62, ~0ull),
     zero, integer(INT64_MAX)},
    {"int64 of 2^63 is out of range", Op::to_int64_truncate, make(one_e + 63, float80_integer_bit),
     zero, fails(invalid)},
    {"int64 of -2^63", Op::to_int64_truncate, make(neg | (one_e + 63), float80_integer_bit), zero,
     integer(INT64_MIN)},
    {"int64 of -(2^63 + 1) is out of range", Op::to_int64_truncate,
     make(neg | (one_e + 63), float80_integer_bit | 1), zero, fails(invalid)},
    {"int64 of a quiet NaN", Op::to_int64_truncate, quiet_nan(0), zero, fails(invalid)},
};

TEST(EdgeCases, WorkedByHand) {
    for (const Case& c : edge_cases) {
        const Outcome got = soft(c.op, c.a, c.b);
        EXPECT_TRUE(same(c.op, got, c.want))
            << c.name << ": " << op_name(c.op) << "(" << describe_operands(c.op, c.a, c.b)
            << ") gives " << describe(c.op, got) << ", expected " << describe(c.op, c.want);
    }
}

TEST(EdgeCases, AsTheX87Has) {
    if (!have_x87) GTEST_SKIP() << "no x87 on this machine to compare with";
#if defined(__x86_64__) || defined(__i386__)
    // Has to outlive the loop, as several cases fault on purpose.
    MaskedUnit unit;
#endif
    for (const Case& c : edge_cases) {
        const Outcome got = x87(c.op, c.a, c.b);
        EXPECT_TRUE(same(c.op, got, c.want)) << c.name << ": the x87 gives " << describe(c.op, got)
                                             << ", expected " << describe(c.op, c.want);
    }
}

// Both the comparison and the digests draw through this function, and what it draws depends on the
// operation and the engine, not on any result. That is what makes runs with and without an x87 see
// equal operands.
std::pair<Float80, Float80> operands(Draw& draw, Op op) {
    if (two_operands(op)) return draw.pair(op);
    return {draw.single(op), {0, 0}};
}

// Found by GoogleTest through the namespace of Op, so that a failing parameter is shown by name.
void PrintTo(Op op, std::ostream* out) { *out << op_name(op); }

std::uint64_t sample_size() {
    // The environment variable overrides the build's number without a rebuild. Text that strtoull
    // cannot read gives 0, which means no draws.
    if (const char* n = std::getenv("SOFT_FLOAT80_PAIRS")) return std::strtoull(n, nullptr, 10);
    return SOFT_FLOAT80_PAIRS;  // set by the build: smaller under the sanitizers
}

class AgainstX87 : public testing::TestWithParam<Op> {};

// What the draws must reach, each in at least one draw of ten thousand, so
// that the comparison keeps its reach when the draw changes: the rounding
// edges, results that round to the smallest normal or the largest finite
// value, come only from the pairs aimed at them.
enum Reach {
    // The enumerators serve as bit positions in must_reach() and as indexes into reached and
    // reach_names, with reaches as their count. A new one goes before reaches and needs its name
    // at the same place in reach_names.
    invalid_fault,
    zero_divide_fault,
    overflow_fault,
    zero_result,
    subnormal_result,
    nan_result,
    smallest_normal_result,
    largest_result,
    reaches
};
const char* const reach_names[] = {
    "invalid", "division by zero",    "overflow",          "zero", "subnormal",
    "NaN",     "the smallest normal", "the largest finite"};

// Puts an outcome into at most one class, faults first, since the value after a fault means
// nothing. Ordinary results, infinities and orders without a fault give -1 and are not counted.
int reach_of(Op op, const Outcome& o) {
    if (o.fault == invalid) return invalid_fault;
    if (o.fault == zero_divide) return zero_divide_fault;
    if (o.fault == overflow) return overflow_fault;
    if (yields(op) != Yields::real) return -1;
    const int e = o.value.sign_exponent & 0x7fff;
    if (e == 0) return o.value.significand == 0 ? zero_result : subnormal_result;
    // The shift drops the integer bit, which infinity has set too; what remains is nonzero for a
    // NaN.
    if (e == 0x7fff && o.value.significand << 1 != 0) return nan_result;
    if (e == 1 && o.value.significand == float80_integer_bit) return smallest_normal_result;
    if (e == 0x7ffe && o.value.significand == ~0ull) return largest_result;
    return -1;
}

unsigned must_reach(Op op) {
    constexpr unsigned all_values = 1u << zero_result | 1u << subnormal_result | 1u << nan_result;
    constexpr unsigned edges =
        1u << overflow_fault | 1u << smallest_normal_result | 1u << largest_result;
    switch (op) {
        case Op::add:
        case Op::sub:
        case Op::mul:
            return 1u << invalid_fault | edges | all_values;
        case Op::div:
            return 1u << invalid_fault | 1u << zero_divide_fault | edges | all_values;
        // Subnormal results are not asked for because there are none: the root of the smallest
        // subnormal is near 2^-8223, well inside the normal range, and an integral value is zero
        // or at least 1 in magnitude.
        case Op::sqrt:
        case Op::round_integral:
            return 1u << invalid_fault | 1u << zero_result | 1u << nan_result;
        case Op::negate:
        case Op::abs:
            return all_values;
        // A nonzero integer becomes a normal number, and no integer faults, so zero is the one
        // class that can be reached.
        case Op::from_int64:
            return 1u << zero_result;
        case Op::from_double:
            return 1u << invalid_fault | 1u << zero_result | 1u << nan_result;
        default:  // comparisons and conversions to integers
            return 1u << invalid_fault;
    }
}

TEST_P(AgainstX87, BitForBit) {
    if (!have_x87) GTEST_SKIP() << "no x87 on this machine to compare with";
    const Op op = GetParam();
    // Each operation gets a stream of its own, and the number is printed on failure so that the
    // draw can be repeated.
    const std::uint64_t stream = 0x5f80'0000u + static_cast<std::uint64_t>(op);
    Draw draw(stream);
    const std::uint64_t n = sample_size();
    std::uint64_t mismatches = 0;
#if defined(__x86_64__) || defined(__i386__)
    MaskedUnit unit;
#endif
    std::uint64_t reached[reaches] = {};
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto [a, b] = operands(draw, op);
        const Outcome want = x87(op, a, b);
        const Outcome got = soft(op, a, b);
        // The count goes up for every mismatch, but the details are printed for the first ten, so
        // a broken operation does not flood the log.
        if (!same(op, got, want) && ++mismatches <= 10)
            ADD_FAILURE() << op_name(op) << "(" << describe_operands(op, a, b) << "): soft "
                          << describe(op, got) << ", x87 " << describe(op, want);
        // Counted from the hardware's outcome, so an error in the software cannot make a class
        // look reached.
        if (const int r = reach_of(op, want); r >= 0) ++reached[r];
    }
    EXPECT_EQ(mismatches, 0u) << "of " << n << " draws of stream " << stream;
    for (int r = 0; r < reaches; ++r) {
        if (must_reach(op) >> r & 1) {
            // At least one draw in ten thousand: for a million draws the class must turn up 100
            // times. Multiplying instead of dividing keeps the bound exact for small n.
            EXPECT_GE(reached[r] * 10000, n)
                << op_name(op) << ": too few draws give " << reach_names[r];
        }
    }
}

// Listed by hand, so a new operation has to be added here and in pinned, or it goes untested.
INSTANTIATE_TEST_SUITE_P(EveryOperation, AgainstX87,
                         testing::Values(Op::add, Op::sub, Op::mul, Op::div, Op::sqrt,
                                         Op::round_integral, Op::compare, Op::compare_quiet,
                                         Op::negate, Op::abs, Op::from_int64, Op::from_double,
                                         Op::to_int32, Op::to_int64_truncate),
                         [](const testing::TestParamInfo<Op>& info) {
                             return std::string(op_name(info.param));
                         });

// The outcomes of a fixed draw folded into one number per operation, the
// x87's pinned here: a machine without an x87 checks its results against the
// hardware's all the same. The draw is the same everywhere (std::mt19937_64,
// one draw per statement).
constexpr std::uint64_t pinned_draws = 100000;

// The multiplication wraps modulo 2^64. Since it follows each exclusive or, the result depends on
// the order of the words and not just on which ones occur.
std::uint64_t fold(std::uint64_t h, std::uint64_t word) {
    return (h ^ word) * 0x100000001b3ull;  // FNV-1a's prime, a word at a time
}

std::uint64_t fold(std::uint64_t h, Op op, const Outcome& o) {
    h = fold(h, static_cast<std::uint64_t>(o.fault));
    // Mirrors same(): the value after a fault is left out, as the two sides may differ there
    // without being wrong.
    if (o.fault != 0) return h;
    switch (yields(op)) {
        case Yields::real:
            return fold(fold(h, o.value.significand), o.value.sign_exponent);
        case Yields::order:
            return fold(h, static_cast<std::uint64_t>(o.order));
        case Yields::integer:
            return fold(h, static_cast<std::uint64_t>(o.integer));
    }
    return h;
}

// Takes soft or x87 as the source of outcomes. The draw is made here, from a seed that depends on
// the operation alone, so the two digests are equal when the outcomes are.
template <class Outcomes>
std::uint64_t digest(Op op, Outcomes outcome) {
    // A different base from the one in BitForBit, so the digests cover operands of their own.
    Draw draw(0xd16e'0000u + static_cast<std::uint64_t>(op));
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint64_t i = 0; i < pinned_draws; ++i) {
        const auto [a, b] = operands(draw, op);
        h = fold(h, op, outcome(op, a, b));
    }
    return h;
}

struct Pinned {
    Op op;
    std::uint64_t x87_digest;
};

// The values hold for this draw, this fold(), this number of draws and this numbering of Op. After
// a change to one of these they have to be taken from an x87 again, not from the software, or the
// check would compare the software with itself.
const Pinned pinned[] = {
    {Op::add, 0x7570d7c297ed8dbbull},        {Op::sub, 0xe678bacec97502c0ull},
    {Op::mul, 0xa7b3deb8687d5338ull},        {Op::div, 0x2d192a6140d2588aull},
    {Op::sqrt, 0xf95ee6f4f4bab6f4ull},       {Op::round_integral, 0xacdc18ef3446ec78ull},
    {Op::compare, 0xb1a46a0d1d6d6f47ull},    {Op::compare_quiet, 0xdf73524674a3bdb6ull},
    {Op::negate, 0xfabf9deb3a98db1cull},     {Op::abs, 0xae3f240329184dbdull},
    {Op::from_int64, 0x29fc1ab852fea7f4ull}, {Op::from_double, 0xe059dd90f76b9729ull},
    {Op::to_int32, 0x988273da01a45f3dull},   {Op::to_int64_truncate, 0x2ed106ad7c82be26ull},
};

void PrintTo(const Pinned& p, std::ostream* out) { *out << op_name(p.op); }

class PinnedDigest : public testing::TestWithParam<Pinned> {};

// Runs on machines without an x87 as well. A wrong digest names the operation but not the
// operands; BitForBit and the edge cases are where to look for those.
TEST_P(PinnedDigest, SoftAsTheX87) {
    const Pinned p = GetParam();
    EXPECT_EQ(hex64(digest(p.op, soft)), hex64(p.x87_digest)) << op_name(p.op);
}

// Guards the pinned numbers themselves: if the draw or the folding changes, this test fails on the
// hardware too and prints the digest it found.
TEST_P(PinnedDigest, X87AsPinned) {
    if (!have_x87) GTEST_SKIP() << "no x87 on this machine to compare with";
#if defined(__x86_64__) || defined(__i386__)
    MaskedUnit unit;
#endif
    const Pinned p = GetParam();
    EXPECT_EQ(hex64(digest(p.op, x87)), hex64(p.x87_digest)) << op_name(p.op);
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, PinnedDigest, testing::ValuesIn(pinned),
                         [](const testing::TestParamInfo<Pinned>& info) {
                             return std::string(op_name(info.param.op));
                         });

}  // namespace
