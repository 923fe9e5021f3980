// A skeleton's inverse bind matrices, one per bone, copied once from the
// bytes JavaScript hands over: k · 64 bytes, matrix b at byte 64 b, each 16
// little-endian floats, column-major. Data of any other length logs
// "bone inverse data error" and gives a model without matrices.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarvo::engine {

class SkeletonBonesInverseModel {
 public:
  static constexpr uint32_t kMatrixSize = 64;

  SkeletonBonesInverseModel(const void* data, uint32_t length);

  const std::vector<std::array<float, 16>>& inverseBindMatrices() const { return matrices_; }

 private:
  std::vector<std::array<float, 16>> matrices_;
};

}  // namespace tarvo::engine
