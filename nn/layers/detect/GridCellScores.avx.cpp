// AVX level file: compiled with -mavx only (GridCellScores.avx2.cpp builds
// it again with the AVX2 flags and adds the gathering class search); plain
// code over raw data.
#include <math.h>

#include "nn/layers/core/VectorMath.h"
#include "nn/layers/detect/GridCellScores.h"

namespace vorn {
namespace VORN_LEVEL {

// The sum 1 + exp(-s) + exp(-s - c) grouped as 1 + exp(-s) * (1 + exp(-c)):
// the same value in exact arithmetic, which may differ in the last bit.
float grouped_confidence(float s, float c) {
  const double es = exp(-static_cast<double>(s));
  const double ec = exp(-static_cast<double>(c));
  return static_cast<float>(1.0 / (1.0 + es * (1.0 + ec)));
}

}  // namespace VORN_LEVEL
}  // namespace vorn
