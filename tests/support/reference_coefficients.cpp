// What lsqfit --coefficients must print, from the MPFR redo of the run alone:
// "a<i> <decimal>" a line, each decimal MPFR's shortest that reads back. With
// --transcript, the run's text instead, as the screen gets it (code page 866,
// CR LF lines). The fit's options are taken as lsqfit takes them (--degree M,
// --points N, --interval A,B, --function C1,...,C6, --data FILE), read here on
// their own, well-formed only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/mpfr80.hpp"
#include "support/mpfr_decimal.hpp"
#include "support/reference_run.hpp"

namespace {

std::vector<std::string> split(std::string text, char by) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

bool read_data(const char* file, ReferenceChoice& c) {
    std::ifstream in(file);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        for (char& ch : line)
            if (ch == ',' || ch == '\t') ch = ' ';
        std::istringstream words(line);
        std::string x, y;
        if (!(words >> x) || x[0] == '#') continue;
        if (!(words >> y)) return false;
        c.data.push_back({x, y});
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ReferenceChoice choice;
    bool transcript = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--transcript") {
            transcript = true;
        } else if (a == "--degree" && has_value) {
            choice.degree = std::atoi(argv[++i]);
        } else if (a == "--points" && has_value) {
            choice.points = std::atoi(argv[++i]);
        } else if (a == "--interval" && has_value) {
            const auto ends = split(argv[++i], ',');
            if (ends.size() != 2) return 2;
            choice.left_end = ends[0];
            choice.right_end = ends[1];
        } else if (a == "--function" && has_value) {
            const auto c = split(argv[++i], ',');
            if (c.size() != 6) return 2;
            for (int k = 0; k < 6; ++k) choice.function[k] = c[k];
        } else if (a == "--data" && has_value) {
            if (!read_data(argv[++i], choice)) return 2;
        } else {
            std::fprintf(stderr, "reference_coefficients: cannot take %s\n", a.c_str());
            return 2;
        }
    }
    const ReferenceRun run = reference_run(choice);
    if (transcript) {
        std::fwrite(run.transcript.data(), 1, run.transcript.size(), stdout);
        return 0;
    }
    for (std::size_t i = 0; i < run.coefficients.size(); ++i) {
        const Float80 c = run.coefficients[i];
        const bool zero = c.significand == 0 && (c.sign_exponent & float80_exponent_mask) == 0;
        const std::string text = !zero                  ? mpfr_decimal::shortest(c)
                                 : c.sign_exponent != 0 ? "-0e+00"
                                                        : "0e+00";
        std::printf("a%zu %s\n", i, text.c_str());
    }
    return 0;
}
