// The command line. --help (-h) and --version answer on standard output and
// end before the terminal is touched; --batch and --save-plot FILE shape the
// run and combine; --coefficients prints the coefficients in full and ends;
// anything else is a usage error.
#pragma once

#include <string>

struct RunOptions {
    bool batch = false;         // the run without waits and without a screen
    bool coefficients = false;  // only the coefficients, in full
    std::string save_plot;      // the PNG file for the plot; empty when none
};

// The exit status when the arguments end the program before the run, or -1
// when the run should start as options say.
int answer_command_line(int argc, char** argv, RunOptions& options);

// One warning line on standard error when LSQFIT_GRAPHICS holds a value that
// names no graphics screen; the choice is then made as without it.
void warn_about_graphics_choice();
