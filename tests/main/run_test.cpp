// The whole run on the scripted backend: keys from a list, an in-memory screen.
#include "main/run.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "plot/plot.hpp"
#include "report/report.hpp"
#include "support/scripted.hpp"

namespace {

// The program's Russian texts as the code-page-866 bytes the screen must get.
// "Дисперсия равна: "
const std::string dispersion_label = "\x84\xA8\xE1\xAF\xA5\xE0\xE1\xA8\xEF \xE0\xA0\xA2\xAD\xA0: ";
// "Среднеквадратичное отклонение равно: "
const std::string deviation_label =
    "\x91\xE0\xA5\xA4\xAD\xA5\xAA\xA2\xA0\xA4\xE0\xA0\xE2\xA8\xE7\xAD\xAE\xA5 "
    "\xAE\xE2\xAA\xAB\xAE\xAD\xA5\xAD\xA8\xA5 \xE0\xA0\xA2\xAD\xAE: ";
// "Ошибка инициализации графики!"
const std::string graphics_failed =
    "\x8E\xE8\xA8\xA1\xAA\xA0 \xA8\xAD\xA8\xE6\xA8\xA0\xAB\xA8\xA7\xA0\xE6\xA8\xA8 "
    "\xA3\xE0\xA0\xE4\xA8\xAA\xA8!";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return lines;
}

int run_with_keys(std::vector<int> keys) {
    scripted::reset();
    scripted::set_keys(std::move(keys));
    auto w = std::make_unique<Workspace>();
    return run_program(*w);
}

TEST(Run, ListingThenResidualsThenSummary) {
    ASSERT_EQ(run_with_keys({' ', ' ', ' ', ' '}), 0);
    EXPECT_EQ(scripted::waits(), 4);
    std::vector<std::string> lines = lines_of(scripted::written());
    ASSERT_EQ(lines.size(), 1u + 16 + 11 + 2);

    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "a0:| 4.886");
    const std::regex coefficient(R"(a(\d+):\| -?\d+\.\d{3})");
    for (int i = 0; i < 16; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[1 + i], m, coefficient)) << lines[1 + i];
        EXPECT_EQ(m[1], std::to_string(i));
    }
    const std::regex residual(R"((\d+) : (\d\.\d{3}) ->  \d\.\d{14}E-\d{4})");
    for (int i = 0; i <= 10; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[17 + i], m, residual)) << lines[17 + i];
        EXPECT_EQ(m[1], std::to_string(i));
        char x[8];
        std::snprintf(x, sizeof x, "%.3f", 1.0 + 0.3 * i);  // the grid step, not the curve's
        EXPECT_EQ(m[2], x);
    }
    const std::regex two_digits(R"( \d\.\dE-\d{4})");
    EXPECT_EQ(lines[28].substr(0, 17), dispersion_label);
    EXPECT_TRUE(std::regex_match(lines[28].substr(17), two_digits)) << lines[28];
    EXPECT_EQ(lines[29].substr(0, 37), deviation_label);
    EXPECT_TRUE(std::regex_match(lines[29].substr(37), two_digits)) << lines[29];
}

TEST(Run, ResidualTableStartsOnTheScreenLeftByGraphics) {
    ASSERT_EQ(run_with_keys({}), 0);
    EXPECT_EQ(scripted::clears(), 2);  // at the start, and when graphics closes
    EXPECT_FALSE(scripted::window_shown());
    EXPECT_EQ(scripted::written().substr(0, 4), "\r\na0");
    EXPECT_EQ(scripted::row(0).substr(0, 14), "0 : 1.000 ->  ");
    EXPECT_EQ(scripted::row(10).substr(0, 15), "10 : 4.000 ->  ");
    EXPECT_EQ(scripted::row(11).substr(0, 17), dispersion_label);
    EXPECT_EQ(scripted::row(12).substr(0, 37), deviation_label);
    EXPECT_EQ(scripted::row(13), "");
}

TEST(Run, GraphicsFailureReportsAndEndsWith255) {
    scripted::reset();
    scripted::set_display(false, "no display here");
    auto w = std::make_unique<Workspace>();
    EXPECT_EQ(run_program(*w), 255);
    EXPECT_EQ(scripted::waits(), 2);  // after the listing, after the report
    std::vector<std::string> lines = lines_of(scripted::written());
    ASSERT_EQ(lines.size(), 1u + 16 + 2);
    EXPECT_EQ(lines[17], graphics_failed);
    EXPECT_EQ(lines[18], "no display here");
}

