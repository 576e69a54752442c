/*
 * Turns options into a ReferenceChoice, with only the degree and the number of points made
 * integers. The loop takes one option with its value at a time, splitting lists at commas and
 * loading a data file line by line; the first it cannot take ends the reading, and choice keeps
 * what was stored before.
 */
#include "support/reference_choice.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An empty part in the middle counts but one at the end does not: "1,,2" gives three parts, "1,2,"
// two.
std::vector<std::string> split(const std::string& text, char by) {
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
            if (ch == ',' || ch == '\t' || ch == '\r') ch = ' ';
        std::istringstream words(line);
        std::string x, y;
        // Blank lines and comments are skipped; a lone x fails the file, and words after y are
        // ignored.
        if (!(words >> x) || x[0] == '#') continue;
        if (!(words >> y)) return false;
        c.data.push_back({x, y});
    }
    return true;
}

}  // namespace

bool read_reference_choice(int argc, char** argv, int first, ReferenceChoice& choice) {
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        // An option in last place, without its value, matches no branch below and ends in the
        // error.
        bool ok = has_value;
        if (a == "--degree" && has_value) {
            choice.degree = std::atoi(argv[++i]);
        } else if (a == "--points" && has_value) {
            choice.points = std::atoi(argv[++i]);
        } else if (a == "--interval" && has_value) {
            const auto ends = split(argv[++i], ',');
            ok = ends.size() == 2;
            if (ok) choice.left_end = ends[0], choice.right_end = ends[1];
        } else if (a == "--function" && has_value) {
            const auto c = split(argv[++i], ',');
            ok = c.size() == 6;
            for (std::size_t k = 0; ok && k < 6; ++k) choice.function[k] = c[k];
        } else if (a == "--data" && has_value) {
            ok = read_data(argv[++i], choice);
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "the reference cannot take %s\n", a.c_str());
            return false;
        }
    }
    return true;
}
