// The extended-precision unit and its run-time error stop, on the scripted
// text screen.
#include "unit/unit.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "math/ext_math.hpp"
#include "platform/text.hpp"
#include "support/ext_values.hpp"
#include "support/halfway_cases.hpp"
#include "support/scripted.hpp"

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

}  // namespace
