/*
 * Writes one fixed line and exits 1 if puts fails.
 */
#include <stdio.h>
int main(void) { return puts("a15:| -0.000\r") < 0; }
