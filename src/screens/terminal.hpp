// The Linux terminal as the program's text screen and keyboard: what the
// program's start needs of it. What the other screens need is in
// screens/tty.hpp.
#pragma once

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, before
// anything else can take their numbers: a closed input is then an ended one.
// Comes first of all.
void claim_standard_descriptors();

// Every mode writes its answer on standard output: when it was closed, one
// line says so on standard error and the run ends with status 1.
void refuse_closed_output();

// Refuses a closed standard output as above. Otherwise puts the terminal
// into the program's mode (no line editing, no echo) and installs the signal
// handling that restores it on every way out.
void terminal_start();
