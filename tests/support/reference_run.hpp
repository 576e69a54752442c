// What a whole run must print and draw, worked out independently of the
// program: the same sequence of operations in GNU MPFR (precision 64, the
// 80-bit exponent range, subnormals, round to nearest even) with MPFR's own
// correctly rounded ln, exp and square root, the solver and the number
// formats written out again from their descriptions.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

struct ReferenceRun {
    std::string transcript;                    // every byte of text, code page 866, CR LF lines
    std::set<std::pair<int, int>> curve;       // (column, row) of each curve pixel on the screen
    int curve_points = 0;                      // pixels put, on the screen or not
    std::vector<std::pair<int, int>> samples;  // (column, row) of samples 0..10
};

ReferenceRun reference_run();
