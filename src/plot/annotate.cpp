/*
 * Turns the samples and curve values of a Workspace into pixels, in stages that paint over one
 * another, so their order decides what stays visible. Values are mapped to screen positions in one
 * place for columns and one for rows, and a value outside the plot area gets no row and is left
 * out. Round tick steps are kept as integers and powers of ten, from which both tick positions and
 * label digits are derived. The stages share the current drawing colour and position, and w.step,
 * which must hold the samples' step whenever samples are drawn.
 */
#include "plot/annotate.hpp"

#include <algorithm>

#include "core/fit.hpp"
#include "platform/framebuffer.hpp"
#include "unit/unit.hpp"

namespace {

// Declared ahead of the include because the table's entries are of this type. Each byte is one
// pixel row, its highest bit the leftmost pixel.
struct FontGlyph {
    char32_t code;
    std::uint8_t rows[14];
};
#include "plot/font_table.inc"
static_assert(font_width == 8 && font_height == 14, "the glyph rows are 8 pixels wide, 14 high");

constexpr std::uint8_t axis_colour = 7;    // light grey
constexpr std::uint8_t label_colour = 15;  // white
constexpr std::uint8_t hint_colour = 11;   // light cyan
constexpr int tick_length = 4;
// Wide enough for the markers: a disc centred on row 436 reaches row 439, short of the axis at row
// 441.
constexpr int axis_gap = 5;  // between the plot area and its axes
// Both the starting guess for the step and the limit a step must meet.
constexpr int max_ticks = 8;
constexpr int legend_row = 10;

// Binary search, so the table must stay sorted by ascending code. Null when the font lacks the
// character.
const FontGlyph* glyph_of(char32_t c) {
    const auto* end = font_glyphs + sizeof font_glyphs / sizeof font_glyphs[0];
    const auto* g = std::lower_bound(font_glyphs, end, c,
                                     [](const FontGlyph& a, char32_t b) { return a.code < b; });
    return g != end && g->code == c ? g : nullptr;
}

// 10^k, exact for the k an axis needs (10^19 still fits the 64-bit mantissa).
ExtReal power_of_ten(int k) {
    ExtReal p = 1;
    for (int i = 0; i < k; ++i) p = p * 10;
    return p;
}

// v / (mantissa * 10^exponent), with the power applied where it is exact.
ExtReal in_steps(ExtReal v, int mantissa, int exponent) {
    // A negative power such as 10^-2 has no exact binary form, so the other branch multiplies by
    // 10^2 instead: 0.15 in steps of 5 * 10^-2 is 0.15 * 100 / 5 = 3.
    if (exponent >= 0) return v / (static_cast<ExtReal>(mantissa) * power_of_ten(exponent));
    return v * power_of_ten(-exponent) / static_cast<ExtReal>(mantissa);
}

// Rounds to nearest, then steps back if that went up: 2.7 becomes 3, which is above 2.7, so the
// result is 2.
std::int64_t floor_of(ExtReal q) {
    ExtReal r = round_integral(q);
    if (r > q) r = r - 1;
    return static_cast<std::int64_t>(r);
}

std::int64_t ceil_of(ExtReal q) {
    ExtReal r = round_integral(q);
    if (r < q) r = r + 1;
    return static_cast<std::int64_t>(r);
}

void hline(int x0, int x1, int y, std::uint8_t c) {
    for (int x = x0; x <= x1; ++x)
        put_pixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), c);
}

void vline(int x, int y0, int y1, std::uint8_t c) {
    for (int y = y0; y <= y1; ++y)
        put_pixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), c);
}

// The + 1 admits pixels such as (3, 1), where 9 + 1 = 10. The rows are then 3, 5, 7, 7, 7, 5 and 3
// pixels wide, where a limit of 9 would leave single pixels sticking out on the four sides.
void disc(int x, int y, std::uint8_t c) {
    const int r = annotated::disc_radius;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= r * r + 1)
                put_pixel(static_cast<std::int16_t>(x + dx), static_cast<std::int16_t>(y + dy), c);
}

