// Gemm's allocations: a transposed copy or an output that cannot be made
// answers kEmptyTensor; with no copy to make, the scratch allocator is
// never asked.
#include <gtest/gtest.h>

#include <vector>

#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/recurrent/Gemm.h"
#include "nn/layers/testing/EmptyAllocator.h"

namespace vorn {
namespace {

Mat ones(int w, int h) {
  Mat m(w, h, 4u, nullptr);
  for (int i = 0; i < w * h; ++i) static_cast<float*>(m.data)[i] = 1.f;
  return m;
}

TEST(Gemm, CopiesAndOutputWithoutMemory) {
  test::EmptyAllocator empty;
  struct Row {
    int transpose_a, transpose_b;
    bool starve_scratch;
    int result;
  };
  const Row rows[] = {
      {0, 0, true, kEmptyTensor},   // B is copied transposed
      {1, 1, true, kEmptyTensor},   // A is copied transposed
      {0, 1, true, 0},              // no copy: scratch never asked
      {0, 1, false, kEmptyTensor},  // no output
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.transpose_a * 10 + r.transpose_b);
    Gemm gemm;
    ParamDict pd;
    pd.set_int(2, r.transpose_a);
    pd.set_int(3, r.transpose_b);
    ASSERT_EQ(gemm.load_param(pd), 0);
    RunOptions opt;
    (r.starve_scratch ? opt.scratch_allocator : opt.tensor_allocator) = &empty;
    // A 3 x 4 (or its transpose), B 4 x 2 (or its transpose).
    const Mat a = r.transpose_a ? ones(3, 4) : ones(4, 3);
    const Mat b = r.transpose_b ? ones(4, 2) : ones(2, 4);
    std::vector<Mat> tops(1);
    EXPECT_EQ(gemm.forward_multi({a, b}, tops, opt), r.result);
    if (r.result == 0) {
      ASSERT_EQ(tops[0].w, 2);
      ASSERT_EQ(tops[0].h, 3);
      EXPECT_EQ(static_cast<const float*>(tops[0].data)[5], 4.f);
    }
  }
}

}  // namespace
}  // namespace vorn
