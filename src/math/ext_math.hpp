// The natural logarithm and exponential of the 80-bit format, correctly
// rounded (to nearest, ties to even, subnormal results included), so that
// every machine and C library prints the same digits. Integer arithmetic
// only: the functions see an ExtReal only as its bits.
#pragma once

#include <cstdint>

#include "number/ext_real.hpp"
#include "number/float80.hpp"
#include "number/soft_float80.hpp"

// ln x. Faults: 207 (invalid operation) for x <= 0, -0 included, for any NaN
// and for the encodings the x87 rejects (unnormals, pseudo-infinities).
// ln(+inf) = +inf, ln 1 = +0.
F80Result f80_ln(Float80 x);

// e^x. Faults: 205 (overflow) when the rounded result is beyond the largest
// finite value; 207 for a signalling NaN and rejected encodings. A quiet NaN
// comes back unchanged, as the x87 returns it; exp(-inf) = +0,
// exp(+inf) = +inf, exp(+-0) = 1. Underflow is not a fault.
F80Result f80_exp(Float80 x);

// The run's ln and exp: a fault ends the run through the run-time error stop,
// naming the caller's location.
ExtReal ext_ln(ExtReal x);
ExtReal ext_exp(ExtReal x);

// The two evaluations behind f80_ln and f80_exp, for tests and benchmarks:
// a fast one (128-bit fixed point) and an accurate one (256-bit). decided is
// false when the evaluation's error bound does not settle the rounding; the
// result is then the nearest value of that evaluation all the same.
namespace ext_math_detail {
enum class Path { fast, accurate };
struct Attempt {
    bool decided;
    F80Result result;
};
Attempt ln_by(Float80 x, Path path);
Attempt exp_by(Float80 x, Path path);

// f80_ln's choice between the two, handed a fast attempt that is wrong and
// undecided: the accurate value's neighbour one unit in the last place up in
// magnitude. Off the near-one range no argument is known whose own fast
// attempt is undecided, so only this shows that one goes to the accurate
// evaluation there.
struct LnChoice {
    Attempt fast;  // the attempt handed over (decided for settled arguments)
    F80Result chosen;
};
LnChoice ln_choice_after_a_wrong_guess(Float80 x);

// The number an evaluation rounds: (-1)^negative * mag * 2^scale, mag in
// little-endian 64-bit words, with the exact result within err * 2^scale of
// it. False, and nothing stored, for arguments settled without one.
struct Approximation {
    bool negative;
    std::uint64_t mag[5];
    int scale;
    std::uint64_t err;
};
bool ln_approximation(Float80 x, Path path, Approximation& out);
bool exp_approximation(Float80 x, Path path, Approximation& out);
}  // namespace ext_math_detail
