/*
 * Writes the report to the screen piece by piece, flushing at every line end. Numbers pass through
 * the format functions, and the headings, hint and summary labels are picked by language. Where an
 * ArithmeticFit is given, its stored residuals, dispersion and deviation are printed; otherwise
 * they are computed from the workspace at that moment.
 */
#include "report/report.hpp"

#include "core/fit.hpp"
#include "platform/text.hpp"
#include "report/format.hpp"
#include "unit/unit.hpp"

namespace {

void put_line(std::string_view russian, std::string_view english, Language language) {
    screen_put(language == Language::english ? english : russian);
    screen_put(text::line_end);
    screen_flush();
}

}  // namespace

// A line is printed only once its LF is found, so text after the last LF is not shown. An empty
// line still gives its line end.
void print_lines(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos;
         start = end + 1) {
        screen_put(text.substr(start, end - start));
        screen_put(text::line_end);
        screen_flush();
    }
}

void print_key_hint(const Presentation& how) {
    if (how.hints) put_line(text::key_hint, text::key_hint_en, how.language);
}

void print_coefficients(const Workspace& w, const Presentation& how) {
    print_coefficient_lines(w, how);
    print_key_hint(how);
    wait_key();
}

void print_coefficient_lines(const Workspace& w, const Presentation& how) {
    screen_put(text::line_end);
    screen_flush();
    if (how.annotate)
        put_line(text::coefficients_heading, text::coefficients_heading_en, how.language);
    // Coefficient a<i> lies in rhs[i + 1]: degree 2 lists a0 to a2 from rhs[1] to rhs[3].
    const int last = w.degree + 1;
    for (int i = 1; i <= last; ++i) {
        screen_put("a");
        screen_put(format_integer(i - 1, 0));
        screen_put(":| ");
        screen_put(format_real(w.rhs[i], 1, 3));
        screen_put(text::line_end);
        screen_flush();
    }
}

void print_residual_table(Workspace& w, const Presentation& how, const ArithmeticFit* fit) {
    if (how.annotate) put_line(text::residuals_heading, text::residuals_heading_en, how.language);
    // The counter is the workspace's own field, which is why w is not const; after the loop it
    // stands at last_point + 1.
    for (w.point_index = 0; w.point_index <= w.last_point; ++w.point_index) {
        const ExtReal x = point_x(w, w.point_index);
        screen_put(format_integer(w.point_index, 0));
        screen_put(" : ");
        screen_put(format_real(x, 1, 3));
        screen_put(" -> ");
        if (fit) {
            screen_put(format_real(fit->squared_residual[w.point_index], 23, -1));
        } else {
            const ExtReal q = poly_value(w, x) - w.samples[w.point_index];
            screen_put(format_real(q * q, 23, -1));
        }
        screen_put(text::line_end);
        screen_flush();
    }
}

void print_summary(const Workspace& w, Language language, const ArithmeticFit* fit) {
    const bool english = language == Language::english;
    screen_put(english ? text::dispersion_label_en : text::dispersion_label);
    screen_flush();
    // Width 1 with floating notation gives the minimum of two significant digits.
    screen_put(format_real(fit ? fit->dispersion : dispersion(w), 1, -1));
    screen_put(text::line_end);
    screen_flush();

    screen_put(english ? text::deviation_label_en : text::deviation_label);
    screen_flush();
    screen_put(format_real(fit ? fit->deviation : ext_sqrt(dispersion(w)), 1, -1));
    screen_put(text::line_end);
    screen_flush();
}
