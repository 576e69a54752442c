// What lsqfit --coefficients must print, from the MPFR redo of the run alone:
// "a<i> <decimal>" a line, each decimal MPFR's shortest that reads back.
#include <cstdio>

#include "support/mpfr80.hpp"
#include "support/mpfr_decimal.hpp"
#include "support/reference_run.hpp"

int main() {
    const ReferenceRun run = reference_run();
    for (std::size_t i = 0; i < run.coefficients.size(); ++i)
        std::printf("a%zu %s\n", i, mpfr_decimal::shortest(run.coefficients[i]).c_str());
    return 0;
}
