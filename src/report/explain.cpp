/*
 * Turns the recorded steps of one or two eliminations into English prose for a learner.
 * elimination_account replays a record from top to bottom, carrying a running degree that
 * removal_text lowers with each removed row, so the removals have to be told in the order they
 * happened. explanation_text puts the account of the chosen arithmetic first, adds the exact one
 * when the two differ, and closes with a paragraph that compares their outcomes. Lines are built
 * with LF alone; print_explanation hands the text to print_lines, which supplies the screen's line
 * ends.
 */
#include "report/explain.hpp"

#include <vector>

#include "platform/text.hpp"
#include "report/report.hpp"

namespace {

// "row 3", "rows 1 to 16", "rows 2, 5 and 7 to 9".
std::string rows_text(const std::vector<int>& rows) {
    // Each part is one run of consecutive row numbers, so the list has to be ascending for runs to
    // be found. For 2, 5, 7, 8, 9 the parts are "2", "5" and "7 to 9". A run of just two stays two
    // parts, giving "Rows 3 and 4" and not "Rows 3 to 4".
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        if (j == i)
            parts.push_back(std::to_string(rows[i]));
        else if (j == i + 1) {
            parts.push_back(std::to_string(rows[i]));
            parts.push_back(std::to_string(rows[j]));
        } else
            parts.push_back(std::to_string(rows[i]) + " to " + std::to_string(rows[j]));
        i = j + 1;
    }
    // The singular depends on the number of rows, not of parts: 1 to 16 is a single part but still
    // "Rows". An empty list would leave a bare "Rows ", so callers test for it first.
    std::string out = rows.size() == 1 ? "Row " : "Rows ";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
        out += parts[i];
    }
    return out;
}

// Needs a non-empty string that starts with an ASCII capital, since the shift is applied
// unchecked. The output of rows_text qualifies, as it begins with "Row".
std::string lower_first(std::string s) {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
}

// Words filled into lines of at most 78 characters.
std::string wrapped(const std::string& text) {
    std::string out, line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the blank that would join the word to the line. A word longer than 78
        // characters is not split; it gets a line of its own.
        if (!line.empty() && line.size() + 1 + word.size() > 78) {
            out += line + '\n';
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        // Skips the blank as well. After the last word start lies beyond text.size(), which ends
        // the loop with that word still in line; the return adds it.
        start = end + 1;
    }
    return out + line + '\n';
}

std::string count_text(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The removals recorded at step p (0: the final pass), in their order.
std::vector<int> removed_at(const EliminationRecord& r, int p) {
    std::vector<int> rows;
    for (const auto& e : r.removals)
        if (e.step == p) rows.push_back(e.row);
    return rows;
}

// degree is both input and output: on entry the active rows are 1 to degree + 1, and each removal
// lowers it by one. With degree 4, removing row 2 reads "row 5, the last active one, takes its
// place: degree 3". The next removal in the list is then judged against four active rows, so the
// order of rows matters. Removing the last active row itself needs no replacement.
std::string removal_text(const std::vector<int>& rows, int& degree) {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out += "  Row " + std::to_string(rows[i]) +
               " is exactly zero, every coefficient and the right side, and is removed";
        if (rows[i] != degree + 1)
            out += "; row " + std::to_string(degree + 1) + ", the last active one, takes its place";
        --degree;
        out += ": degree " + std::to_string(degree) + ".\n";
    }
    return out;
}

// The first step at which a row was removed, 0 for the final pass, -1 when none.
int first_removal_step(const EliminationRecord& r) {
    // Takes the front entry as the earliest, so it relies on the removals being recorded in the
    // order they occurred.
    return r.removals.empty() ? -1 : r.removals.front().step;
}

// Expects a step number or 0. The -1 of first_removal_step must not get here; the caller returns
// before that when there are no removals.
std::string when_text(int step) {
    return step == 0 ? "after the last step" : "at step " + std::to_string(step);
}

}  // namespace

std::string arithmetic_name(Arithmetic a) {
    switch (a) {
        case Arithmetic::exact:
            return "exact";
        case Arithmetic::binary64:
            return "binary64";
        // Leaves the switch for the return below, so that every path gives a name, even for a
        // value outside the enumerators.
        case Arithmetic::extended:
            break;
    }
    return "80-bit";
}

