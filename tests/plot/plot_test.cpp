// The graphics operations and the plot, read back from the framebuffer.
#include "plot/plot.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "platform/graphics.hpp"
#include "support/fixtures.hpp"
#include "support/scripted.hpp"
#include "unit/unit.hpp"

namespace {

std::uint8_t at(int x, int y) { return graph_framebuffer().pixel[y][x]; }

int count_colour(std::uint8_t c) {
    int n = 0;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) n += at(x, y) == c;
    return n;
}

void fresh_screen() {
    scripted::reset();
    std::int16_t driver = graph::detect, mode = 0;
    init_graph(driver, mode, "");
    ASSERT_EQ(graph_result(), graph::ok);
    EXPECT_EQ(driver, graph::vga);
    EXPECT_EQ(mode, graph::vga_hi);
}

TEST(Graphics, LinesInEveryOctantSetBothEnds) {
    const std::pair<int, int> ends[] = {{60, 10},   {60, 30},   {10, 60},  {-30, 60}, {-60, 30},
                                        {-60, -10}, {-20, -60}, {40, -60}, {0, 50},   {50, 0}};
    for (auto [dx, dy] : ends) {
        fresh_screen();
        set_color(colour::yellow);
        move_to(100, 100);
        line_to(static_cast<std::int16_t>(100 + dx), static_cast<std::int16_t>(100 + dy));
        EXPECT_EQ(at(100, 100), colour::yellow) << dx << "," << dy;
        EXPECT_EQ(at(100 + dx, 100 + dy), colour::yellow) << dx << "," << dy;
        // A connected line has one pixel per step along its longer axis.
        EXPECT_EQ(count_colour(colour::yellow), std::max(std::abs(dx), std::abs(dy)) + 1)
            << dx << "," << dy;
    }
}

TEST(Graphics, ClippingAtEveryEdge) {
    fresh_screen();
    set_color(colour::light_green);
    move_to(-100, 240);
    line_to(800, 240);  // through the left and right edges
    EXPECT_EQ(count_colour(colour::light_green), screen_width);
    move_to(320, -32768);
    line_to(320, 32767);  // extreme 16-bit coordinates through top and bottom
    EXPECT_EQ(at(320, 0), colour::light_green);
    EXPECT_EQ(at(320, 479), colour::light_green);
    EXPECT_EQ(count_colour(colour::light_green), screen_width + screen_height - 1);

    fresh_screen();
    put_pixel(-1, 0, colour::light_red);
    put_pixel(0, -1, colour::light_red);
    put_pixel(640, 0, colour::light_red);
    put_pixel(0, 480, colour::light_red);
    put_pixel(-32768, -32768, colour::light_red);
    EXPECT_EQ(count_colour(colour::light_red), 0);
    put_pixel(639, 479, colour::light_red);
    EXPECT_EQ(at(639, 479), colour::light_red);
}

TEST(Graphics, PutPixelKeepsPositionAndColour) {
    fresh_screen();
    set_color(colour::yellow);
    move_to(10, 10);
    put_pixel(300, 300, colour::light_red);
    line_to(12, 10);
    EXPECT_EQ(at(10, 10), colour::yellow);
    EXPECT_EQ(at(12, 10), colour::yellow);
    EXPECT_EQ(at(300, 300), colour::light_red);
}

TEST(Graphics, CircleAtACornerAndLeavesThePositionAtTheCentre) {
    fresh_screen();
    set_color(colour::light_green);
    circle(0, 0, 1);
    EXPECT_EQ(at(1, 0), colour::light_green);
    EXPECT_EQ(at(0, 1), colour::light_green);
    EXPECT_EQ(at(0, 0), colour::black);  // an outline: the centre stays
    EXPECT_EQ(count_colour(colour::light_green), 2);
    set_color(colour::yellow);
    line_to(5, 0);
    EXPECT_EQ(at(0, 0), colour::yellow);
}

TEST(Graphics, FailedStartReportsTheCause) {
    scripted::reset();
    scripted::set_display(false, "DISPLAY and WAYLAND_DISPLAY are not set");
    std::int16_t driver = graph::detect, mode = 0;
    init_graph(driver, mode, "");
    std::int16_t code = graph_result();
    EXPECT_LT(code, 0);
    EXPECT_EQ(graph_result(), graph::ok);  // reading the result resets it
    // The cause alone: "hardware not detected" would mislead about a missing display.
    EXPECT_EQ(graph_error_msg(code), "DISPLAY and WAYLAND_DISPLAY are not set");
}

