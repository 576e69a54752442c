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
#include "platform/graphics.hpp"
#include "support/reference_run.hpp"
#include "support/scripted.hpp"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(KnownAnswer, TranscriptAndCurveOfARun) {
    const ReferenceRun want = reference_run();
    ASSERT_EQ(lines_of(want.transcript).size(), 1u + 16 + 11 + 2);
    ASSERT_EQ(want.curve_points, 1000);

    scripted::reset();
    scripted::set_keys({' ', ' ', ' ', ' '});
    auto w = std::make_unique<Workspace>();
    ASSERT_EQ(run_program(*w), 0);

    const std::vector<std::string> got = lines_of(scripted::written());
    const std::vector<std::string> expected = lines_of(want.transcript);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "line " << i;
    EXPECT_TRUE(scripted::written() == want.transcript) << "the bytes differ outside the lines";

    std::set<std::pair<int, int>> curve;
    const Framebuffer& fb = graph_framebuffer();
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (fb.pixel[y][x] == colour::light_red) curve.insert({x, y});
    EXPECT_EQ(curve.size(), want.curve.size());
    EXPECT_TRUE(curve == want.curve) << "the curve's pixels differ";
}

}  // namespace
