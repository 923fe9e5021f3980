// The CPU matrix multiply against a numpy float32 replay of its loop order,
// over every transpose form, the special alpha and beta values and K 0.
#include "nn/framework/cpu/BlasGemmCpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace drav {
namespace {

template <class T>
void putValue(std::ofstream& out, T v) {
  out.write(reinterpret_cast<const char*>(&v), sizeof(T));
}

void putFloats(std::ofstream& out, const std::vector<float>& v) {
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
}

TEST(BlasGemmTest, MatchesAFloat32ReplayOfItsLoopOrder) {
  vantel::testing::TempDir dir;
  std::ofstream out(dir.file("cases.bin"), std::ios::binary);
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  int cases = 0;
  for (int ta = 0; ta < 2; ++ta) {
    for (int tb = 0; tb < 2; ++tb) {
      for (const float beta : {0.0f, 1.0f, 0.5f}) {
        for (const float alpha : {0.0f, 2.0f, 1.0f}) {
          for (const int32_t k : {5, 0}) {
            const int32_t m = 3;
            const int32_t n = 4;
            // Leading dimensions wider than the rows: padding must stay unread.
            const int32_t lda = (ta != 0 ? m : k) + 2;
            const int32_t ldb = (tb != 0 ? k : n) + 1;
            const int32_t ldc = n + 3;
            std::vector<float> a(static_cast<size_t>((ta != 0 ? k : m) * lda + 1));
            std::vector<float> b(static_cast<size_t>((tb != 0 ? n : k) * ldb + 1));
            std::vector<float> c(static_cast<size_t>(m * ldc));
            for (float& v : a) v = value(rng);
            for (float& v : b) v = value(rng);
            for (float& v : c) v = value(rng);
            c[1] = nan;  // cleared by beta 0, kept by beta 1
            if (k > 0) {
              // A zero multiplier with an infinity in its B row: skipped
              // without transB, 0 * inf = NaN with it.
              (ta != 0 ? a[static_cast<size_t>(1 * lda + 0)] : a[1]) = 0.0f;
              (tb != 0 ? b[static_cast<size_t>(2 * ldb + 1)] : b[static_cast<size_t>(1 * ldb + 2)]) = inf;
            }
            std::vector<float> result = c;
            EXPECT_TRUE(
                BlasGemmCpu(ta != 0, tb != 0, m, n, k, alpha, a.data(), lda, b.data(), ldb, beta, result.data(), ldc));
            putValue<uint8_t>(out, static_cast<uint8_t>(ta));
            putValue<uint8_t>(out, static_cast<uint8_t>(tb));
            for (const int32_t v : {m, n, k, lda, ldb, ldc}) putValue(out, v);
            putValue(out, alpha);
            putValue(out, beta);
            for (const size_t count : {a.size(), b.size(), c.size()}) putValue(out, static_cast<uint32_t>(count));
            putFloats(out, a);
            putFloats(out, b);
            putFloats(out, c);
            putFloats(out, result);
            ++cases;
          }
        }
      }
    }
  }
  out.close();
  ASSERT_EQ(cases, 72);
  const auto check = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_CPU_TEST_SCRIPTS) + "/gemm_reference.py", dir.file("cases.bin")});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST(BlasGemmTest, SpecialScalars) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> a = {1, 2, 3, 4};
  std::vector<float> b = {1, 0, 0, 1};
  std::vector<float> c = {nan, 1, 1, 1};
  // beta 0 clears the NaN before the product goes in.
  BlasGemmCpu(false, false, 2, 2, 2, 1.0f, a.data(), 2, b.data(), 2, 0.0f, c.data(), 2);
  EXPECT_EQ(c, (std::vector<float>{1, 2, 3, 4}));
  // alpha 0 leaves C as beta made it, whatever A and B hold.
  const std::vector<float> wild = {nan, inf, -inf, nan};
  BlasGemmCpu(true, true, 2, 2, 2, 0.0f, wild.data(), 2, wild.data(), 2, 0.5f, c.data(), 2);
  EXPECT_EQ(c, (std::vector<float>{0.5f, 1, 1.5f, 2}));
  // K 0 with transB: C = 0 * alpha + C.
  BlasGemmCpu(false, true, 2, 2, 0, 3.0f, a.data(), 2, b.data(), 2, 1.0f, c.data(), 2);
  EXPECT_EQ(c, (std::vector<float>{0.5f, 1, 1.5f, 2}));
}

}  // namespace
}  // namespace drav
