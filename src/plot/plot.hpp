// The graphics stage: the samples as green circles joined by a yellow broken
// line, then, after a key, the fitted polynomial as 1000 red points. The plot
// spans columns 20..620 for [left_end, right_end] and rows 14..464 for
// [y_min, y_max].
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/presentation.hpp"
#include "core/workspace.hpp"
#include "plot/png.hpp"

namespace text {
// "Ошибка инициализации графики!"
inline constexpr std::string_view graphics_failed =
    "\x8E\xE8\xA8\xA1\xAA\xA0\x20\xA8\xAD\xA8\xE6\xA8\xA0\xAB\xA8\xA7\xA0\xE6\xA8\xA8\x20\xA3\xE0"
    "\xA0\xE4\xA8\xAA\xA8\x21";
inline constexpr std::string_view graphics_failed_en = "Graphics initialization failed!";
}  // namespace text

// Screen positions, as the low 16 bits of the rounded 32-bit values.
std::int16_t sample_column(const Workspace& w, std::int32_t i);
std::int16_t curve_column(const Workspace& w, ExtReal x);
std::int16_t value_row(const Workspace& w, ExtReal y);

// Starts graphics with automatic detection. On failure writes the two-line
// report, waits for a key and returns false: the run ends with status 255.
bool start_graphics(Workspace& w, Language language = Language::russian);
void plot_samples(const Workspace& w);
void plot_curve(Workspace& w);  // leaves step at the curve's step

// A polynomial's curve: its value at x, its colour, and its name in the
// annotated plot's legend.
struct Curve {
    std::function<ExtReal(ExtReal)> value;
    std::uint8_t colour;
    std::u32string_view name;
};
// plot_curve with another curve's values and colour.
void plot_curve_of(Workspace& w, const Curve& curve);

// The whole stage: start, samples, key, curve, key, close. Returns false when
// graphics could not be started. With keep, the plot is written to its file
// once the curve is drawn, before the key (and before any hint). Annotated, it
// is the picture of plot/annotate.hpp. Curves, when given, are drawn in
// their order in place of the one curve of w's coefficients.
bool graphics_stage(Workspace& w, KeptPlot* keep = nullptr, const Presentation& how = {},
                    const std::vector<Curve>& curves = {});
