/*
 * Writes the fitted coefficients as text, one named line each, and prints them as the whole output
 * of a run. Both overloads build the complete string before anything is printed, so the printing
 * function has one write and one flush to check.
 */
#include "main/coefficients.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "main/run.hpp"
#include "number/ext_bits.hpp"
#include "platform/signals.hpp"
#include "report/compare.hpp"
#include "report/exact_decimal.hpp"

std::string coefficient_lines(const Workspace& w) {
    std::string out;
    // rhs counts from 1, so a0 is in rhs[1] and the last coefficient in rhs[degree + 1].
    for (std::size_t i = 1; i <= std::size_t{w.degree} + 1; ++i) {
        out += 'a';
        out += std::to_string(i - 1);
        out += ' ';
        out += shortest_decimal(ext_bits(w.rhs[i]));
        out += '\n';
    }
    return out;
}

std::string coefficient_lines(const ArithmeticFit& fit) {
    std::string out;
    for (int i = 0; i <= fit.degree; ++i)
        out += 'a' + std::to_string(i) + ' ' + coefficient_text(fit, i) + '\n';
    return out;
}

int print_coefficients_in_full(Workspace& w, Arithmetic a) {
    compute_fit(w);
    const std::string lines =
        a == Arithmetic::extended ? coefficient_lines(w) : coefficient_lines(fit_in(a, w));
    // Cleared so that an older error is not reported for this write; if it is still 0 after a
    // failure, EIO stands in.
    errno = 0;
    if (std::fputs(lines.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
    if (errno == EPIPE) end_as_filter(sigpipe_ignored());
    std::fprintf(stderr, "lsqfit: cannot write the coefficients: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return 1;
}
