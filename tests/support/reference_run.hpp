// What a whole run must print and draw, worked out independently of the
// program: the same sequence of operations in GNU MPFR (precision 64, the
// 80-bit exponent range, subnormals, round to nearest even) with MPFR's own
// correctly rounded ln, exp and square root, the solver and the number
// formats written out again from their descriptions.
#pragma once

#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "number/float80.hpp"

struct ReferenceRun {
    std::string transcript;                    // every byte of text, code page 866, CR LF lines
    std::set<std::pair<int, int>> curve;       // (column, row) of each curve pixel on the screen
    int curve_points = 0;                      // pixels put, on the screen or not
    std::vector<Float80> coefficients;         // of x^0, x^1, ... once solved
    std::vector<std::pair<int, int>> samples;  // (column, row) of the samples, in order of x
};

// The run's choices, as the decimals a user writes; the defaults are the
// built-in run. With data, the interval, the points and the function are not
// used: the points are the data's, in their order.
struct ReferenceChoice {
    int degree = 15;
    int points = 11;
    std::string left_end = "1", right_end = "4";
    std::array<std::string, 6> function = {"0", "0.002", "-1.001", "0", "-0.001", "0"};
    std::vector<std::pair<std::string, std::string>> data;  // (x, y) decimals
};

ReferenceRun reference_run(const ReferenceChoice& choice = {});
