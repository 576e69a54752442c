// The one clock of the waits: milliseconds of CLOCK_MONOTONIC, which no
// change of the wall clock moves. Async-signal-safe.
#pragma once

#include <time.h>

inline long long monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
