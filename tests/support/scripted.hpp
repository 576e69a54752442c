// A backend for tests: keys come from a script, the text screen is an
// in-memory 80 x 25 PC screen, and the graphics screen never leaves memory.
#pragma once

#include <string>
#include <vector>

namespace scripted {

inline constexpr int columns = 80;
inline constexpr int rows = 25;
inline constexpr int interrupt = -1;  // a script entry: Ctrl-Break at that wait

void reset();                          // blank screen, no keys, counters at zero
void set_keys(std::vector<int> keys);  // characters the waits return, in order
void echo_to_stderr(bool on);          // for death tests, which read stderr

// Called at every key wait, before its key is taken (0: none).
void set_wait_hook(void (*hook)());
// Called when Ctrl-Break ends the run, after its "^C" is written (0: none).
void set_interrupt_hook(void (*hook)());

int waits();                   // key waits so far
int clears();                  // screen clears so far
const std::string& written();  // every byte written, in order
std::string row(int r);        // a screen row without trailing blanks
int cursor_row();
int cursor_column();

// The graphics screen: whether it can be shown, and the cause when not.
void set_display(bool available, std::string message = "no display");
bool window_shown();

}  // namespace scripted
