#include "addons/scene/common/Matrix4.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "addons/scene/testing/PythonReference.h"

namespace matrix4 = tarvo::engine::matrix4;

namespace {

using Matrix = std::array<float, 16>;  // column-major: (row r, column c) at 4c + r
using Reference = std::array<double, 16>;

constexpr double kUnitRoundoff = 0x1p-24;  // float32

constexpr int at(int row, int column) { return 4 * column + row; }

Matrix identity() {
  Matrix m{};
  for (int i = 0; i < 4; ++i) m[at(i, i)] = 1;
  return m;
}

Matrix translation(float x, float y, float z) {
  Matrix m = identity();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

// T · R · S with a random rotation (axis and angle), scale and translation,
// the kind of matrix the engine composes; and general matrices near the
// identity. Both are well conditioned.
std::vector<Matrix> randomMatrices(int transforms, int general) {
  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<Matrix> out;
  for (int n = 0; n < transforms; ++n) {
    double ax = unit(random), ay = unit(random), az = unit(random);
    const double length = std::sqrt(ax * ax + ay * ay + az * az) + 1e-9;
    ax /= length, ay /= length, az /= length;
    const double angle = 3.14159 * unit(random), c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const double rotation[3][3] = {{t * ax * ax + c, t * ax * ay - s * az, t * ax * az + s * ay},
                                   {t * ax * ay + s * az, t * ay * ay + c, t * ay * az - s * ax},
                                   {t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c}};
    const double scale[3] = {1.25 + 0.75 * unit(random), 1.25 + 0.75 * unit(random), 1.25 + 0.75 * unit(random)};
    Matrix m{};
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 3; ++col) m[at(r, col)] = static_cast<float>(rotation[r][col] * scale[col]);
      m[at(r, 3)] = static_cast<float>(10 * unit(random));
    }
    m[at(3, 3)] = 1;
    out.push_back(m);
  }
  for (int n = 0; n < general; ++n) {
    Matrix m{};
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(0.4 * unit(random));
    for (int i = 0; i < 4; ++i) m[at(i, i)] += 1.5f;
    out.push_back(m);
  }
  return out;
}

// Matrices whose column-0 pivot is not on the diagonal: a tie between rows 0
// and 1 (the later row is the pivot), and pivots in rows 2 and 3.
std::vector<Matrix> pivotingMatrices() {
  const float rowMajor[][16] = {
      {1, 2, 0, 1, -1, 1, 3, 0, 0, 2, 1, 1, 0, 0, 1, 2},
      {0.1f, 1, 2, 0, 0.2f, 0, 1, 3, 4, 1, 0, 1, 0.3f, 2, 1, 0},
      {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -2, 0, 0, 0},
  };
  std::vector<Matrix> out;
  for (const auto& rows : rowMajor) {
    Matrix m{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m[at(r, c)] = rows[4 * r + c];
    out.push_back(m);
  }
  return out;
}

// numpy's answers in float64 for the same float32 inputs: for each matrix its
// inverse and infinity-norm condition number, and the product of each matrix
// with the next.
constexpr char kNumpyReference[] = R"(
import sys
import numpy as np
ms = [np.array([float(v) for v in line.split()]).reshape(4, 4).T for line in sys.stdin if line.strip()]
for m in ms:
    inverse = np.linalg.inv(m)
    print(' '.join(repr(v) for v in inverse.T.reshape(16)), np.linalg.cond(m, np.inf))
for a, b in zip(ms, ms[1:]):
    print(' '.join(repr(v) for v in np.matmul(a, b).T.reshape(16)))
)";

struct NumpyAnswers {
  std::vector<Reference> inverses;
  std::vector<double> conditions;
  std::vector<Reference> products;
};

