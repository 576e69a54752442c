// The exact fit through Boost.Multiprecision's integers (header-only), the
// page's: the same fit as GMP's, bit for bit. It sits with the page, not in
// the core, because Boost's integers bring <iostream>, and with it the
// threads' header, which the core's own files never see; the native test
// that holds it against GMP's builds it too.
#include "core/arithmetic_exact.hpp"

// No exception leaves this file: what Boost would throw (a division by zero,
// a conversion out of range) cannot happen in a correct fit, so it ends the
// run through the run-time error stop, as an invalid operation of the unit.
#ifndef BOOST_NO_EXCEPTIONS
#define BOOST_NO_EXCEPTIONS
#endif
#include <boost/multiprecision/cpp_int.hpp>

#include "core/arithmetic_exact_fit.hpp"
#include "unit/unit.hpp"

namespace boost {
void throw_exception(const std::exception&) { invalid_operation(); }
void throw_exception(const std::exception&, const boost::source_location&) { invalid_operation(); }
}  // namespace boost

namespace {

struct Boost {
    using Integer = boost::multiprecision::cpp_int;
    static long bit_length(const Integer& a) {
        return static_cast<long>(boost::multiprecision::msb(a)) + 1;
    }
    static long lowest_bit(const Integer& a) {
        return static_cast<long>(boost::multiprecision::lsb(a));
    }
    static bool odd(const Integer& a) { return boost::multiprecision::bit_test(a, 0); }
    static Integer integer(std::uint64_t u) { return Integer(u); }
    static std::uint64_t low_64(const Integer& a) { return a.convert_to<std::uint64_t>(); }
    // Lehmer's gcd (Knuth, TAOCP 2, 4.5.2, Algorithm L) over Boost's
    // operations: Boost 1.74's own is binary, a shift and a subtraction of
    // the whole numbers a bit, and took nine tenths of the exact fit's time.
    // Here the Euclidean steps run on the leading 60 bits as long as they
    // give the quotients of the whole numbers, and then once on those. The
    // leading parts plus their cofactors stay within [0, 2^60] (Knuth), so
    // nothing below leaves a std::int64_t.
    static Integer gcd(Integer u, Integer v) {
        if (u < 0) u = -u;
        if (v < 0) v = -v;
        if (u < v) u.swap(v);
        while (v != 0) {
            const long length = bit_length(u);
            if (length <= 64) {
                std::uint64_t a = low_64(u), b = low_64(v);
                while (b != 0) {
                    const std::uint64_t t = a % b;
                    a = b;
                    b = t;
                }
                return Integer(a);
            }
            const unsigned shift = static_cast<unsigned>(length - 60);
            std::int64_t uh = Integer(u >> shift).convert_to<std::int64_t>();
            std::int64_t vh = Integer(v >> shift).convert_to<std::int64_t>();
            std::int64_t a = 1, b = 0, c = 0, d = 1;
            while (vh + c != 0 && vh + d != 0) {
                const std::int64_t q = (uh + a) / (vh + c);
                if (q != (uh + b) / (vh + d)) break;
                std::int64_t t = a - q * c;
                a = c;
                c = t;
                t = b - q * d;
                b = d;
                d = t;
                t = uh - q * vh;
                uh = vh;
                vh = t;
            }
            if (b == 0) {
                Integer t = u % v;
                u.swap(v);
                v.swap(t);
            } else {
                Integer t = Integer(u * a) + Integer(v * b);
                v = Integer(u * c) + Integer(v * d);
                u.swap(t);
            }
        }
        return u;
    }
    static Integer floor_sqrt(const Integer& a) { return boost::multiprecision::sqrt(a); }
};

}  // namespace

ArithmeticFit fit_exact_boost(const Workspace& w) { return fit_exact_through<Boost>(w); }
