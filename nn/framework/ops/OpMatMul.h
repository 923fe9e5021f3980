// The MatMul operator's definition and its shape rule, which the kernel
// runs again on the shapes it is given: A [batchA..., M, K] times
// B [batchB..., K, N] with the batch dims broadcast.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/TensorShape.h"

namespace drav {

struct MatMulShape {
  TensorShape output;
  int64_t batchA = 1;
  int64_t batchB = 1;
  int64_t batch = 1;
  int64_t m = 1;
  int64_t n = 1;
  int64_t k = 1;
};

// False when K differs, the batch dims do not broadcast, or neither operand
// already holds the whole output batch (A batch [2, 1] against B [1, 3]).
bool CalcMatMulShape(MatMulShape& result, const TensorShape& a, const TensorShape& b);

void RegisterMatMulDefinition();

}  // namespace drav
