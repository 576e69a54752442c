// Text that wraps after the 80th column and scrolls past the 25th row, written
// on whichever backend the program links, with a key wait after each part:
// the page's text screen and the scripted one are compared wait by wait.
#pragma once

void run_text_screen_probe();