std::string elimination_account(const EliminationRecord& r, Arithmetic a) {
    // The degree of the replay, not of the finished fit: it starts with all unknowns active and
    // only removal_text changes it.
    int degree = r.unknowns - 1;
    std::string out = "The elimination in " + arithmetic_name(a) + " arithmetic, " +
                      count_text(static_cast<std::size_t>(r.unknowns), "unknown", "unknowns") +
                      ", rows 1 to " + std::to_string(r.unknowns) + " active:\n";
    for (const auto& s : r.steps) {
        // Removals filed under a step are told before the step itself, because its pivoting
        // already works on the reduced set of rows. Each step number should occur once in r.steps;
        // a repeated one would tell its removals again and lower degree twice.
        out += removal_text(removed_at(r, s.step), degree);
        out += "Step " + std::to_string(s.step) + ": ";
        if (s.exchanges == 0)
            out += "no row below has a non-zero entry in column " + std::to_string(s.step) +
                   ", so row " + std::to_string(s.step) + " stays the pivot row.\n";
        else
            out += "the pivot selection made " +
                   count_text(static_cast<std::size_t>(s.exchanges), "exchange", "exchanges") +
                   " and brought row " + std::to_string(s.brought_row) + " to position " +
                   std::to_string(s.step) + ".\n";
        // A column past the last unknown marks a pivot row with no usable entry. The rest of the
        // step's text would name a column that does not exist, so it is passed over.
        if (s.column > r.unknowns) {
            out +=
                "  The pivot row has no non-zero coefficient left; nothing is scaled or "
                "subtracted.\n";
            continue;
        }
        // The step moved right past zero entries. One skipped column gets the singular wording;
        // with step 3 working in column 5 the other branch says "columns 3 to 4".
        if (s.column == s.step + 1)
            out += "  The pivot row's entry in column " + std::to_string(s.step) +
                   " is zero, so the step works in column " + std::to_string(s.column) + ".\n";
        else if (s.column != s.step)
            out += "  The pivot row's entries in columns " + std::to_string(s.step) + " to " +
                   std::to_string(s.column - 1) + " are zero, so the step works in column " +
                   std::to_string(s.column) + ".\n";
        if (!s.scaled.empty())
            out += "  " + rows_text(s.scaled) + (s.scaled.size() == 1 ? " is" : " are") +
                   " divided by " + (s.scaled.size() == 1 ? "its" : "their") + " entry in column " +
                   std::to_string(s.column) + ", which becomes 1.\n";
        if (!s.subtracted_from.empty())
            out += "  Row " + std::to_string(s.column) + " is subtracted from " +
                   lower_first(rows_text(s.subtracted_from)) + ".\n";
        else
            out += "  No other row has a non-zero entry there; nothing is subtracted.\n";
    }
    // Removals at the step the loop ended at, where no step followed.
    const int next = r.steps.empty() ? 1 : r.steps.back().step + 1;
    // Without this the loop above would lose these removals, as it only visits steps that have a
    // record. If steps 1 to 3 are recorded and rows vanish before step 4, next is 4.
    if (std::vector<int> rows = removed_at(r, next); !rows.empty()) {
        out += "Before step " + std::to_string(next) + ":\n";
        out += removal_text(rows, degree);
        // degree has already been lowered by removal_text, so the count is that of the rows left:
        // with degree now 2 the line says step 4 is beyond the 3 active rows.
        out += "  Step " + std::to_string(next) + " is beyond the " +
               count_text(static_cast<std::size_t>(degree + 1), "active row", "active rows") +
               ": the steps end.\n";
    }
    if (!r.normalised.empty())
        out += "Finally " + lower_first(rows_text(r.normalised)) +
               (r.normalised.size() == 1 ? " is" : " are") + " divided by " +
               (r.normalised.size() == 1 ? "its" : "their") + " diagonal entry.\n";
    // Step 0 stands for the final pass, which comes after the normalisation, so its removals are
    // told here and not in the loop.
    if (std::vector<int> rows = removed_at(r, 0); !rows.empty()) {
        out += "After the last step:\n";
        out += removal_text(rows, degree);
    }
    for (int k : r.inconsistent)
        out += "Row " + std::to_string(k) +
               " is kept although its coefficients are all zero and its right side is not: "
               "the equations contradict each other there.\n";
    out += "The degree in force at the end: " + std::to_string(r.final_degree) + ", " +
           count_text(static_cast<std::size_t>(r.final_degree + 1), "coefficient", "coefficients") +
           ".\n";
    return out;
}

