// The elimination's account and the table of the three arithmetics, against
// the steps and values of the reference eliminations (GMP's rationals, MPFR at
// 53 and 64 bits) of runs whose steps are known.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/arithmetic.hpp"
#include "number/ext_bits.hpp"
#include "report/compare.hpp"
#include "report/exact_decimal.hpp"
#include "report/explain.hpp"
#include "support/arithmetic_reference.hpp"
#include "support/fixtures.hpp"

namespace {

using namespace arithmetic_reference;

// The text with its lines joined by blanks, so that a sentence a paragraph
// wraps is found whole.
std::string joined(std::string text) {
    // The text is a copy, so the caller's string keeps its line breaks. Each break becomes exactly
    // one blank and nothing is collapsed, so a phrase matches only where the wrap replaced a
    // single blank.
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// Rebuilds the sentence the account must hold word for word, such as "Step 3: the pivot selection
// made 1 exchange and brought row 5 to position 3." With no exchanges brought_row is not used.
std::string step_sentence(int p, int exchanges, int brought_row) {
    const std::string step = std::to_string(p);
    if (exchanges == 0)
        return "Step " + step + ": no row below has a non-zero entry in column " + step +
               ", so row " + step + " stays the pivot row.";
    return "Step " + step + std::string(": the pivot selection made ") + std::to_string(exchanges) +
           (exchanges == 1 ? " exchange" : " exchanges") + " and brought row " +
           std::to_string(brought_row) + " to position " + step + ".";
}

// The search resumes one character after each hit, so overlapping matches count too: "aba" occurs
// twice in "ababa".
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Every step the reference took, in its order from position from, with each
// removal and each kept inconsistent row; returns where the account ended.
template <class Real>
std::size_t expect_account(const std::string& text, std::size_t from, const Elimination<Real>& r,
                           const std::string& name) {
    // Moves forward only, so each step's sentence has to come at or after the one before it. A
    // sentence that is not found leaves it in place, and the later steps are still checked.
    std::size_t at = from;
    for (std::size_t p = 0; p < r.steps.size(); ++p) {
        // The reference's steps are indexed from 0, the account numbers them from 1.
        const std::string s =
            step_sentence(static_cast<int>(p + 1), r.steps[p].exchanges, r.steps[p].brought_row);
        const std::size_t found = text.find(s, at);
        EXPECT_NE(found, std::string::npos) << name << ": " << s;
        if (found != std::string::npos) at = found;
    }
    // Searched from the start of the account rather than from the last step, since removals are
    // told in between the steps. Their order is not checked; the caller compares their total
    // number.
    for (const auto& [step, row] : r.removals) {
        const std::string s = std::string("Row ") + std::to_string(row) + " is exactly zero";
        const std::size_t found = text.find(s, from);
        EXPECT_NE(found, std::string::npos) << name << ": removal of row " << row << " at " << step;
    }
    for (int row : r.inconsistent)
        EXPECT_NE(text.find(std::string("Row ") + std::to_string(row) +
                                " is kept although its coefficients are all zero",
                            from),
                  std::string::npos)
            << name << ": inconsistent row " << row;
    // The comma closes the number, so that degree 1 does not match a sentence about degree 10.
    const std::string end =
        std::string("The degree in force at the end: ") + std::to_string(r.degree) + ",";
    const std::size_t found = text.find(end, at);
    EXPECT_NE(found, std::string::npos) << name << ": " << end;
    return found == std::string::npos ? at : found;
}

// One elimination to explain: the arithmetic and degree it is asked for, the points as (x, value)
// pairs, and phrases that must appear in the explanation whatever line breaks it has.
struct ExplainedRun {
    const char* name;
    Arithmetic chosen;
    int degree;
    std::vector<std::pair<double, double>> data;  // none: the built-in grid
    std::vector<std::string> meaning;             // phrases of the closing paragraph
};

// Starts from the built-in data and overwrites only what the run changes; an empty data list
// leaves the built-in points and own_data as they were.
std::unique_ptr<Workspace> workspace_of(const ExplainedRun& run) {
    auto w = tabulated_workspace();
    w->chosen_degree = static_cast<std::uint8_t>(run.degree);
    if (!run.data.empty()) {
        w->own_data = true;
        // The index of the last point, not their number: four points give 3.
        w->last_point = static_cast<std::int32_t>(run.data.size()) - 1;
        for (std::size_t i = 0; i < run.data.size(); ++i) {
            w->data_x[i] = run.data[i].first;
            w->samples[i] = run.data[i].second;
        }
    }
    // Has to come last, once degree and points are in place, so that the tabulation is of this run
    // and not of the data the workspace came with.
    tabulate_samples(*w);
    return w;
}

TEST(Explain, TellsTheRecordedStepsOfRunsWhoseStepsAreKnown) {
    const ExplainedRun runs[] = {
        {"built-in, 80-bit",
         Arithmetic::extended,
         15,
         {},
         {"16 unknowns (degree 15), 11 points, so the normal matrix has rank at most 11 - the "
          "system is singular",
          "In 80-bit arithmetic no row became exactly zero, so all 16 coefficients are kept, and "
          "their digits are decided by rounding.",
          "In exact arithmetic 5 rows vanish at step 12, leaving degree 10."}},
        {"built-in, exact",
         Arithmetic::exact,
         15,
         {},
         {"rank at most 11", "In exact arithmetic 5 rows vanish at step 12, leaving degree 10."}},
        {"degree 3, 80-bit",
         Arithmetic::extended,
         3,
         {},
         {"4 unknowns (degree 3), 11 points, so the normal matrix has rank at most 4 - as many as "
          "the unknowns",
          "In 80-bit arithmetic no row became exactly zero, so all 4 coefficients are kept.",
          "Both end at degree 3."}},
        {"an x twice, degree 3, binary64",
         Arithmetic::binary64,
         3,
         {{1, 1}, {1, 2}, {2, 3}, {3, 5}},
         {"4 points at 3 distinct abscissae, so the normal matrix has rank at most 3",
          "In exact arithmetic 1 row vanishes"}},
        {"two points, degree 5, binary64",
         Arithmetic::binary64,
         5,
         {{3, 0.5}, {1, -1}},
         {"rank at most 2", "It keeps 1 row with zero coefficients and a non-zero right side",
          "In exact arithmetic 4 rows vanish at step 3, leaving degree 1.",
          "The two part: binary64 ends at degree 5, exact at degree 1."}},
    };
    for (const ExplainedRun& run : runs) {
        const auto w = workspace_of(run);
        const ArithmeticFit chosen = fit_in(run.chosen, *w);
        const ArithmeticFit exact_fit = fit_in(Arithmetic::exact, *w);
        const std::string text = explanation_text(*w, chosen, exact_fit);
        const std::string name = run.name;

        const std::string exact_heading = "The elimination in exact arithmetic";
        // Stays 0 when the chosen arithmetic is the exact one: there is then a single account,
        // checked below, and nothing it has to follow.
        std::size_t at = 0;
        switch (run.chosen) {
            case Arithmetic::extended:
                at = expect_account(text, 0, extended_elimination(*w), name);
                break;
            case Arithmetic::binary64:
                at = expect_account(text, 0, binary64_elimination(*w), name);
                break;
            case Arithmetic::exact:
                break;
        }
        // Once even when exact is the chosen arithmetic, so the same elimination is not told
        // twice.
        EXPECT_EQ(occurrences(text, exact_heading), 1u) << name;
        const std::size_t exact_at = text.find(exact_heading);
        EXPECT_GE(exact_at, at) << name << ": the exact account follows the chosen one";
        const Elimination<mpq_class> exact_reference = exact_elimination(*w);
        // Starting at the heading keeps the chosen arithmetic's sentences, which may read the
        // same, from standing in for the exact ones.
        expect_account(text, exact_at, exact_reference, name + ", exact");

        // Nothing told that the eliminations did not do.
        std::size_t removals = exact_reference.removals.size();
        // The chosen account adds its own removals to the exact ones. When exact is chosen nothing
        // is added, as its account appears once.
        if (run.chosen == Arithmetic::binary64)
            removals += binary64_elimination(*w).removals.size();
        if (run.chosen == Arithmetic::extended)
            removals += extended_elimination(*w).removals.size();
        EXPECT_EQ(occurrences(text, " is exactly zero"), removals) << name;
        for (const std::string& phrase : run.meaning)
            EXPECT_NE(joined(text).find(phrase), std::string::npos) << name << ": " << phrase;
    }
}

// The fewest digits that still read back as the same double: the smallest subnormal needs one, a
// third needs 16. The sign of a negative zero is kept, and the exponent has a sign and at least
// two digits.
TEST(Compare, ShortestBinary64) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.1, "1e-01"},
                 {-0.0, "-0e+00"},
                 {0.0, "0e+00"},
                 {1.25e-3, "1.25e-03"},
                 {1.7976931348623157e308, "1.7976931348623157e+308"},
                 {4.9406564584124654e-324, "5e-324"},
                 {1.0 / 3, "3.333333333333333e-01"},
                 {123456789012345680.0, "1.2345678901234568e+17"}};
    for (const auto& c : cases) EXPECT_EQ(shortest_binary64(c.value), c.text) << c.text;
}

