/*
 * Writes a value in decimal through MPFR and reads it back until the text names the same 80-bit
 * pattern. shortest drives decimal with growing digit counts and checks each text with read.
 */
#include "support/mpfr_decimal.hpp"

#include <cstdio>

#include "support/mpfr80.hpp"

namespace mpfr_decimal {

namespace {

bool same(Float80 a, Float80 b) {
    return a.significand == b.significand && a.sign_exponent == b.sign_exponent;
}

}  // namespace

Mpfr::Mpfr(Float80 x) {
    mpfr_init2(v, 64);
    mpfr80::set(v, x);
}

Mpfr::~Mpfr() { mpfr_clear(v); }

std::string decimal(const Mpfr& x, int n, mpfr_rnd_t rnd) {
    mpfr_exp_t e = 0;
    char* s = mpfr_get_str(nullptr, &e, 10, static_cast<std::size_t>(n), x.v, rnd);
    std::string digits = s;
    mpfr_free_str(s);
    std::string text;
    if (digits[0] == '-') {
        text += '-';
        digits.erase(0, 1);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    text += digits[0];
    if (digits.size() > 1) {
        text += '.';
        text.append(digits, 1);
    }
    // MPFR puts the point before the first digit: 1.5 comes as "15" with e = 1, hence the exponent
    // 0.
    const int scientific = static_cast<int>(e) - 1;  // |e| < 5000 in the format
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "e%c%02d", scientific < 0 ? '-' : '+',
                  (scientific < 0 ? -scientific : scientific) % 100000);
    text += exponent;
    return text;
}

Float80 read(const std::string& text) {
    mpfr_t v;
    mpfr_init2(v, 64);
    mpfr80::rounded(v, mpfr_strtofr(v, text.c_str(), nullptr, 10, MPFR_RNDN));
    const Float80 r = mpfr80::get(v).value;
    mpfr_clear(v);
    return r;
}

std::string shortest(Float80 x) {
    const Mpfr m(x);
    for (int n = 1; n <= 25; ++n) {
        const std::string nearest = decimal(m, n, MPFR_RNDN);
        if (same(read(nearest), x)) return nearest;
        // At a power of two the spacing below is half that above, so the nearest decimal can lie
        // below and miss while the farther one above reads back.
        for (mpfr_rnd_t rnd : {MPFR_RNDD, MPFR_RNDU}) {
            const std::string other = decimal(m, n, rnd);
            if (other != nearest && same(read(other), x)) return other;
        }
    }
    // Not reached for a finite non-zero x, as 21 digits are enough at 64-bit precision.
    return "none";
}

}  // namespace mpfr_decimal
