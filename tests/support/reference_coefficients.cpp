// What lsqfit --coefficients must print, from the MPFR redo of the run alone:
// "a<i> <decimal>" a line, each decimal MPFR's shortest that reads back. With
// --transcript, the run's text instead, as the screen gets it (code page 866,
// CR LF lines).
#include <cstdio>
#include <cstring>

#include "support/mpfr80.hpp"
#include "support/mpfr_decimal.hpp"
#include "support/reference_run.hpp"

int main(int argc, char** argv) {
    const ReferenceRun run = reference_run();
    if (argc > 1 && std::strcmp(argv[1], "--transcript") == 0) {
        std::fwrite(run.transcript.data(), 1, run.transcript.size(), stdout);
        return 0;
    }
    for (std::size_t i = 0; i < run.coefficients.size(); ++i)
        std::printf("a%zu %s\n", i, mpfr_decimal::shortest(run.coefficients[i]).c_str());
    return 0;
}
