/*
 * Scales C by beta first and then adds the product onto it, by a dot product per element when B is
 * transposed and by row updates otherwise. Both shapes read B along its stored rows. The dot
 * product applies alpha once to the finished sum, the row update to each multiplier, so the two
 * may round differently.
 */
#include "nn/framework/cpu/BlasGemmCpu.h"

#include <cstddef>

#include "nn/framework/runtime/Check.h"

namespace drav {

namespace {

inline std::ptrdiff_t at(int64_t row, int64_t col, int32_t ld) { return static_cast<std::ptrdiff_t>(row * ld + col); }

}  // namespace

bool BlasGemmCpu(bool transA, bool transB, int32_t M, int32_t N, int32_t K, float alpha, const float* A, int32_t lda,
                 const float* B, int32_t ldb, float beta, float* C, int32_t ldc) {
  DRAV_CHECK(A != nullptr && B != nullptr && C != nullptr);
  for (int32_t i = 0; i < M; ++i) {
    float* row = C + at(i, 0, ldc);
    if (beta == 0.0f) {
      for (int32_t j = 0; j < N; ++j) row[j] = 0.0f;
    } else if (beta != 1.0f) {
      for (int32_t j = 0; j < N; ++j) row[j] = row[j] * beta;
    }
  }
  if (alpha == 0.0f) return true;
  auto opA = [&](int32_t i, int32_t k) { return transA ? A[at(k, i, lda)] : A[at(i, k, lda)]; };
  if (transB) {
    for (int32_t i = 0; i < M; ++i) {
      for (int32_t j = 0; j < N; ++j) {
        float s = 0.0f;
        for (int32_t k = 0; k < K; ++k) {
          const float product = opA(i, k) * B[at(j, k, ldb)];
          s = s + product;
        }
        const float scaled = s * alpha;
        C[at(i, j, ldc)] = scaled + C[at(i, j, ldc)];
      }
    }
    return true;
  }
  // Both forms give every C(i, j) its terms in increasing k.
  auto update = [&](int32_t i, int32_t k) {
    const float a = alpha * opA(i, k);
    // The skip also shows in the result: an infinity or NaN in row k of B does not reach C here,
    // while the dot product form would turn 0 * inf into NaN.
    if (a == 0.0f) return;
    const float* bRow = B + at(k, 0, ldb);
    float* cRow = C + at(i, 0, ldc);
    for (int32_t j = 0; j < N; ++j) {
      const float product = a * bRow[j];
      cRow[j] = product + cRow[j];
    }
  };
  // The loop order follows A's stored rows in both cases, along k when A is plain and along i when
  // it is transposed.
  if (!transA) {
    for (int32_t i = 0; i < M; ++i) {
      for (int32_t k = 0; k < K; ++k) update(i, k);
    }
  } else {
    for (int32_t k = 0; k < K; ++k) {
      for (int32_t i = 0; i < M; ++i) update(i, k);
    }
  }
  return true;
}

}  // namespace drav
