// The command line. The run takes no arguments; --help and --version answer on
// standard output and end before the terminal is touched; anything else is a
// usage error.
#pragma once

// The exit status when the arguments end the program before the run, or -1
// when the run should start.
int answer_command_line(int argc, char** argv);
