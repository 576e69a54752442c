// The command line. --help (-h) and --version answer on standard output and
// end before the terminal is touched; --batch and --save-plot FILE shape the
// run and combine; --coefficients prints the coefficients in full and ends;
// anything else is a usage error. Every option is one row of one table, which
// the usage text, the man page and the README's list are checked against.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/arithmetic.hpp"
#include "core/presentation.hpp"
#include "core/workspace.hpp"

struct RunOptions {
    bool batch = false;                     // the run without waits and without a screen
    bool coefficients = false;              // only the coefficients, in full
    std::string save_plot;                  // the PNG file for the plot; empty when none
    Language language = Language::russian;  // of the program's own texts
    bool annotate = false;                  // headings, axes, legend, hints
    int degree = 15;                        // the degree the fit starts with
    int points = grid_last + 1;             // the grid's points
    ExtReal left_end = 1, right_end = 4;    // the interval
    std::array<ExtReal, 6> function = Workspace{}.function;  // c1..c6
    // The file of the user's own points, "-" for standard input; empty when none.
    std::string data;
    Arithmetic arithmetic = Arithmetic::extended;  // the one the run reports in
    bool compare = false;                          // the three arithmetics side by side
    bool explain = false;                          // the elimination's account
};

// One option: its name, its short form (empty when none), the name of its
// value as the usage shows it (empty for an option without one), and what it
// does to the record.
struct OptionRow {
    std::string_view name;
    std::string_view short_name;
    std::string_view value_name;
    enum class Kind { answer, flag, value } kind;
    // A flag sets, a value option takes its text; an empty return is success,
    // anything else the usage error's words before the quoted value.
    std::string (*take)(RunOptions& options, std::string_view value);
};

struct OptionTable {
    const OptionRow* rows;
    std::size_t count;
    const OptionRow* begin() const { return rows; }
    const OptionRow* end() const { return rows + count; }
};
OptionTable option_table();

// The exit status when the arguments end the program before the run, or -1
// when the run should start as options say.
int answer_command_line(int argc, char** argv, RunOptions& options);

// Puts the fit the options choose into a fresh workspace.
void choose_fit(const RunOptions& options, Workspace& w);

// Once the unit is started: a grid point where the function is not defined
// is one line on standard error and status 2; -1 when there is none.
int refuse_undefined_points(Workspace& w);

// Writes an answer (the usage, the version): 0, or 1 with one line on
// standard error when it cannot be written. Defined where the answers go: on
// standard output natively (command_line_native.cpp), to the page there.
int answer_on_standard_output(const char* text, const char* what);

// One warning line on standard error when LSQFIT_GRAPHICS holds a value that
// names no graphics screen; the choice is then made as without it.
void warn_about_graphics_choice();
