// The exact fit through GMP's integers, the native build's.
#include "core/arithmetic_exact.hpp"

#include <gmpxx.h>

#include "core/arithmetic_exact_fit.hpp"

namespace {

struct Gmp {
    using Integer = mpz_class;
    static long bit_length(const Integer& a) {
        // Gives 1 for zero, hence the a > 0 precondition; 8 gives 4.
        return static_cast<long>(mpz_sizeinbase(a.get_mpz_t(), 2));
    }
    static long lowest_bit(const Integer& a) {
        return static_cast<long>(mpz_scan1(a.get_mpz_t(), 0));
    }
    static bool odd(const Integer& a) { return mpz_odd_p(a.get_mpz_t()) != 0; }
    static Integer integer(std::uint64_t u) {
        Integer a;
        // One native-endian word of 8 bytes, so the value survives where unsigned long has 32
        // bits.
        mpz_import(a.get_mpz_t(), 1, 1, sizeof u, 0, 0, &u);
        return a;
    }
    static std::uint64_t low_64(const Integer& a) {
        // mpz_export writes nothing for zero, so u must start at 0; a value of 2^64 or more would
        // overrun u.
        std::uint64_t u = 0;
        mpz_export(&u, nullptr, 1, sizeof u, 0, 0, a.get_mpz_t());
        return u;
    }
    static Integer gcd(const Integer& a, const Integer& b) {
        Integer c;
        mpz_gcd(c.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
        return c;
    }
    static Integer floor_sqrt(const Integer& a) {
        Integer r;
        // Truncates, so 10 gives 3; nearest_sqrt squares the root to detect what was dropped.
        mpz_sqrt(r.get_mpz_t(), a.get_mpz_t());
        return r;
    }
};

}  // namespace

bool exact_arithmetic_built() { return true; }

ArithmeticFit fit_exact(const Workspace& w) { return fit_exact_through<Gmp>(w); }
