// The plot for a room: axes along the left and bottom edges of a smaller plot
// area, with ticks and numbers at round values; a legend above it; the
// samples as filled discs over the broken line and the curve; the curve two
// pixels wide; and, at each pause, a line saying what the next key does. The
// labels are drawn in a Terminus console font, into the same 16-colour
// framebuffer, so that every screen and the kept plot show them alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/presentation.hpp"
#include "core/workspace.hpp"

// The plot area of the annotated picture, in screen pixels.
namespace annotated {
inline constexpr int left = 80, right = 620;     // x = a and x = b
inline constexpr int top = 34, bottom = 436;     // y = y_max and y = y_min
inline constexpr int hint_row = 463;             // the top row of the hint line
inline constexpr std::uint16_t disc_radius = 3;  // of the sample markers
}  // namespace annotated

// Round values for an axis over [lo, hi]: the ticks are j * mantissa *
// 10^exponent for j = first..last, the step the smallest of 1, 2 or 5 times a
// power of ten that gives at most 8 ticks.
struct AxisTicks {
    int mantissa = 1;
    int exponent = 0;
    std::int64_t first = 0, last = -1;
};
AxisTicks axis_ticks(ExtReal lo, ExtReal hi);
// Tick j's value as text, in fixed notation with the decimals the step needs.
std::string tick_label(const AxisTicks& ticks, std::int64_t j);
ExtReal tick_value(const AxisTicks& ticks, std::int64_t j);

// Screen positions in the annotated area.
int annotated_column(const Workspace& w, ExtReal x);
int annotated_row(const Workspace& w, ExtReal y);

// Draws text with its top-left corner at (x, y) in the colour given; returns
// its width in pixels.
int draw_label(int x, int y, std::u32string_view text, std::uint8_t colour);

// A curve's entry in the legend: its colour and its name.
struct LegendCurve {
    std::uint8_t colour;
    std::u32string_view name;
};

// The stages of the annotated plot, and the hint lines (with_curve: the one
// after the curve). With curves, the legend names those in place of the one
// fitted curve.
void annotate_axes_and_legend(const Workspace& w, Language language, bool with_curve,
                              const std::vector<LegendCurve>& curves = {});
void annotate_samples(const Workspace& w);
void annotate_curve(Workspace& w);
// The same for another polynomial's values, in its colour.
void annotate_curve_of(Workspace& w, const std::function<ExtReal(ExtReal)>& value,
                       std::uint8_t colour);
void annotate_hint(Language language, bool with_curve);
void annotate_clear_hint();