// --- the plot on the built-in data ------------------------------------------

TEST(Plot, SamplesSpanTheScreenMapping) {
    auto w = fitted_workspace();
    EXPECT_EQ(value_row(*w, w->samples[0]), 14);
    EXPECT_EQ(value_row(*w, w->samples[10]), 464);
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(sample_column(*w, i), 20 + 60 * i) << "sample " << i;
    EXPECT_EQ(curve_column(*w, w->right_end), 620);
}

TEST(Plot, SamplesAndPolyline) {
    auto w = fitted_workspace();
    fresh_screen();
    plot_samples(*w);
    // Every sample's centre is a segment end; the circle of the last one,
    // drawn after the segment into it, lies on top.
    EXPECT_EQ(at(20, 14), colour::yellow);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(at(sample_column(*w, i), value_row(*w, w->samples[i])), colour::yellow)
            << "sample " << i;
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        EXPECT_EQ(at(620 + dx, 464 + dy), colour::light_green) << dx << "," << dy;
    EXPECT_EQ(at(20, 13), colour::light_green);  // above the first segment
    EXPECT_EQ(count_colour(colour::light_red), 0);
    EXPECT_EQ(count_colour(colour::black) + count_colour(colour::yellow) +
                  count_colour(colour::light_green),
              screen_width * screen_height);
}

TEST(Plot, CurveOfAThousandPoints) {
    auto w = fitted_workspace();
    fresh_screen();
    plot_curve(*w);
    EXPECT_EQ(w->step, (w->right_end - w->left_end) / 1000);
    EXPECT_GT(w->curve_x, w->right_end);
    std::set<int> columns;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            std::uint8_t c = at(x, y);
            if (c == colour::black) continue;
            ASSERT_EQ(c, colour::light_red) << x << "," << y;
            EXPECT_GE(y, 14);
            EXPECT_LE(y, 464);
            columns.insert(x);
        }
    // 1000 points 0.6 columns apart fill columns 20..619; 620 (x = 4) is not reached.
    EXPECT_EQ(columns.size(), 600u);
    EXPECT_EQ(*columns.begin(), 20);
    EXPECT_EQ(*columns.rbegin(), 619);
}

// A value off the plot is clipped before it becomes a row: to just above or
// below the screen, never wrapped in 16 bits back onto it, and never the
// fault of a conversion out of the 32-bit range.
TEST(Plot, RowsOffThePlotAreClippedOffTheScreen) {
    Workspace w{};
    w.y_min = 0;
    w.y_max = 450;  // one row per unit
    const struct {
        ExtReal y;
        std::int16_t row;
    } cases[] = {
        {0, 464},
        {450, 14},
        {-15, 479},
        {464, 0},
        {-16, 480},
        {465, -1},
        {-65536 + 64, 480},  // would wrap to row 400
        {464 + 65536, -1},   // would wrap to row 0
        {464 - 32768 - 10, 480},
        {1e30, -1},
        {-1e30, 480},
    };
    for (const auto& c : cases) EXPECT_EQ(value_row(w, c.y), c.row) << static_cast<double>(c.y);
}

TEST(PlotDeathTest, RowsFarOutsideThe32BitRangeDoNotStop) {
    Workspace w{};
    w.y_min = 0;
    w.y_max = 1;
    EXPECT_EXIT(
        {
            scripted::reset();
            scripted::echo_to_stderr(true);
            unsetenv("87");
            unit_start();
            const bool off = value_row(w, 10000000000) == -1 && value_row(w, -1e300) == 480;
            std::exit(off ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A flat set: every sample on the baseline, no division by zero.
TEST(Plot, AFlatSetLiesOnTheBaseline) {
    Workspace w{};
    w.y_min = 3;
    w.y_max = 3;
    EXPECT_EQ(value_row(w, 3), 464);
    EXPECT_EQ(value_row(w, 3.5), 464 - 225);
}

}  // namespace
