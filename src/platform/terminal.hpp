// The Linux terminal as the program's text screen and keyboard.
#pragma once

// Puts the terminal into the program's mode (no line editing, no echo) and
// installs the signal handling that restores it on every way out.
void terminal_start();
