#include "plot/plot.hpp"

#include "core/fit.hpp"
#include "platform/graphics.hpp"
#include "platform/text.hpp"
#include "plot/annotate.hpp"
#include "unit/unit.hpp"

namespace {

constexpr std::int32_t left_margin = 20;
constexpr ExtReal plot_width = 600;
constexpr ExtReal plot_height = 450;
constexpr std::uint16_t sample_radius = 1;

std::int16_t low_16_bits(std::int32_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
}

}  // namespace

std::int16_t sample_column(const Workspace& w, std::int32_t i) {
    ExtReal t = static_cast<ExtReal>(i) * w.step;
    t = t / (w.right_end - w.left_end);
    return low_16_bits(ext_round(t * plot_width) + left_margin);
}

std::int16_t curve_column(const Workspace& w, ExtReal x) {
    ExtReal t = (x - w.left_end) / (w.right_end - w.left_end);
    return low_16_bits(ext_round(t * plot_width) + left_margin);
}

std::int16_t value_row(const Workspace& w, ExtReal y) {
    // A flat set has no height to divide by: a unit stands for it, and its
    // samples lie on the baseline.
    const ExtReal height = w.y_max == w.y_min ? ExtReal(1) : w.y_max - w.y_min;
    ExtReal t = (y - w.y_min) / height;
    ExtReal above = t * plot_height;
    // Clipped before it becomes a position, to just off the screen: a value
    // far off the plot is neither wrapped back onto it nor an integer
    // conversion's fault. Inside the screen nothing changes.
    const ExtReal highest = w.baseline_y + 1, lowest = w.baseline_y - screen_height;
    if (above > highest) above = highest;
    if (above < lowest) above = lowest;
    return low_16_bits(w.baseline_y - ext_round(above));
}

bool start_graphics(Workspace& w, Language language) {
    w.graph_driver = graph::detect;
    init_graph(w.graph_driver, w.graph_mode, "");
    w.graph_error = graph_result();
    if (w.graph_error == graph::ok) return true;
    screen_put(language == Language::english ? text::graphics_failed_en : text::graphics_failed);
    screen_put("\r\n");
    screen_flush();
    screen_put(graph_error_msg(w.graph_error));
    screen_put("\r\n");
    screen_flush();
    wait_key();
    return false;
}

namespace {

// Own data: the samples at the curve's columns, joined in order of x.
void plot_own_samples(const Workspace& w) {
    std::uint8_t order[system_capacity];
    points_in_order_of_x(w, order);
    const int last = w.last_point;
    for (int n = 0; n <= last; ++n) {
        const int i = order[n];
        const std::int16_t x = curve_column(w, w.data_x[i]);
        const std::int16_t y = value_row(w, w.samples[i]);
        if (n == 0) {
            move_to(x, y);
        } else {
            set_color(colour::yellow);
            line_to(x, y);
        }
        set_color(colour::light_green);
        circle(x, y, sample_radius);
    }
}

}  // namespace

void plot_samples(const Workspace& w) {
    if (w.own_data) return plot_own_samples(w);
    const std::int16_t y0 = value_row(w, w.samples[0]);
    move_to(static_cast<std::int16_t>(left_margin), y0);
    set_color(colour::light_green);
    circle(static_cast<std::int16_t>(left_margin), y0, sample_radius);
    for (std::int32_t i = 1; i <= w.last_point; ++i) {
        // The segment first, so that the circle lies on top of it.
        set_color(colour::yellow);
        const std::int16_t x = sample_column(w, i);
        const std::int16_t y = value_row(w, w.samples[i]);
        line_to(x, y);
        set_color(colour::light_green);
        circle(x, y, sample_radius);
    }
}

void plot_curve(Workspace& w) {
    plot_curve_of(w, {[&w](ExtReal x) { return poly_value(w, x); }, colour::light_red, {}});
}

void plot_curve_of(Workspace& w, const Curve& curve) {
    w.curve_x = w.left_end;
    w.step = (w.right_end - w.left_end) / 1000;
    // The accumulated abscissa passes right_end by a rounding residue after
    // 1000 steps, so right_end itself is not plotted.
    while (w.curve_x <= w.right_end) {
        put_pixel(curve_column(w, w.curve_x), value_row(w, curve.value(w.curve_x)), curve.colour);
        w.curve_x = w.curve_x + w.step;
    }
}

bool graphics_stage(Workspace& w, KeptPlot* keep, const Presentation& how,
                    const std::vector<Curve>& curves) {
    if (!start_graphics(w, how.language)) return false;
    if (how.annotate) {
        annotate_axes_and_legend(w, how.language, false);
        annotate_samples(w);
        if (how.hints) annotate_hint(how.language, false);
    } else {
        plot_samples(w);
    }
    wait_key();
    // Each curve starts from the samples' step, as the one curve does.
    const ExtReal sample_step = w.step;
    if (how.annotate) {
        if (curves.empty()) annotate_curve(w);
        std::vector<LegendCurve> legend;
        for (const Curve& c : curves) {
            w.step = sample_step;
            annotate_curve_of(w, c.value, c.colour);
            legend.push_back({c.colour, c.name});
        }
        // One curve keeps the legend's own name for it.
        if (legend.size() == 1) legend.clear();
        annotate_axes_and_legend(w, how.language, true, legend);
    } else {
        if (curves.empty()) plot_curve(w);
        for (const Curve& c : curves) {
            w.step = sample_step;
            plot_curve_of(w, c);
        }
    }
    if (keep && !keep->path.empty()) {
        if (how.hints) annotate_clear_hint();  // a hint is never kept
        keep->failed = !write_plot_png(graph_framebuffer(), keep->path, keep->message);
    }
    if (how.hints) annotate_hint(how.language, true);
    wait_key();
    close_graph();
    return true;
}
