// The software unit: always present, and without a control word: masking is
// a count of the FpuQuiet objects alive, which its faults look at.
#include "platform/fpu.hpp"
#include "platform/fpu_quiet.hpp"

namespace {
int masked_depth = 0;
}

FpuQuiet::FpuQuiet() : saved_(0) { ++masked_depth; }

FpuQuiet::~FpuQuiet() { --masked_depth; }

bool fpu_faults_masked() { return masked_depth > 0; }

bool fpu_unit_detected() { return true; }

void fpu_unmask_faults() {}