NumpyAnswers askNumpy(const std::vector<Matrix>& matrices) {
  std::string input;
  char number[32];
  for (const Matrix& m : matrices) {
    for (float v : m) {
      std::snprintf(number, sizeof number, "%.9g ", static_cast<double>(v));
      input += number;
    }
    input += '\n';
  }
  const auto result = tarvo::engine::testing::runPython(kNumpyReference, input);
  EXPECT_TRUE(result.ok) << result.error;
  NumpyAnswers answers;
  std::istringstream lines(result.out);
  for (size_t i = 0; i < matrices.size(); ++i) {
    Reference inverse{};
    double condition = 0;
    for (double& v : inverse) lines >> v;
    lines >> condition;
    answers.inverses.push_back(inverse);
    answers.conditions.push_back(condition);
  }
  for (size_t i = 0; i + 1 < matrices.size(); ++i) {
    Reference product{};
    for (double& v : product) lines >> v;
    answers.products.push_back(product);
  }
  EXPECT_FALSE(lines.fail());
  return answers;
}

double normInf(const float* m) {
  double best = 0;
  for (int r = 0; r < 4; ++r) {
    double sum = 0;
    for (int c = 0; c < 4; ++c) sum += std::fabs(m[at(r, c)]);
    best = std::max(best, sum);
  }
  return best;
}

}  // namespace

// Each element of a product of float32 matrices lies within γ4·Σ|a||b| of
// the exact value (four products summed in float32, no fused operations).
TEST(SceneMatrix4Test, ProductsMatchNumpyWithinFloat32Bounds) {
  std::vector<Matrix> matrices = randomMatrices(12, 12);
  for (const Matrix& m : pivotingMatrices()) matrices.push_back(m);
  const NumpyAnswers numpy = askNumpy(matrices);
  ASSERT_EQ(numpy.products.size(), matrices.size() - 1);
  const double gamma4 = 4 * kUnitRoundoff / (1 - 4 * kUnitRoundoff);
  for (size_t i = 0; i + 1 < matrices.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "product " << i);
    const Matrix& a = matrices[i];
    const Matrix& b = matrices[i + 1];
    Matrix out{};
    matrix4::product(a.data(), b.data(), out.data());
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        double magnitude = 0;
        for (int k = 0; k < 4; ++k) magnitude += std::fabs(a[at(r, k)]) * std::fabs(b[at(k, c)]);
        EXPECT_NEAR(out[at(r, c)], numpy.products[i][at(r, c)], gamma4 * magnitude * 1.0001 + 1e-30)
            << "row " << r << " column " << c;
      }
    }
    // Written into a itself, the product is the same to the bit.
    Matrix aliased = a;
    matrix4::product(aliased.data(), b.data(), aliased.data());
    EXPECT_EQ(aliased, out);
  }
}

// The inverse's forward error is bounded by the condition number:
// ‖X̂ − X‖∞ ≤ c·u·κ∞(A)·‖X‖∞, and its residual by ‖A·X̂ − I‖∞ ≤ c·u·‖A‖∞·‖X̂‖∞,
// with a small c for 4-by-4 elimination (the worst cases here reach about a
// seventh of it).
TEST(SceneMatrix4Test, InversesMatchNumpyWithinFloat32Bounds) {
  std::vector<Matrix> matrices = randomMatrices(16, 16);
  for (const Matrix& m : pivotingMatrices()) matrices.push_back(m);
  const NumpyAnswers numpy = askNumpy(matrices);
  ASSERT_EQ(numpy.inverses.size(), matrices.size());
  constexpr double kGrowth = 8;
  for (size_t i = 0; i < matrices.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "matrix " << i << " condition " << numpy.conditions[i]);
    ASSERT_LT(numpy.conditions[i], 1e4);  // well conditioned, as the bounds assume
    const Matrix& m = matrices[i];
    Matrix inverse{};
    matrix4::inverse(m.data(), inverse.data());

    double exactNorm = 0, errorNorm = 0;
    for (int r = 0; r < 4; ++r) {
      double exactRow = 0, errorRow = 0;
      for (int c = 0; c < 4; ++c) {
        exactRow += std::fabs(numpy.inverses[i][at(r, c)]);
        errorRow += std::fabs(inverse[at(r, c)] - numpy.inverses[i][at(r, c)]);
      }
      exactNorm = std::max(exactNorm, exactRow);
      errorNorm = std::max(errorNorm, errorRow);
    }
    EXPECT_LE(errorNorm, kGrowth * kUnitRoundoff * numpy.conditions[i] * exactNorm);

    double residual = 0;
    for (int r = 0; r < 4; ++r) {
      double row = 0;
      for (int c = 0; c < 4; ++c) {
        double sum = r == c ? -1.0 : 0.0;
        for (int k = 0; k < 4; ++k) sum += double{m[at(r, k)]} * inverse[at(k, c)];
        row += std::fabs(sum);
      }
      residual = std::max(residual, row);
    }
    EXPECT_LE(residual, kGrowth * kUnitRoundoff * normInf(m.data()) * normInf(inverse.data()));

    // In place, the inverse is the same to the bit.
    Matrix inPlace = m;
    matrix4::inverse(inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, inverse);
  }
}

