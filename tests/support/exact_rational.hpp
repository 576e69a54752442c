// An 80-bit value exactly, as GMP's rational: significand * 2^(exponent - 63),
// for a finite value; the exact references' common ground.
#pragma once

#include <gmpxx.h>

#include "number/ext_bits.hpp"

inline mpq_class exact(ExtReal x) {
    const Float80 b = ext_bits(x);
    const int biased = b.sign_exponent & float80_exponent_mask;
    const int e = (biased == 0 ? 1 : biased) - float80_bias - 63;
    mpz_class z;
    mpz_import(z.get_mpz_t(), 1, 1, sizeof b.significand, 0, 0, &b.significand);
    mpq_class q(z);
    if (e >= 0)
        mpq_mul_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(e));
    else
        mpq_div_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(-e));
    return ext_signbit(x) ? mpq_class(-q) : q;
}
