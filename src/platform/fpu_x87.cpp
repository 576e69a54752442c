// The x87 unit: its presence and its control word.
#include <cpuid.h>

#include <cstdint>

#include "platform/fpu.hpp"
#include "platform/fpu_quiet.hpp"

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

bool fpu_unit_detected() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & 1u) != 0;  // CPUID.1:EDX.FPU
}

void fpu_unmask_faults() {
    std::uint16_t cw = read_control_word();
    cw &= static_cast<std::uint16_t>(~(mask_all | precision_bits | rounding_bits));
    cw |= precision_bits | mask_denormal | mask_underflow | mask_precision;
    write_control_word(cw);
}

FpuQuiet::FpuQuiet() : saved_(read_control_word()) {
    write_control_word(static_cast<std::uint16_t>(saved_ | mask_all));
}

FpuQuiet::~FpuQuiet() { write_control_word(saved_); }
