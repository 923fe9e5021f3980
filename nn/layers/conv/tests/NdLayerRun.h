// Runs the cases of one layer of the transposed and volumetric tables
// (NdCases.h) at the generic level and the processor's, 1 and 3 threads:
// within bound B of numpy, exact on integer data, the same bits at both
// thread counts.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/conv/tests/NdCases.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn::test {

inline std::vector<float> nd_run_values(const NdCase& c, int threads, Mat& top) {
  RunOptions opt;
  opt.thread_count = threads;
  std::unique_ptr<Layer> layer = make_nd_layer(c, opt);
  if (!layer) return {};
  EXPECT_EQ(layer->forward(nd_input(c), top, opt), 0) << c.name;
  return top.is_empty() ? std::vector<float>() : nd_values(top);
}

inline void check_nd_table(const std::vector<NdCase>& cases, size_t expected_cases) {
  ASSERT_EQ(cases.size(), expected_cases);
  for (CpuLevel level : {CpuLevel::base, processor_cpu_level()}) {
    ScopedCpuLevel forced(level);
    for (const NdCase& c : cases) {
      SCOPED_TRACE(std::string(cpu_level_name(level)) + " " + c.name);
      Mat one, three;
      const std::vector<float> a = nd_run_values(c, 1, one);
      EXPECT_TRUE(nd_within_bound(c, one));
      const std::vector<float> b = nd_run_values(c, 3, three);
      ASSERT_EQ(a.size(), b.size());
      EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    }
  }
}

}  // namespace vorn::test
