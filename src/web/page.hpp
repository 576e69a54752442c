// The page's side of the web backend: what the program's start tells it, and
// what the page asks of the run.
#pragma once

#include <string>
#include <vector>

// Hands the page the code page, the palette and the keyboard's scan codes;
// before anything is written.
void page_start();

// The page's controls as the program's command line, the words after
// "lsqfit"; and the points pasted for --data.
std::vector<std::string> page_arguments();
std::string page_data();

// A run for a file (--batch, --coefficients): no wait, the text kept as
// --batch writes it and the plot once its curve is drawn, for the page to
// keep; nothing shown.
void page_for_a_file();

// What the plot will show, for the page to say in words: the points, their
// least and greatest x, the degree asked for, and whether the points were
// given (--data) or tabulated.
void page_describe(int points, double least_x, double greatest_x, int degree, bool given);

// Text for the page to keep (the coefficients), as UTF-8.
void page_output(const std::string& text);
