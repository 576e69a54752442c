// Decimals of 80-bit values as GNU MPFR makes and reads them: the
// independent side of the tests of the shortest-decimal writer.
#pragma once

#include <mpfr.h>

#include <string>

#include "number/float80.hpp"

namespace mpfr_decimal {

// An 80-bit value held by MPFR at precision 64, for the length of a scope.
struct Mpfr {
    mpfr_t v;
    explicit Mpfr(Float80 x);
    ~Mpfr();
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
};

// MPFR's n-digit decimal of x rounded in the direction rnd, in the writer's
// form: d[.ddd]e<sign><two or more digits>, trailing zeros dropped.
std::string decimal(const Mpfr& x, int n, mpfr_rnd_t rnd);

// The decimal read by MPFR into the format (mpfr80::use_format_range first).
Float80 read(const std::string& text);

// What the shortest-decimal writer must give for a finite non-zero x, from
// MPFR alone: the fewest digits whose nearest decimal or, failing that, the
// one on the other side of x reads back.
std::string shortest(Float80 x);

}  // namespace mpfr_decimal
