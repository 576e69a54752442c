// The user's own points, --data FILE ("-" for standard input): one "x y" pair
// a line, split by blanks, tabs or one comma; blank lines and lines that
// begin with "#" skipped; 2 to 70 points with at least two distinct x, every x
// above 0 (the normal equations take x^k as exp(k ln x)). Each number is read
// to the nearest 80-bit value.
#pragma once

#include <string>

#include "core/workspace.hpp"

// Reads the points into w (abscissae, samples, their count, the interval of
// their range). A file that cannot be read or holds a bad line is one line on
// standard error, naming the file, the line and the cause: status 2. -1 when
// the points are in.
int load_data(const std::string& file, Workspace& w);
// The same from the text of the points, named as the messages name it; a
// read that failed with read_error after that text is reported after its lines.
int load_data_text(const std::string& name, const std::string& text, Workspace& w,
                   int read_error = 0);
