#include "addons/scene/common/Matrix4.h"

#include <cmath>

namespace tarvo::engine::matrix4 {
namespace {

constexpr int at(int row, int column) { return 4 * column + row; }

}  // namespace

void product(const float* a, const float* b, float* out) {
  for (int r = 0; r < 4; ++r) {
    const float a0 = a[at(r, 0)];
    const float a1 = a[at(r, 1)];
    const float a2 = a[at(r, 2)];
    const float a3 = a[at(r, 3)];
    for (int c = 0; c < 4; ++c) {
      out[at(r, c)] = a0 * b[at(0, c)] + a1 * b[at(1, c)] + a2 * b[at(2, c)] + a3 * b[at(3, c)];
    }
  }
}

// With the pivot row p moved to the top (rows 0 and p exchanged), the matrix
// is [[a, bᵀ], [c, D]] and its inverse is, with s = -1/a, l = s·c and the
// Schur complement S = D + l·bᵀ:
//   [[s·(bᵀ·S⁻¹·l - 1), s·bᵀ·S⁻¹], [S⁻¹·l, S⁻¹]].
// Exchanging the rows of the matrix exchanges columns 0 and p of its inverse.
void inverse(const float* src, float* out) {
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = src[i];

  int pivot = 0;
  for (int r = 1; r < 4; ++r) {
    if (std::fabs(m[at(r, 0)]) >= std::fabs(m[at(pivot, 0)])) pivot = r;
  }
  // The rows in exchanged order: row 0 is the pivot row.
  int row[4] = {0, 1, 2, 3};
  row[0] = pivot;
  row[pivot] = 0;

  const float s = -1.0f / m[at(pivot, 0)];
  float b[3], l[3], schur[3][3];
  for (int j = 0; j < 3; ++j) b[j] = m[at(pivot, j + 1)];
  for (int i = 0; i < 3; ++i) {
    l[i] = m[at(row[i + 1], 0)] * s;
    for (int j = 0; j < 3; ++j) schur[i][j] = m[at(row[i + 1], j + 1)] + l[i] * b[j];
  }

  // The 3-by-3 inverse by cofactors, with one reciprocal of the determinant.
  float cofactor[3][3];
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      cofactor[i][j] = schur[i1][j1] * schur[i2][j2] - schur[i1][j2] * schur[i2][j1];
    }
  }
  const float reciprocal =
      1.0f / (schur[0][0] * cofactor[0][0] + schur[0][1] * cofactor[0][1] + schur[0][2] * cofactor[0][2]);
  float schurInverse[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) schurInverse[i][j] = cofactor[j][i] * reciprocal;
  }

  // The inverse of the exchanged matrix, y[r][c].
  float y[4][4];
  for (int i = 0; i < 3; ++i) {
    y[i + 1][0] = schurInverse[i][0] * l[0] + schurInverse[i][1] * l[1] + schurInverse[i][2] * l[2];
    for (int j = 0; j < 3; ++j) y[i + 1][j + 1] = schurInverse[i][j];
  }
  y[0][0] = s * (b[0] * y[1][0] + b[1] * y[2][0] + b[2] * y[3][0] - 1.0f);
  for (int j = 1; j < 4; ++j) y[0][j] = s * (b[0] * y[1][j] + b[1] * y[2][j] + b[2] * y[3][j]);

  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out[at(r, row[c])] = y[r][c];
  }
}

}  // namespace tarvo::engine::matrix4