// Column-major: the translation sits in elements 12 to 14, a product applies
// the right-hand matrix first, and a translation's inverse is exact.
TEST(SceneMatrix4Test, TranslationShowsTheColumnMajorLayout) {
  const Matrix move = translation(1, 2, 3);
  Matrix scale = identity();
  scale[at(0, 0)] = 2;
  scale[at(1, 1)] = 3;
  scale[at(2, 2)] = 4;

  Matrix moveAfterScale{}, scaleAfterMove{};
  matrix4::product(move.data(), scale.data(), moveAfterScale.data());
  matrix4::product(scale.data(), move.data(), scaleAfterMove.data());
  EXPECT_EQ((std::array{moveAfterScale[12], moveAfterScale[13], moveAfterScale[14]}), (std::array{1.f, 2.f, 3.f}));
  EXPECT_EQ((std::array{scaleAfterMove[12], scaleAfterMove[13], scaleAfterMove[14]}), (std::array{2.f, 6.f, 12.f}));
  EXPECT_EQ(moveAfterScale[at(0, 0)], 2.f);

  // A point as the last column of a matrix: (5, 6, 7, 1) moves to (6, 8, 10, 1).
  Matrix point{};
  point[at(0, 3)] = 5, point[at(1, 3)] = 6, point[at(2, 3)] = 7, point[at(3, 3)] = 1;
  Matrix moved{};
  matrix4::product(move.data(), point.data(), moved.data());
  EXPECT_EQ((std::array{moved[12], moved[13], moved[14], moved[15]}), (std::array{6.f, 8.f, 10.f, 1.f}));

  Matrix back{};
  matrix4::inverse(move.data(), back.data());
  EXPECT_EQ(back, translation(-1, -2, -3));
  Matrix unit{};
  matrix4::inverse(identity().data(), unit.data());
  EXPECT_EQ(unit, identity());
}

TEST(SceneMatrix4Test, TheIdentityOnEitherSideLeavesAMatrixAsItIs) {
  for (const Matrix& m : randomMatrices(3, 3)) {
    Matrix left{}, right{};
    matrix4::product(identity().data(), m.data(), left.data());
    matrix4::product(m.data(), identity().data(), right.data());
    EXPECT_EQ(left, m);
    EXPECT_EQ(right, m);
  }
}

// No singularity test: a zero first column (zero pivot) makes every element
// NaN, and a zero 3-by-3 determinant (two equal columns) non-finite ones.
TEST(SceneMatrix4Test, ASingularMatrixGivesNonFiniteElements) {
  Matrix zeroColumn = identity();
  zeroColumn[at(0, 0)] = 0;
  Matrix out{};
  matrix4::inverse(zeroColumn.data(), out.data());
  for (float v : out) EXPECT_FALSE(std::isfinite(v));

  Matrix equalColumns = identity();
  const float column[4] = {2, 1, 3, 0};
  for (int r = 0; r < 4; ++r) equalColumns[at(r, 1)] = equalColumns[at(r, 2)] = column[r];
  matrix4::inverse(equalColumns.data(), out.data());
  int nonFinite = 0;
  for (float v : out) nonFinite += std::isfinite(v) ? 0 : 1;
  EXPECT_GT(nonFinite, 0);
}
