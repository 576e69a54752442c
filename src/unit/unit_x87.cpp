// The x87 unit: its presence, its control word, and the operations that need
// an instruction of their own.
#include <cpuid.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "unit/quiet.hpp"
#include "unit/unit.hpp"

namespace {

// x87 control word bits.
constexpr std::uint16_t mask_denormal = 1u << 1;
constexpr std::uint16_t mask_underflow = 1u << 4;
constexpr std::uint16_t mask_precision = 1u << 5;
constexpr std::uint16_t mask_all = 0x3f;
constexpr std::uint16_t precision_bits = 3u << 8;  // all set: 64-bit significand
constexpr std::uint16_t rounding_bits = 3u << 10;  // all clear: nearest even

std::uint16_t read_control_word() {
    std::uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void write_control_word(std::uint16_t cw) {
    // Flags left over from masked work would trap at once once unmasked.
    asm volatile("fnclex\n\tfldcw %0" : : "m"(cw));
}

}  // namespace

bool unit_detected() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & 1u) != 0;  // CPUID.1:EDX.FPU
}

void unit_unmask_faults() {
    std::uint16_t cw = read_control_word();
    cw &= static_cast<std::uint16_t>(~(mask_all | precision_bits | rounding_bits));
    cw |= precision_bits | mask_denormal | mask_underflow | mask_precision;
    write_control_word(cw);
}

UnitQuiet::UnitQuiet() : saved_(read_control_word()) {
    write_control_word(static_cast<std::uint16_t>(saved_ | mask_all));
}

UnitQuiet::~UnitQuiet() { write_control_word(saved_); }

ExtReal ext_sqrt(ExtReal x) {
    if (x < 0 || std::isnan(x)) invalid_operation();
    // The instruction the compiler emits for std::sqrt too; written out, so
    // that no call into libm (for errno) is left and the program needs no libm.
    ExtReal r;
    asm("fsqrt" : "=t"(r) : "0"(x));
    return r;
}

std::int32_t ext_round(ExtReal x) {
    constexpr ExtReal lowest = std::numeric_limits<std::int32_t>::min();
    constexpr ExtReal highest = std::numeric_limits<std::int32_t>::max();
    ExtReal r = round_integral(x);
    if (!(r >= lowest && r <= highest)) invalid_operation();
    // r is integral and in range, so storing it needs no change of rounding
    // mode (which a cast would make, twice, at a high price).
    std::int32_t i;
    asm("fistpl %0" : "=m"(i) : "t"(r) : "st");
    return i;
}
