// The extended-precision unit and its run-time error stop, on the scripted
// text screen; every thread's fault stack; running out of memory.
#include "unit/unit.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "math/ext_math.hpp"
#include "platform/memory.hpp"
#include "platform/signals.hpp"
#include "platform/text.hpp"
#include "support/ext_values.hpp"
#include "support/halfway_cases.hpp"
#include "support/scripted.hpp"
#include "support/stack_overflow.hpp"

namespace {

// --- the extended-precision unit --------------------------------------------

// Starts the unit as the program does, with the scripted screen echoed to
// stderr so that a death test can read it.
void start_unit(const char* declared) {
    scripted::reset();
    scripted::echo_to_stderr(true);
    if (declared)
        setenv("87", declared, 1);
    else
        unsetenv("87");
    unit_start();
}

const char* const stop_line = "Runtime error %s at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$";

std::string stop_pattern(const char* code) {
    char buf[128];
    std::snprintf(buf, sizeof buf, stop_line, code);
    return buf;
}

using FaultDeathTest = ::testing::Test;

// Each fault, and the number it stops the run with.
const struct FaultCase {
    const char* name;
    void (*fault)();
    int code;
} fault_cases[] = {
    {"ln 0", [] { use(ext_ln(hidden(0))); }, 207},
    {"ln -1", [] { use(ext_ln(hidden(-1))); }, 207},
    {"round 2^31 - 1/2", [] { use(ext_round(hidden(ratio(4294967295, 2)))); }, 207},
    {"round -2^31 - 1", [] { use(ext_round(hidden(-2147483649))); }, 207},
    {"1 / 0",
     [] {
         const ExtReal q = 1 / hidden(0);
         use(hidden(q) + 1);  // the x87 reports the fault at the next instruction
     },
     200},
    {"exp 20000", [] { use(ext_exp(hidden(20000))); }, 205},
};

TEST(FaultDeathTest, EachFaultStopsWithItsNumber) {
    for (const FaultCase& c : fault_cases) {
        char code[4];
        std::snprintf(code, sizeof code, "%03d", c.code);
        EXPECT_EXIT(
            {
                start_unit(nullptr);
                c.fault();
            },
            testing::ExitedWithCode(c.code), stop_pattern(code))
            << c.name;
    }
}

TEST(FaultDeathTest, PendingTextComesFirst) {
    EXPECT_EXIT(
        {
            start_unit(nullptr);
            screen_put("half a line");
            use(ext_ln(hidden(0)));
        },
        testing::ExitedWithCode(207), "^half a lineRuntime error 207 at ");
}

TEST(FaultDeathTest, UnitDeclaredAbsent) {
    for (const char* value : {"N", "n", "", "no"}) {
        EXPECT_EXIT(
            {
                start_unit(value);
                std::_Exit(0);
            },
            testing::ExitedWithCode(255), "^Numeric co-processor required\r\n$")
            << "87=" << value;
    }
    for (const char* value : {"Y", "y", "yes"})
        EXPECT_EXIT(
            {
                start_unit(value);
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "^$")
            << "87=" << value;
}

TEST(Unit, QuietResultsAndRounding) {
    unit_unmask_faults();
    {
        UnitQuiet quiet;
        EXPECT_TRUE(ext_is_inf(1 / hidden(0)));  // masked: infinity, no stop
    }
    struct Case {
        ExtReal x;
        std::int32_t rounded;
    } cases[] = {{ratio(5994, 10), 599},
                 {2147483647, 2147483647},
                 {ratio(-21474836484, 10), -2147483647 - 1}};
    for (const Halfway& h : halfway_cases)
        EXPECT_EQ(ext_round(h.value()), h.even) << static_cast<double>(h.value());
    for (const Case& c : cases) EXPECT_EQ(ext_round(c.x), c.rounded) << static_cast<double>(c.x);
    EXPECT_EQ(ext_ln(1), 0);
    EXPECT_EQ(ext_exp(0), 1);
    EXPECT_EQ(ext_sqrt(0), 0);
}

// --- every thread's fault stack ---------------------------------------------

volatile int sink;

TEST(ThreadFaultStack, EachThreadHasOneOfItsOwn) {
    // Twice: the first thread's stack, given back at its end, is no other's.
    for (int run = 0; run < 2; ++run) {
        stack_t seen{};
        seen.ss_flags = SS_DISABLE;
        std::thread([&seen] { sigaltstack(nullptr, &seen); }).join();
        EXPECT_FALSE(seen.ss_flags & SS_DISABLE) << "run " << run;
        EXPECT_EQ(seen.ss_size, fault_stack_size) << "run " << run;
    }
}

TEST(FaultDeathTest, StackOverflowOnAnotherThread) {
    EXPECT_EXIT(
        {
            start_unit(nullptr);
            std::thread(stack_overflow::overflow).join();
        },
        testing::ExitedWithCode(216), stop_pattern("216"));
}

volatile int* volatile nowhere = nullptr;

// The sanitizers' build would catch the store first.
__attribute__((noinline, no_sanitize("address", "undefined"))) void store_through_null() {
    *nowhere = 216;
}

TEST(FaultDeathTest, FaultsOnSeveralThreadsAtOnceStopOnce) {
    // One line: the stops that come meanwhile wait for the first's end.
    EXPECT_EXIT(
        {
            start_unit(nullptr);
            static std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < 4; ++i)
                threads.emplace_back([] {
                    ++ready;
                    while (ready < 4) {
                    }
                    store_through_null();
                });
            for (std::thread& t : threads) t.join();
        },
        testing::ExitedWithCode(216), std::string(1, '^').append(stop_pattern("216")));
}

// --- running out of memory --------------------------------------------------

// The sanitizers' allocators report a request too large themselves.
#if !LSQFIT_SANITIZE
volatile std::size_t too_much = SIZE_MAX / 4;  // unknown to the compiler: each call is made
void* volatile kept;

void* no_stack(void*) { return nullptr; }

const struct AllocationCase {
    const char* name;
    void (*allocate)();
} allocation_cases[] = {
    {"malloc", [] { kept = std::malloc(too_much); }},
    {"calloc", [] { kept = std::calloc(too_much, 2); }},
    {"realloc", [] { kept = std::realloc(std::malloc(16), too_much); }},
    {"aligned_alloc", [] { kept = std::aligned_alloc(64, too_much / 64 * 64); }},
    {"new", [] { kept = ::operator new[](too_much); }},
    {"a thread's stack",
     [] {
         pthread_attr_t attributes;
         pthread_attr_init(&attributes);
         pthread_attr_setstacksize(&attributes, too_much);
         pthread_t thread;
         sink = pthread_create(&thread, &attributes, no_stack, nullptr);
     }},
};

using OutOfMemoryDeathTest = ::testing::Test;

TEST(OutOfMemoryDeathTest, EndsTheRunWithOneLine) {
    for (const AllocationCase& c : allocation_cases)
        EXPECT_EXIT(
            {
                memory_start();
                c.allocate();
            },
            testing::ExitedWithCode(1), "^lsqfit: out of memory\n$")
            << c.name;
}

TEST(OutOfMemoryDeathTest, ReturnsToTheOpeningOnce) {
    // On the main thread, to where the opening said, and only once: the next
    // failure ends the run.
    EXPECT_EXIT(
        {
            memory_start();
            sigjmp_buf at;
            if (sigsetjmp(at, 0) == 0) {
                out_of_memory_returns_to(&at);
                allocation_cases[0].allocate();
                std::_Exit(3);  // not returned
            }
            std::fputs("returned\n", stderr);
            allocation_cases[0].allocate();
        },
        testing::ExitedWithCode(1), "^returned\nlsqfit: out of memory\n$");
    // A thread of a library's, meanwhile, has no way back.
    EXPECT_EXIT(
        {
            memory_start();
            sigjmp_buf at;
            if (sigsetjmp(at, 0) == 0) {
                out_of_memory_returns_to(&at);
                std::thread(allocation_cases[0].allocate).join();
            }
            std::_Exit(3);
        },
        testing::ExitedWithCode(1), "^lsqfit: out of memory\n$");
}
#endif

}  // namespace
