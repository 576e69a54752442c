// A descent that ends only when the stack does: for the faults of a thread
// whose stack overflows.
#pragma once

namespace stack_overflow {

inline volatile bool deep_enough = false;  // never
inline volatile int sink;

[[gnu::noinline]] inline int descend(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (deep_enough) return frame[0];
    return descend(depth + 1) + frame[0];
}

// Overflows the calling thread's stack.
inline void overflow() { sink = descend(0); }

}  // namespace stack_overflow