// A segment two pixels wide: the line and its neighbours right and below.
void wide_segment(int x0, int y0, int x1, int y1) {
    // Each pass moves the drawing position, which ends beside the segment and not on its end.
    // Callers therefore give both ends every time, and set the colour beforehand.
    for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}}) {
        move_to(static_cast<std::int16_t>(x0 + dx), static_cast<std::int16_t>(y0 + dy));
        line_to(static_cast<std::int16_t>(x1 + dx), static_cast<std::int16_t>(y1 + dy));
    }
}

int text_width(std::u32string_view text) { return static_cast<int>(text.size()) * font_width; }

// Copies byte by byte, which is right only for ASCII, as tick labels are.
std::u32string widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// The row of y when it lies in the plot area; the value is clipped before it
// becomes a screen position, so that no value is wrapped onto the screen.
bool row_in_area(const Workspace& w, ExtReal y, int& row) {
    const ExtReal span = w.y_max - w.y_min;
    if (!(span > 0)) {  // flat samples: their one row, in the middle
        if (!(y == w.y_min)) return false;
        row = (annotated::top + annotated::bottom) / 2;
        return true;
    }
    // Row numbers grow downwards, so t is subtracted from the bottom: t = 0 gives row 436, t = 1
    // gives 34, and t = 0.25 gives 436 - 100 = 336. The negated test also turns away a NaN.
    const ExtReal t = (y - w.y_min) / span;
    if (!(t >= 0 && t <= 1)) return false;
    row = annotated::bottom - ext_round(t * (annotated::bottom - annotated::top));
    return true;
}

// Views of string literals, which live as long as the program, so returning them by value is
// enough.
struct Texts {
    std::u32string_view samples, line, curve, next_curve, next_residuals;
};

Texts texts(Language language) {
    if (language == Language::english)
        return {U"samples", U"broken line", U"fitted curve", U"key: the fitted curve",
                U"key: the residuals"};
    return {U"узлы", U"ломаная", U"многочлен", U"клавиша: многочлен", U"клавиша: невязки"};
}

}  // namespace

// Tries steps in ascending order and takes the first that fits. For [0, 10] the target is 1.25, so
// e = 0; a step of 1 gives 11 ticks, too many, and a step of 2 gives j = 0..5, six ticks. An empty
// or reversed range returns the default, whose last is below first, so that loops over the ticks
// do nothing.
AxisTicks axis_ticks(ExtReal lo, ExtReal hi) {
    AxisTicks t;
    if (!(hi > lo)) return t;
    // The decade of a step of span / 8, then up from one decade below it.
    const ExtReal target = (hi - lo) / max_ticks;
    int e = 0;
    ExtReal p = 1;
    while (p > target && e > -18) p = p / 10, --e;
    while (p * 10 <= target && e < 18) p = p * 10, ++e;
    for (int exponent = e - 1; exponent <= e + 2; ++exponent)
        for (const int mantissa : {1, 2, 5}) {
            // Only multiples inside the range count, hence up at the low end and down at the high
            // end.
            const std::int64_t first = ceil_of(in_steps(lo, mantissa, exponent));
            const std::int64_t last = floor_of(in_steps(hi, mantissa, exponent));
            if (last - first + 1 <= max_ticks) return {mantissa, exponent, first, last};
        }
    return t;
}

ExtReal tick_value(const AxisTicks& t, std::int64_t j) {
    const ExtReal n = static_cast<ExtReal>(j * t.mantissa);
    // Dividing by an exact power rounds once, where multiplying by an inexact 10^-k would add a
    // second error.
    return t.exponent >= 0 ? n * power_of_ten(t.exponent) : n / power_of_ten(-t.exponent);
}

