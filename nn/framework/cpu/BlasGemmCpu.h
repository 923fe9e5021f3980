// The CPU's single-precision matrix multiply, C = alpha * op(A) * op(B) +
// beta * C on row-major matrices with leading dimensions. A plain loop nest
// whose float order is fixed, so that its results can be replayed exactly:
// one sequential accumulator per dot product when B is transposed, one
// update of C per k in increasing order otherwise.
#pragma once

#include <cstdint>

namespace drav {

// beta 0 clears C (NaN included), beta 1 keeps it, any other scales it;
// alpha 0 then returns. Without transB a zero multiplier alpha * A(i, k)
// skips row k of B. Counts of 0 or below run no loop; sizes are trusted. A
// null matrix is a broken invariant (fatal check). Always true.
bool BlasGemmCpu(bool transA, bool transB, int32_t M, int32_t N, int32_t K, float alpha, const float* A, int32_t lda,
                 const float* B, int32_t ldb, float beta, float* C, int32_t ldc);

}  // namespace drav
