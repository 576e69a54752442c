#include "main/coefficients.hpp"

#include "number/ext_bits.hpp"
#include "report/exact_decimal.hpp"

std::string coefficient_lines(const Workspace& w) {
    std::string out;
    for (std::size_t i = 1; i <= std::size_t{w.degree} + 1; ++i) {
        out += 'a';
        out += std::to_string(i - 1);
        out += ' ';
        out += shortest_decimal(ext_bits(w.rhs[i]));
        out += '\n';
    }
    return out;
}