// Works on integers alone, so no rounding noise reaches the label. With mantissa 5, exponent -2
// and j = 3, n is 15 and the characters come out as 5, 1, point, 0, which reversed read 0.15. With
// mantissa 2 and exponent 2, j = 3 gives two zeros and a 6, so 600.
std::string tick_label(const AxisTicks& t, std::int64_t j) {
    const std::int64_t n = j * t.mantissa;
    unsigned long long magnitude = static_cast<unsigned long long>(n < 0 ? -n : n);
    // The digits from the last, a zero for each place above the step's.
    const int decimals = t.exponent < 0 ? -t.exponent : 0;
    const int zeros = t.exponent > 0 && n != 0 ? t.exponent : 0;
    char reversed[64];
    int length = 0;
    for (int k = 0; k < zeros; ++k) reversed[length++] = '0';
    // Running on to place == decimals supplies the leading zero of 0.15 and the single 0 of a zero
    // tick.
    for (int place = 0; magnitude > 0 || place <= decimals; ++place) {
        if (place == decimals && decimals > 0) reversed[length++] = '.';
        reversed[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    if (n < 0) reversed[length++] = '-';
    std::string text(static_cast<std::size_t>(length), ' ');
    for (int k = 0; k < length; ++k) text[static_cast<std::size_t>(k)] = reversed[length - 1 - k];
    return text;
}

// Not clipped: x outside the interval gives a column outside the area. The interval must have a
// width, as it is the divisor. Its midpoint lands on 270 + 80 = 350.
int annotated_column(const Workspace& w, ExtReal x) {
    const ExtReal t = (x - w.left_end) / (w.right_end - w.left_end);
    return ext_round(t * (annotated::right - annotated::left)) + annotated::left;
}

int annotated_row(const Workspace& w, ExtReal y) {
    int row = -1;
    // No row of the area is negative, so -1 can only mean that y lies outside it.
    return row_in_area(w, y, row) ? row : -1;
}

int draw_label(int x, int y, std::u32string_view text, std::uint8_t colour) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const FontGlyph* g = glyph_of(text[i]);
        // The table must hold '?', since the result of this second lookup is used unchecked.
        if (!g) g = glyph_of(U'?');
        // Only lit pixels are written. Whatever lay under the text stays, so a text that replaces
        // another needs its background cleared first.
        for (int r = 0; r < font_height; ++r)
            for (int c = 0; c < font_width; ++c)
                if (g->rows[r] & (0x80 >> c))
                    put_pixel(static_cast<std::int16_t>(x + static_cast<int>(i) * font_width + c),
                              static_cast<std::int16_t>(y + r), colour);
    }
    return text_width(text);
}

// May be called again once the curve is drawn: the same inputs give the same positions, so axes
// and first entries fall on themselves and only the curve entries are new.
void annotate_axes_and_legend(const Workspace& w, Language language, bool with_curve,
                              const std::vector<LegendCurve>& curves) {
    const int x_axis = annotated::bottom + axis_gap, y_axis = annotated::left - axis_gap;
    hline(y_axis, annotated::right, x_axis, axis_colour);
    vline(y_axis, annotated::top, x_axis, axis_colour);
    const AxisTicks xt = axis_ticks(w.left_end, w.right_end);
    for (std::int64_t j = xt.first; j <= xt.last; ++j) {
        const int column = annotated_column(w, tick_value(xt, j));
        vline(column, x_axis + 1, x_axis + tick_length, axis_colour);
        const std::u32string label = widen(tick_label(xt, j));
        // Centred under its tick. The label takes rows 447 to 460, which leaves the hint line from
        // row 463 free.
        draw_label(column - text_width(label) / 2, x_axis + tick_length + 2, label, label_colour);
    }
    const AxisTicks yt = axis_ticks(w.y_min, w.y_max);
    for (std::int64_t j = yt.first; j <= yt.last; ++j) {
        int row = 0;
        // Rounding can put an end tick a hair outside the range, where it has no row.
        if (!row_in_area(w, tick_value(yt, j), row)) continue;
        hline(y_axis - tick_length, y_axis - 1, row, axis_colour);
        const std::u32string label = widen(tick_label(yt, j));
        draw_label(y_axis - tick_length - 2 - text_width(label), row - font_height / 2, label,
                   label_colour);
    }
    // The legend, above the plot area, so that it never hides a point.
    const Texts t = texts(language);
    const int middle = legend_row + font_height / 2;
    int x = annotated::left;
    disc(x + 4, middle, colour::light_green);
    // Advances past marker, text and a gap of 24, so each entry starts where the last text ended:
    // "samples" is 56 pixels wide, which moves x from 80 to 172.
    x += 12 + draw_label(x + 12, legend_row, t.samples, label_colour) + 24;
    hline(x, x + 19, middle, colour::yellow);
    x += 26 + draw_label(x + 26, legend_row, t.line, label_colour) + 24;
    if (!with_curve) return;
    if (curves.empty()) {
        set_color(colour::light_red);
        wide_segment(x, middle, x + 19, middle);
        draw_label(x + 26, legend_row, t.curve, label_colour);
    }
    for (const LegendCurve& c : curves) {
        set_color(c.colour);
        wide_segment(x, middle, x + 19, middle);
        x += 26 + draw_label(x + 26, legend_row, c.name, label_colour) + 24;
    }
}

