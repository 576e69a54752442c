/*
 * Lays out three fits of the same samples side by side as text. comparison_text fills a Table row
 * by row, asking coefficient_text and value_text for decimals that suit each fit's arithmetic, and
 * evaluates the polynomials at the abscissae from midpoints. Column widths are known only once the
 * rows are in, so Table stores the cells and formats them in text() at the end.
 */
#include "report/compare.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "number/ext_bits.hpp"
#include "platform/text.hpp"
#include "report/exact_decimal.hpp"
#include "report/format.hpp"
#include "report/report.hpp"

namespace {

// Each column as wide as its widest cell and two blanks; a heading line is
// one cell alone.
struct Table {
    std::vector<std::array<std::string, 4>> rows;
    std::vector<std::string> headings;  // before row number: {row, text}
    std::vector<std::size_t> heading_at;

    void row(const std::string& label, const std::string (&cells)[3]) {
        rows.push_back({label, cells[0], cells[1], cells[2]});
    }
    void heading(const std::string& text) {
        headings.push_back(text);
        // The heading goes before the row added next, so headings and rows must be added in the
        // order they are to appear.
        heading_at.push_back(rows.size());
    }
    std::string text() const {
        std::size_t width[4] = {};
        for (const auto& r : rows)
            for (std::size_t c = 0; c < 4; ++c) width[c] = std::max(width[c], r[c].size() + 2);
        std::string out;
        std::size_t h = 0;
        // Runs one step past the last row, so that a heading with no rows after it is still
        // written, as happens when there is only one distinct abscissa.
        for (std::size_t i = 0; i <= rows.size(); ++i) {
            for (; h < headings.size() && heading_at[h] == i; ++h) out += headings[h] + '\n';
            if (i == rows.size()) break;
            std::string line;
            for (std::size_t c = 0; c < 4; ++c) {
                line += rows[i][c];
                line.append(width[c] - rows[i][c].size(), ' ');
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out += line + '\n';
        }
        return out;
    }
};

// The abscissae halfway between neighbours in order of x, equal ones once.
int midpoints(const Workspace& w, ExtReal* out) {
    ExtReal x[system_capacity];
    int n = 0;
    for (int i = 0; i <= w.last_point; ++i) {
        const ExtReal v = point_x(w, i);
        // An insertion sort that skips values already held: 3, 1, 3, 2 becomes 1, 2, 3, giving the
        // midpoints 1.5 and 2.5 and a count of 2.
        int j = n;
        bool seen = false;
        for (int k = 0; k < n; ++k) seen = seen || x[k] == v;
        if (seen) continue;
        for (; j > 0 && v < x[j - 1]; --j) x[j] = x[j - 1];
        x[j] = v;
        ++n;
    }
    for (int i = 0; i + 1 < n; ++i) out[i] = (x[i] + x[i + 1]) / 2;
    return n - 1;
}

}  // namespace

std::string shortest_binary64(double x) {
    // The C library converts exactly both ways (correctly rounded), so the
    // first precision that reads back is the shortest.
    char text[40];
    // Seventeen significant digits are enough for a finite binary64. For 0.25 one digit gives
    // 2e-01, which reads back as 0.2, so the loop goes on to 2.5e-01.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*e", digits - 1, x);
        if (std::strtod(text, nullptr) == x) break;
    }
    return text;
}

std::string value_text(const ArithmeticFit& fit, ExtReal v) {
    // The 80-bit shortest decimal of a widened binary64 0.1 would need a long tail of digits to
    // tell it from its closer 80-bit neighbours; narrowed first, it prints as 1e-01.
    if (fit.arithmetic == Arithmetic::binary64) return shortest_binary64(static_cast<double>(v));
    return shortest_decimal(ext_bits(v));
}

std::string coefficient_text(const ArithmeticFit& fit, int i) {
    if (fit.arithmetic == Arithmetic::exact) return fit.exact_text[i];
    return value_text(fit, fit.coefficient[i]);
}

std::string comparison_text(const Workspace& w, const ArithmeticFit* const fits[3]) {
    Table t;
    t.heading("The same fit in three arithmetics, from the same samples:");
    t.row("", {"exact", "binary64 (double)", "80-bit (extended)"});
    std::string cells[3];
    for (int a = 0; a < 3; ++a) cells[a] = std::to_string(fits[a]->degree);
    t.row("degree", cells);
    int most = 0;
    for (int a = 0; a < 3; ++a) most = fits[a]->degree > most ? fits[a]->degree : most;
    for (int i = 0; i <= most; ++i) {
        // The fits may end at different degrees: with degrees 3, 2 and 3 the row a3 has a dash in
        // the middle, and coefficient_text is not asked for a power beyond its fit.
        for (int a = 0; a < 3; ++a)
            cells[a] = i <= fits[a]->degree ? coefficient_text(*fits[a], i) : "-";
        std::string label = "a";
        label += std::to_string(i);
        t.row(label, cells);
    }
    for (int a = 0; a < 3; ++a) cells[a] = value_text(*fits[a], fits[a]->dispersion);
    t.row("dispersion", cells);
    for (int a = 0; a < 3; ++a) cells[a] = value_text(*fits[a], fits[a]->deviation);
    t.row("deviation", cells);
    t.heading("The polynomials halfway between neighbouring points:");
    ExtReal middle[system_capacity];
    const int count = midpoints(w, middle);
    for (int i = 0; i < count; ++i) {
        for (int a = 0; a < 3; ++a) cells[a] = value_text(*fits[a], fits[a]->value(middle[i]));
        std::string label = "x = ";
        label += shortest_decimal(ext_bits(middle[i]));
        t.row(label, cells);
    }
    return t.text();
}

void print_comparison(const Workspace& w, const ArithmeticFit* const fits[3]) {
    const std::string text = comparison_text(w, fits);
    print_lines(text);
}
