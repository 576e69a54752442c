// Masking the unit's faults for a while, for code that must not stop the run
// (a library's floating-point work, a test's masked result). Apart from the
// operations that stop the run, so that a screen can mask faults without
// reaching the stop.
#pragma once

#include <cstdint>

// Masks every exception for its lifetime and then puts the caller's control
// word back, with flags raised meanwhile cleared so they cannot trap later.
class UnitQuiet {
   public:
    UnitQuiet();
    ~UnitQuiet();
    UnitQuiet(const UnitQuiet&) = delete;
    UnitQuiet& operator=(const UnitQuiet&) = delete;

   private:
    [[maybe_unused]] std::uint16_t saved_;  // the x87's control word; the software unit has none
};

#if LSQFIT_SOFT_EXTREAL
// Whether a UnitQuiet is alive; the software unit's faults ask.
bool unit_faults_masked();
#endif
