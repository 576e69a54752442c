// Searches random arguments for ln and exp whose exact result lies within
// 2^-20 ulp of a rounding midpoint of the 80-bit format, and prints them as
// rows of support/hard_cases.inc. Usage: find_hard_cases SAMPLES STREAM
//
// find_hard_cases near-one K instead walks ln's arguments 1 - k * 2^-64 and
// 1 + k * 2^-63 for k = 1..K, where ln x = x - 1 - (x - 1)^2 / 2 + ... ends in
// a few exact binary digits and so can sit very close to a midpoint; it
// prints those within 2^-55 ulp.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

#include "support/mpfr80.hpp"

namespace {

constexpr std::uint64_t top = 1ull << 63;

struct Range {
    bool is_ln;
    const char* what;
    int lo, hi;  // biased exponents
    bool negative;
};

const Range ranges[] = {
    {true, "ln, [0.5, 8)", 0x3ffe, 0x4001, false},
    {true, "ln, anywhere", 1, 0x7ffe, false},
    {false, "exp, [-16, 16)", 0x3ff0, 0x4002, false},
    {false, "exp, [-16, 16)", 0x3ff0, 0x4002, true},
    {false, "exp, up to the range's ends", 0x3fb0, 0x400c, false},
    {false, "exp, up to the range's ends", 0x3fb0, 0x400c, true},
};

int near_one(long last) {
    mpfr80::use_format_range();
    for (long k = 1; k <= last; ++k) {
        const auto step = static_cast<std::uint64_t>(k);
        for (const Float80 x : {Float80{0 - step, 0x3ffe}, Float80{top + step, 0x3fff}}) {
            const double d = mpfr80::midpoint_distance_log2(true, x);
            if (d < -55)
                std::printf("    {0x%016" PRIx64 "u, 0x%04x},  // 2^%.1f ulp\n", x.significand,
                            x.sign_exponent, d);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "near-one") return near_one(std::atol(argv[2]));
    if (argc != 3) {
        std::fprintf(stderr, "usage: find_hard_cases SAMPLES STREAM | near-one K\n");
        return 2;
    }
    const long samples = std::atol(argv[1]);
    std::mt19937_64 g(std::strtoull(argv[2], nullptr, 10));
    mpfr80::use_format_range();
    for (const Range& r : ranges) {
        std::printf("    // %s\n", r.what);
        for (long n = 0; n < samples; ++n) {
            const int biased = std::uniform_int_distribution<int>(r.lo, r.hi)(g);
            const Float80 x{g() | top,
                            static_cast<std::uint16_t>((r.negative ? 0x8000 : 0) | biased)};
            if (!r.is_ln && mpfr80::exp(x).fault != 0) continue;
            const double d = mpfr80::midpoint_distance_log2(r.is_ln, x);
            if (d < -20)
                std::printf("    {Fn::%s, {0x%016" PRIx64 "u, 0x%04x}},  // 2^%.1f ulp\n",
                            r.is_ln ? "ln" : "exp", x.significand, x.sign_exponent, d);
        }
    }
    return 0;
}
