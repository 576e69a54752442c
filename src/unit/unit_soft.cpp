// The software unit: always present, and without a control word: masking is
// a count of the UnitQuiet objects alive. The software ExtReal finds its
// faults itself and brings them here (number/unit_fault.hpp), to stop the run
// or, while masked, to take the unit's masked result.
#include <cstdint>

#include "number/soft_float80.hpp"
#include "number/unit_fault.hpp"
#include "unit/quiet.hpp"
#include "unit/unit.hpp"

namespace {
int masked_depth = 0;
}

UnitQuiet::UnitQuiet() : saved_(0) { ++masked_depth; }

UnitQuiet::~UnitQuiet() { --masked_depth; }

bool unit_faults_masked() { return masked_depth > 0; }

bool unit_detected() { return true; }

void unit_unmask_faults() {}

void unit_fault(int code, const void* where) {
    if (!unit_faults_masked()) runtime_error_stop(code, where);
}

ExtReal ext_sqrt(ExtReal x) {
    if (x < 0 || ext_is_nan(x)) invalid_operation();
    const F80Result r = f80_sqrt(ext_bits(x));
    if (r.fault != 0) [[unlikely]]
        return ext_from_bits(
            soft_detail::fault(r.fault, soft_detail::Op::sqrt, ext_bits(x), ext_bits(x)));
    return ext_from_bits(r.value);
}

std::int32_t ext_round(ExtReal x) {
    const F80Int r = f80_to_int32(ext_bits(x));
    if (r.fault != 0) [[unlikely]]
        return static_cast<std::int32_t>(soft_detail::integer_fault(r.fault, INT32_MIN));
    return static_cast<std::int32_t>(r.value);
}
