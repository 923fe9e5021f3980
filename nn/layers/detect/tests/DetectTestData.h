// What the detection layers' tests share: the numpy scripts of this folder
// run into a private folder, raw arrays read back, tensors and views over
// them, and the CPU levels this processor runs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/testing/NumpyReference.h"

namespace vorn::test {

// Runs `script` of this folder with the reference's folder as argv[1].
inline bool run_detect_script(NumpyReference& numpy, const std::string& script,
                              const std::vector<std::string>& args = {}) {
  const std::string path = std::string(VORN_DETECT_TEST_SCRIPTS) + "/" + script;
  return numpy.run("import runpy; runpy.run_path('" + path + "', run_name='__main__')", args);
}

template <class T>
std::vector<T> read_values(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<T> values;
  T v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) values.push_back(v);
  return values;
}

// A view as the barcode engine makes one: over memory it keeps, no counter,
// no allocator, unpacked.
inline Mat view_1d(std::vector<float>& values) {
  return Mat(static_cast<int>(values.size()), values.data(), 4u, nullptr);
}

inline Mat view_2d(std::vector<float>& values, int w, int h) {
  Mat m;
  m.data = values.data();
  m.elem_bytes = 4;
  m.pack_count = 1;
  m.ndims = 2;
  m.w = w;
  m.h = h;
  m.d = 1;
  m.c = 1;
  m.channel_step = static_cast<size_t>(w) * h;
  return m;
}

// A three-dimensional tensor (c, h, w) filled from `values` in that order.
inline Mat map_3d(const std::vector<float>& values, int w, int h, int c) {
  Mat m(w, h, c, 4u, nullptr);
  for (int q = 0; q < c; ++q)
    std::memcpy(m.channel_data(q), values.data() + static_cast<size_t>(q) * w * h, static_cast<size_t>(w) * h * 4);
  return m;
}

// Values of a tensor in plain order, channel padding left out.
inline std::vector<float> values_of(const Mat& m) {
  std::vector<float> out;
  if (m.is_empty()) return out;
  const size_t plane = static_cast<size_t>(m.w) * m.h * (m.ndims == 4 ? m.d : 1);
  for (int q = 0; q < m.c; ++q) {
    const float* p = reinterpret_cast<const float*>(m.channel_data(q));
    out.insert(out.end(), p, p + plane);
  }
  return out;
}

inline bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 4) == 0);
}

inline std::vector<CpuLevel> detect_levels_here() {
  std::vector<CpuLevel> levels;
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2})
    if (static_cast<int>(level) <= static_cast<int>(processor_cpu_level())) levels.push_back(level);
  return levels;
}

}  // namespace vorn::test
