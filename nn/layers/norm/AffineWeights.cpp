/*
 * Reads the gamma and beta arrays when a model loads, and lets a forward call check their lengths
 * before it indexes them.
 */
#include "nn/layers/norm/AffineWeights.h"

#include <algorithm>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Results.h"

namespace vorn {

namespace {

// An empty tensor or one without 4-byte elements counts as zero values; the cast on w keeps the
// product in 64 bits.
long long values_held(const Mat& m) {
  if (m.is_empty() || m.elem_bytes != 4) return 0;
  return static_cast<long long>(m.w) * (m.ndims >= 2 ? m.h : 1) * (m.ndims >= 3 ? m.c : 1);
}

}  // namespace

int load_affine_weights(const ModelBin& mb, int count, Mat& gamma, Mat& beta) {
  gamma = mb.load_1d(count, ModelBin::kRawFloat32);
  if (gamma.is_empty()) return kEmptyTensor;
  beta = mb.load_1d(count, ModelBin::kRawFloat32);
  if (beta.is_empty()) return kEmptyTensor;
  return 0;
}

bool affine_weights_cover(const char* layer, const Mat& gamma, const Mat& beta, long long needed, const char* what) {
  // The shorter array decides: 8 gammas with 4 betas cover 4.
  const long long held = std::min(values_held(gamma), values_held(beta));
  if (held >= needed) return true;
  diagnostic("%s has %lld gamma and beta values for %lld %s", layer, held, needed, what);
  return false;
}

}  // namespace vorn
