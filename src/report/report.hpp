// The console report: the coefficient listing, the residual table and the two
// summary lines. Texts are code-page-866 bytes; every line ends with CR LF.
#pragma once

#include <string_view>

#include "core/arithmetic.hpp"
#include "core/presentation.hpp"
#include "core/workspace.hpp"

namespace text {
// "Дисперсия равна: "
inline constexpr std::string_view dispersion_label =
    "\x84\xA8\xE1\xAF\xA5\xE0\xE1\xA8\xEF\x20\xE0\xA0\xA2\xAD\xA0\x3A\x20";
// "Среднеквадратичное отклонение равно: "
inline constexpr std::string_view deviation_label =
    "\x91\xE0\xA5\xA4\xAD\xA5\xAA\xA2\xA0\xA4\xE0\xA0\xE2\xA8\xE7\xAD\xAE\xA5\x20\xAE\xE2\xAA\xAB"
    "\xAE\xAD\xA5\xAD\xA8\xA5\x20\xE0\xA0\xA2\xAD\xAE\x3A\x20";
inline constexpr std::string_view dispersion_label_en = "Dispersion: ";
inline constexpr std::string_view deviation_label_en = "Standard deviation: ";
// "коэффициент при x^k", "k : x -> квадрат невязки", "нажмите клавишу"
inline constexpr std::string_view coefficients_heading =
    "\xAA\xAE\xED\xE4\xE4\xA8\xE6\xA8\xA5\xAD\xE2 \xAF\xE0\xA8 x^k";
inline constexpr std::string_view residuals_heading =
    "k : x -> \xAA\xA2\xA0\xA4\xE0\xA0\xE2 \xAD\xA5\xA2\xEF\xA7\xAA\xA8";
inline constexpr std::string_view key_hint =
    "\xAD\xA0\xA6\xAC\xA8\xE2\xA5 \xAA\xAB\xA0\xA2\xA8\xE8\xE3";
inline constexpr std::string_view coefficients_heading_en = "coefficient of x^k";
inline constexpr std::string_view residuals_heading_en = "k : x -> squared residual";
inline constexpr std::string_view key_hint_en = "press a key";
inline constexpr std::string_view line_end = "\r\n";
}  // namespace text

// An empty line, then "a<i>:| <coefficient>" for each coefficient in force,
// then a key wait. Annotated, a heading comes before the coefficients; with
// hints, "press a key" before the wait.
void print_coefficients(const Workspace& w, const Presentation& how = {});
// The same without the hint and the wait, for what follows the listing.
void print_coefficient_lines(const Workspace& w, const Presentation& how = {});

// "<i> : <x_i> -> <squared residual>" for the N points; point_index is
// the loop counter. Annotated, a heading comes first. With fit, its squared
// residuals, as that arithmetic formed them.
void print_residual_table(Workspace& w, const Presentation& how = {},
                          const ArithmeticFit* fit = nullptr);

// Text of LF-ended lines on the screen, each line ending CR LF.
void print_lines(std::string_view text);

// With hints, the line saying that the run waits for a key.
void print_key_hint(const Presentation& how);

// The dispersion line and the standard-deviation line, their words in the
// language given; with fit, its dispersion and deviation.
void print_summary(const Workspace& w, Language language = Language::russian,
                   const ArithmeticFit* fit = nullptr);
