// The whole answer of a run: every line of text and every pixel of the curve,
// against an independent reference (support/reference_run.cpp) that works the
// same sequence of operations out in MPFR.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "main/run.hpp"
#include "number/ext_bits.hpp"
#include "platform/graphics.hpp"
#include "report/decimal_reader.hpp"
#include "support/reference_run.hpp"
#include "support/scripted.hpp"

namespace {

// Splits at LF alone, so a CR before it stays in the line and is compared too. A last line gives
// the same result with or without its LF, which is one reason the test also compares the whole
// text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(KnownAnswer, TranscriptAndCurveOfARun) {
    const ReferenceRun want = reference_run();
    // The reference is checked first: one empty line, 16 coefficients, 11 residuals and two
    // summary lines, 30 in all.
    ASSERT_EQ(lines_of(want.transcript).size(), 1u + 16 + 11 + 2);
    ASSERT_EQ(want.curve_points, 1000);

    scripted::reset();
    // One key for each of the four waits of a full run.
    scripted::set_keys({' ', ' ', ' ', ' '});
    auto w = std::make_unique<Workspace>();
    ASSERT_EQ(run_program(*w), 0);

    const std::vector<std::string> got = lines_of(scripted::written());
    const std::vector<std::string> expected = lines_of(want.transcript);
    // Must stop the test on a mismatch, since the loop below indexes expected by the size of got.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "line " << i;
    EXPECT_TRUE(scripted::written() == want.transcript) << "the bytes differ outside the lines";

    // A set, so curve points that fall on the same pixel count once, and its size can be below the
    // 1000 points computed.
    std::set<std::pair<int, int>> curve;
    const Framebuffer& fb = graph_framebuffer();
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (fb.pixel[y][x] == colour::light_red) curve.insert({x, y});
    EXPECT_EQ(curve.size(), want.curve.size());
    EXPECT_TRUE(curve == want.curve) << "the curve's pixels differ";
}

ExtReal decimal(const std::string& text) {
    const DecimalValue d = read_decimal(text);
    EXPECT_EQ(static_cast<int>(d.status), static_cast<int>(DecimalStatus::ok)) << text;
    return ext_from_bits(d.value);
}

std::set<std::pair<int, int>> curve_pixels() {
    std::set<std::pair<int, int>> curve;
    const Framebuffer& fb = graph_framebuffer();
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (fb.pixel[y][x] == colour::light_red) curve.insert({x, y});
    return curve;
}

// Other fits, the reference given the same choices as decimals: the whole
// text and the curve's pixels, where the curve leaves the plot too.
TEST(KnownAnswer, ChosenFits) {
    struct Case {
        ReferenceChoice choice;
        std::size_t off_screen;  // curve points the screen cannot show, at least
    };
    // Value-initialised: off_screen is 0 where no case sets it, and choices not set below keep
    // their defaults.
    std::vector<Case> cases(6);
    cases[0].choice.degree = 3;
    cases[1].choice.degree = 10;
    cases[1].choice.points = 21;
    // Nine coefficients against five samples: the samples alone do not determine the polynomial,
    // so a match depends on rounding alike at each step.
    cases[2].choice.degree = 8;
    cases[2].choice.points = 5;
    cases[2].choice.left_end = "0.5";
    cases[2].choice.right_end = "2.5";
    cases[2].off_screen = 100;
    cases[3].choice.degree = 12;
    cases[3].choice.points = 25;
    cases[3].choice.function = {"0.5", "-0.25", "2", "1e-3", "-0.0125", "1e1"};
    cases[3].choice.left_end = "0.1";
    cases[3].choice.right_end = "3.7";
    cases[4].choice.degree = 2;
    cases[4].choice.function = {"0", "0", "0", "0", "0", "0"};  // flat: the samples on one row
    cases[5].choice.degree = 20;
    cases[5].choice.points = 6;
    cases[5].off_screen = 100;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const ReferenceChoice& c = cases[n].choice;
        const ReferenceRun want = reference_run(c);
        scripted::reset();
        scripted::set_keys({' ', ' ', ' ', ' '});
        // A new workspace for each case, so nothing of the previous fit carries over; the choices
        // must be stored before run_program.
        auto w = std::make_unique<Workspace>();
        w->chosen_degree = static_cast<std::uint8_t>(c.degree);
        // The index of the last point, counted from 0: 21 points give 20.
        w->last_point = c.points - 1;
        w->left_end = decimal(c.left_end);
        w->right_end = decimal(c.right_end);
        for (int k = 0; k < 6; ++k) w->function[k] = decimal(c.function[k]);
        ASSERT_EQ(run_program(*w), 0) << "case " << n;
        EXPECT_TRUE(scripted::written() == want.transcript) << "case " << n << ": the text differs";
        const std::set<std::pair<int, int>> curve = curve_pixels();
        EXPECT_TRUE(curve == want.curve) << "case " << n << ": the curve's pixels differ";
        // With 1000 curve points and off_screen 100, the curve may cover at most 900 distinct
        // pixels.
        EXPECT_LE(want.curve.size() + cases[n].off_screen,
                  static_cast<std::size_t>(want.curve_points))
            << "case " << n;
    }
}

}  // namespace