// The cells of a table row after its label, split at runs of blanks.
std::vector<std::string> cells_of(const std::string& text, const std::string& label) {
    std::vector<std::string> cells;
    std::size_t at = 0;
    // The line break before the label and the blank after it make the match a whole one: "a1" does
    // not find the row of "a10". A label that is absent gives an empty list.
    while ((at = text.find("\n" + label + " ", at)) != std::string::npos) {
        const std::size_t end = text.find('\n', at + 1);
        std::string line = text.substr(at + 1 + label.size(), end - at - 1 - label.size());
        for (std::size_t i = 0; i < line.size();) {
            while (i < line.size() && line[i] == ' ') ++i;
            const std::size_t j = line.find(' ', i);
            // Blanks at the end of the line take i to its end, and no empty cell is added.
            if (i < line.size()) cells.push_back(line.substr(i, j - i));
            i = j == std::string::npos ? line.size() : j;
        }
        // Only the first row with the label is read.
        break;
    }
    return cells;
}

TEST(Compare, TheBuiltInRunInThreeArithmetics) {
    const auto w = tabulated_workspace();
    const ArithmeticFit exact_fit = fit_in(Arithmetic::exact, *w);
    const ArithmeticFit double_fit = fit_in(Arithmetic::binary64, *w);
    const ArithmeticFit extended_fit = fit_in(Arithmetic::extended, *w);
    // The order of the columns, on which every expected row below relies: exact, binary64, 80-bit.
    const ArithmeticFit* fits[3] = {&exact_fit, &double_fit, &extended_fit};
    // Lets a label on the very first line be found, as cells_of looks for a line break before it.
    std::string text = "\n";
    text += comparison_text(*w, fits);

    const Elimination<R53> d = binary64_elimination(*w);
    const Elimination<R64> e = extended_elimination(*w);
    std::vector<mpq_class> x, y;
    for (int k = 0; k <= grid_last; ++k) {
        x.push_back(exact(point_x(*w, k)));
        y.push_back(exact(w->samples[k]));
    }
    // Eleven points fix a polynomial of degree 10 through all of them, so the exact fit must have
    // these coefficients, computed here without any elimination.
    const std::vector<mpq_class> c = interpolating(x, y);

    EXPECT_EQ(cells_of(text, "degree"),
              (std::vector<std::string>{"10", std::to_string(d.degree), std::to_string(e.degree)}));
    for (int i = 0; i <= 15; ++i) {
        const std::vector<std::string> got = cells_of(text, std::string("a") + std::to_string(i));
        // The exact fit ends at degree 10, so a11 to a15 have no value there and show a dash,
        // while the other two columns still carry numbers.
        const std::string want_exact =
            i <= 10 ? decimal_by_mpfr(c[static_cast<std::size_t>(i)]) : "-";
        const std::vector<std::string> want = {want_exact, shortest_binary64(d.b[i + 1].value()),
                                               shortest_decimal(ext_bits(e.b[i + 1].ext()))};
        EXPECT_EQ(got, want) << "a" << i;
    }
    // The exact polynomial passes through every point, so its residuals are zero and not merely
    // small.
    EXPECT_EQ(cells_of(text, "dispersion").at(0), "0e+00");
    EXPECT_EQ(cells_of(text, "deviation").at(0), "0e+00");
    // Halfway between grid points 0 and 1, and 9 and 10.
    for (int k : {0, 9}) {
        const ExtReal mid = (point_x(*w, k) + point_x(*w, k + 1)) / 2;
        // xi holds the current power of the midpoint, starting at 1 for a0. The sum is rational
        // throughout and is rounded just once, when it is compared.
        mpq_class p = 0, xi = 1;
        for (int i = 0; i <= 10; ++i, xi *= exact(mid)) p += c[static_cast<std::size_t>(i)] * xi;
        R53 q;
        // Rounding depends on the order of operations: each power is taken in 64 bits, rounded to
        // 53, multiplied and then added, from a0 upwards. Another order could change the last
        // digits and fail the comparison.
        for (int i = 0; i <= d.degree; ++i) q = R53(power_64(mid, i)) * d.b[i + 1] + q;
        const std::vector<std::string> got =
            cells_of(text, std::string("x = ") + shortest_decimal(ext_bits(mid)));
        // Stops here if the row is missing or short, before the cells are indexed.
        ASSERT_EQ(got.size(), 3u) << "midpoint " << k;
        EXPECT_EQ(got[0], shortest_decimal(ext_bits(nearest_by_mpfr(p)))) << "midpoint " << k;
        EXPECT_EQ(got[1], shortest_binary64(q.value())) << "midpoint " << k;
    }
}

}  // namespace
