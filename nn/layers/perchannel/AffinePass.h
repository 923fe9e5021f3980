// The one loop behind BatchNorm, Bias, Scale and Dropout: every value x of
// a blob's runs becomes m * x + a (or x * m, or x + a), each step rounded on
// its own except where the AVX2 level fuses, with m and a taken per
// unpacked outer index. The CPU level picks the loops; the result differs
// between levels only where the AVX2 level fuses.
#pragma once

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/perchannel/PerChannelBlob.h"

namespace vorn {

struct AffinePass {
  // Indexed by unpacked outer index (pack * run + lane); null: no multiply.
  const float* multipliers = nullptr;
  // The same; null: no add.
  const float* addends = nullptr;
  // multipliers[0] for every value, with no addends (Dropout).
  bool one_multiplier = false;
  // base: plain loops. sse2: 4-lane loops on packs of 4. avx: 8-lane loops
  // on packs of 8 as well. avx2: as avx, fused where there is an add.
  CpuLevel level = CpuLevel::base;
  // Unpacked runs go through the level's blocks too (8 at a time, then one
  // block of 4, then single values; 4 at a time on sse2), fused on avx2.
  bool blocked_runs = false;
};

// Runs the pass over every run, in parallel over the runs.
void run_affine_pass(const FloatRuns& runs, const AffinePass& pass, int thread_count);

// The steps of `ops` (AffineKernels.h) on groups of 4 floats, lane l of
// every group with m[l] and a[l]; SSE2 code.
void affine4(float* x, long groups, const float* m, const float* a, int ops);

}  // namespace vorn