// A fit whose residuals are known exactly: the polynomial 0 (degree 0, its
// one coefficient 0) against samples that are all the same value v, so every
// squared residual is v^2, the dispersion v^2 and the standard deviation v.
TEST(Report, ResidualsAndSummaryOfAKnownFit) {
    struct Case {
        ExtReal value;
        const char* squared;  // v^2 in the residual table's format
        const char* dispersion;
        const char* deviation;
    } cases[] = {
        {2, " 4.00000000000000E+0000", " 4.0E+0000", " 2.0E+0000"},
        {3, " 9.00000000000000E+0000", " 9.0E+0000", " 3.0E+0000"},
        {ExtReal(1) / 2, " 2.50000000000000E-0001", " 2.5E-0001", " 5.0E-0001"},
        {1024, " 1.04857600000000E+0006", " 1.0E+0006", " 1.0E+0003"},
    };
    for (const Case& c : cases) {
        scripted::reset();
        auto w = std::make_unique<Workspace>();
        w->degree = 0;
        w->column_count = 1;
        w->step = (w->right_end - w->left_end) / 10;
        for (ExtReal& y : w->samples) y = c.value;
        print_residual_table(*w);
        print_summary(*w);
        std::vector<std::string> lines = lines_of(scripted::written());
        ASSERT_EQ(lines.size(), 13u) << "v = " << static_cast<double>(c.value);
        for (int i = 0; i <= 10; ++i) {
            char head[32];
            std::snprintf(head, sizeof head, "%d : %.3f -> ", i, 1.0 + 0.3 * i);
            EXPECT_EQ(lines[i], std::string(head) + c.squared) << "point " << i;
        }
        EXPECT_EQ(lines[11], dispersion_label + c.dispersion);
        EXPECT_EQ(lines[12], deviation_label + c.deviation);
    }
}

TEST(RunDeathTest, InterruptAtAnyWaitEndsWith255) {
    for (int at = 0; at < 4; ++at) {
        std::vector<int> keys(static_cast<std::size_t>(at), ' ');
        keys.push_back(scripted::interrupt);
        keys.push_back(' ');  // type-ahead after the interrupt is discarded
        EXPECT_EXIT(
            {
                scripted::reset();
                scripted::set_keys(keys);
                scripted::echo_to_stderr(true);
                auto w = std::make_unique<Workspace>();
                run_program(*w);
                std::_Exit(0);
            },
            testing::ExitedWithCode(255), "\\^C\r\n$")
            << "interrupt at wait " << at + 1;
    }
}

}  // namespace

namespace {

// The screen as a wait finds it, for the test below.
std::vector<std::string> screen_at_first_wait;
void keep_screen_at_first_wait() {
    if (scripted::waits() != 1) return;
    screen_at_first_wait.clear();
    for (int r = 0; r < scripted::rows; ++r) screen_at_first_wait.push_back(scripted::row(r));
}

// A listing longer than the text screen scrolls it as a terminal does: at the
// first wait the screen holds the listing's last lines, the cursor below them.
TEST(Run, ALongListingScrollsTheScreen) {
    scripted::reset();
    scripted::set_keys({' ', ' ', ' ', ' '});
    scripted::set_wait_hook(keep_screen_at_first_wait);
    auto w = std::make_unique<Workspace>();
    w->chosen_degree = 40;
    w->last_point = 49;
    ASSERT_EQ(run_program(*w), 0);
    scripted::set_wait_hook(nullptr);
    const std::vector<std::string> lines = lines_of(scripted::written());
    ASSERT_EQ(lines.size(), 1u + 41 + 50 + 2);
    ASSERT_EQ(screen_at_first_wait.size(), std::size_t{scripted::rows});
    // Row rows-1 is the empty line the cursor stands on; above it a0..a40 end.
    EXPECT_EQ(screen_at_first_wait[scripted::rows - 1], "");
    for (int r = 0; r < scripted::rows - 1; ++r)
        EXPECT_EQ(screen_at_first_wait[r], lines[42 - (scripted::rows - 1) + r]) << "row " << r;
    EXPECT_EQ(screen_at_first_wait[scripted::rows - 2].substr(0, 6), "a40:| ");
}

}  // namespace
