// What lsqfit --coefficients must print, from the MPFR redo of the run alone:
// "a<i> <decimal>" a line, each decimal MPFR's shortest that reads back. With
// --transcript, the run's text instead, as the screen gets it (code page 866,
// CR LF lines). Then the fit's options, as lsqfit takes them.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/mpfr80.hpp"
#include "support/mpfr_decimal.hpp"
#include "support/reference_choice.hpp"
#include "support/reference_run.hpp"

int main(int argc, char** argv) {
    ReferenceChoice choice;
    const bool transcript = argc > 1 && std::strcmp(argv[1], "--transcript") == 0;
    if (!read_reference_choice(argc, argv, transcript ? 2 : 1, choice)) return 2;
    const ReferenceRun run = reference_run(choice);
    if (transcript) {
        std::fwrite(run.transcript.data(), 1, run.transcript.size(), stdout);
        return 0;
    }
    for (std::size_t i = 0; i < run.coefficients.size(); ++i) {
        const Float80 c = run.coefficients[i];
        const bool zero = c.significand == 0 && (c.sign_exponent & float80_exponent_mask) == 0;
        const std::string text = !zero                  ? mpfr_decimal::shortest(c)
                                 : c.sign_exponent != 0 ? "-0e+00"
                                                        : "0e+00";
        std::printf("a%zu %s\n", i, text.c_str());
    }
    return 0;
}