// Joins neighbours in order of x, whatever order the samples are stored in. A sample outside the
// area breaks the line on both sides and gets no disc.
void annotate_samples(const Workspace& w) {
    // The broken line first, then the discs over it.
    set_color(colour::yellow);
    bool previous = false;
    std::uint8_t order[system_capacity];
    points_in_order_of_x(w, order);
    for (std::int32_t n = 0; n <= w.last_point; ++n) {
        const int i = order[n];
        int row = 0;
        const bool shown = row_in_area(w, w.samples[i], row);
        const int column = annotated_column(w, point_x(w, i));
        if (shown && previous)
            line_to(static_cast<std::int16_t>(column), static_cast<std::int16_t>(row));
        // Needed after a gap, when the drawing position is still at the last sample shown before
        // it.
        if (shown) move_to(static_cast<std::int16_t>(column), static_cast<std::int16_t>(row));
        previous = shown;
    }
    for (std::int32_t i = 0; i <= w.last_point; ++i) {
        int row = 0;
        if (row_in_area(w, w.samples[i], row))
            disc(annotated_column(w, point_x(w, i)), row, colour::light_green);
    }
}

void annotate_curve(Workspace& w) {
    annotate_curve_of(
        w, [&w](ExtReal x) { return poly_value(w, x); }, colour::light_red);
}

// On entry w.step must be the samples' step. On return it is the curve's and w.curve_x has passed
// right_end, so a caller drawing several curves puts the samples' step back before each.
void annotate_curve_of(Workspace& w, const std::function<ExtReal(ExtReal)>& value,
                       std::uint8_t colour) {
    const ExtReal sample_step = w.step;
    w.curve_x = w.left_end;
    // A thousand steps over 540 columns leave no column without a value.
    w.step = (w.right_end - w.left_end) / 1000;
    set_color(colour);
    int last_column = 0, last_row = 0;
    bool last = false;
    while (w.curve_x <= w.right_end) {
        int row = 0;
        const bool shown = row_in_area(w, value(w.curve_x), row);
        const int column = annotated_column(w, w.curve_x);
        // After a gap, or at the start, the segment runs from the point to itself, so nothing is
        // drawn across the part outside the area.
        if (shown) wide_segment(last ? last_column : column, last ? last_row : row, column, row);
        last = shown, last_column = column, last_row = row;
        w.curve_x = w.curve_x + w.step;
    }
    // The broken line and the discs again, over the curve, so that the line
    // shows inside the wider curve; they are placed by the samples' step.
    const ExtReal curve_step = w.step;
    w.step = sample_step;
    annotate_samples(w);
    w.step = curve_step;
}

void annotate_clear_hint() {
    for (int y = annotated::hint_row; y < annotated::hint_row + font_height; ++y)
        hline(0, screen_width - 1, y, colour::black);
}

void annotate_hint(Language language, bool with_curve) {
    // The old hint would otherwise show through between the new letters.
    annotate_clear_hint();
    const Texts t = texts(language);
    draw_label(annotated::left, annotated::hint_row, with_curve ? t.next_residuals : t.next_curve,
               hint_colour);
}