// The accounts are already broken into lines and go out as they are; only the closing paragraph is
// collected in out and wrapped. Both fits should come from the same workspace w, because the point
// and rank figures are worked out once and applied to both.
std::string explanation_text(const Workspace& w, const ArithmeticFit& chosen,
                             const ArithmeticFit& exact) {
    std::string account = elimination_account(chosen.record, chosen.arithmetic);
    if (chosen.arithmetic != Arithmetic::exact)
        account += elimination_account(exact.record, Arithmetic::exact);
    std::string out;

    const int unknowns = exact.record.unknowns;
    // last_point is a zero-based index, hence the 1.
    const int points = w.last_point + 1;
    const int distinct = distinct_abscissae(w);
    // Points sharing an abscissa add no independent row, so the rank cannot exceed the number of
    // distinct abscissae, nor the number of unknowns. With 5 unknowns and 3 distinct abscissae it
    // is at most 3, and the text says that 2 of the rows depend on the others.
    const int rank = distinct < unknowns ? distinct : unknowns;
    out +=
        "What it means: " + count_text(static_cast<std::size_t>(unknowns), "unknown", "unknowns") +
        " (degree " + std::to_string(unknowns - 1) + "), " +
        count_text(static_cast<std::size_t>(points), "point", "points");
    if (distinct != points) out += " at " + std::to_string(distinct) + " distinct abscissae";
    out += ", so the normal matrix has rank at most " + std::to_string(rank);
    const bool singular = rank < unknowns;
    if (singular)
        out += " - the system is singular: " + std::to_string(unknowns - rank) +
               (unknowns - rank == 1 ? " of its rows depends" : " of its rows depend") +
               " on the others.";
    else
        out += " - as many as the unknowns: the system has one solution.";
    // Shared by both arithmetics. Only the first removal's step is named, even when several rows
    // vanish at different steps.
    auto removals = [](const ArithmeticFit& f) {
        const std::size_t n = f.record.removals.size();
        if (n == 0) return std::string("no row became exactly zero");
        return count_text(n, "row", "rows") + (n == 1 ? " vanishes " : " vanish ") +
               when_text(first_removal_step(f.record));
    };
    // When the chosen arithmetic is the exact one, this part and the comparison at the end are
    // left out; the exact part alone covers the run.
    if (chosen.arithmetic != Arithmetic::exact) {
        out += " In " + arithmetic_name(chosen.arithmetic) + " arithmetic " + removals(chosen);
        if (chosen.record.removals.empty())
            out += ", so all " + std::to_string(unknowns) + " coefficients are kept";
        else
            out += ", leaving degree " + std::to_string(chosen.degree);
        // Both conditions are needed. A singular system has no unique solution, and a higher
        // degree than the exact one means that rows which vanish exactly survived here as rounding
        // residue.
        if (singular && chosen.degree > exact.degree)
            out += ", and their digits are decided by rounding";
        out += ".";
        if (!chosen.record.inconsistent.empty())
            out += " It keeps " + count_text(chosen.record.inconsistent.size(), "row", "rows") +
                   " with zero coefficients and a non-zero right side, which rounding left "
                   "behind: the normal equations themselves always have a solution.";
    }
    out += " In exact arithmetic " + removals(exact);
    if (exact.record.removals.empty())
        out += ", so all " + std::to_string(unknowns) + " coefficients are kept.";
    else
        out += ", leaving degree " + std::to_string(exact.degree) + ".";
    if (!exact.record.inconsistent.empty())
        out += " Exact arithmetic keeps " +
               count_text(exact.record.inconsistent.size(), "row", "rows") +
               " with zero coefficients and a non-zero right side.";
    if (chosen.arithmetic != Arithmetic::exact) {
        if (chosen.degree == exact.degree)
            out += " Both end at degree " + std::to_string(exact.degree) + ".";
        else
            out += " The two part: " + arithmetic_name(chosen.arithmetic) + " ends at degree " +
                   std::to_string(chosen.degree) + ", exact at degree " +
                   std::to_string(exact.degree) + ".";
    }
    return account + wrapped(out);
}

void print_explanation(const Workspace& w, const ArithmeticFit& chosen,
                       const ArithmeticFit& exact) {
    const std::string text = explanation_text(w, chosen, exact);
    print_lines(text);
}
