// InnerProduct with float16 weights against numpy: the AVX2 form keeps each
// weight rounded toward zero to float16 and runs its octet, quad and tail
// kernels (a last block of fewer than 8 inputs completed with zeros) on a
// flattened input; numpy sums the same rounded weights in float64. The AVX
// form ignores the float16 switch and matches the float32 weights. Output
// counts give every mix of the three kernels, input counts 13 (a padded
// block of 5) and 64 (none).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/dense/InnerProductX86.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/NumpyReference.h"

namespace vorn {
namespace {

// argv[1]: the folder holding w.bin, x.bin, b.bin (float32) and shape.txt
// (outputs, inputs, activation kind). Writes the float64 reference and its
// bound for the float16 weights (ref16, bound16) and the float32 ones (ref32,
// bound32): the bound of a float32 sum of n + 1 terms in any order, fused or
// not, through a ReLU or nothing.
constexpr char kFloat16Reference[] = R"py(
import sys
import numpy as np
d = sys.argv[1]
outputs, n, kind = [int(v) for v in open(d + '/shape.txt').read().split()]
w = np.fromfile(d + '/w.bin', np.float32).reshape(outputs, n)
x = np.fromfile(d + '/x.bin', np.float32).astype(np.float64)
b = np.fromfile(d + '/b.bin', np.float32).astype(np.float64)
h = w.astype(np.float16)
up = np.abs(h.astype(np.float32)) > np.abs(w)
h[up] = np.nextafter(h[up], np.float16(0))
u = 2.0 ** -24
gamma = (n + 1) * u / (1 - (n + 1) * u)
for name, weights in (('16', h.astype(np.float64)), ('32', w.astype(np.float64))):
    ref = weights @ x + b
    bound = gamma * (np.abs(weights) @ np.abs(x) + np.abs(b))
    if kind == 1:
        ref = np.maximum(ref, 0)
    ref.tofile(d + '/ref' + name + '.bin')
    bound.tofile(d + '/bound' + name + '.bin')
)py";

struct Float16Case {
  int outputs;
  int n;
  bool packing;
  int kind;
  const char* avx2_ran;  // DenseRecord::describe() on AVX2
  const char* avx_ran;   // on AVX, the float32 kernels
};

const Float16Case kFloat16Cases[] = {
    {16, 13, true, 0, "flat_fp16 oct", "flat_packed"},
    {24, 64, false, 1, "flat_fp16 oct", "flat_units oct"},
    {14, 13, true, 1, "flat_fp16 oct quad tail", "flat_units oct quad tail"},
    {10, 64, true, 0, "flat_fp16 oct tail", "flat_units oct tail"},
    {12, 13, false, 0, "flat_fp16 oct quad", "flat_units oct quad"},
    {7, 13, true, 1, "flat_fp16 quad tail", "flat_units quad tail"},
    {1, 13, true, 0, "flat_fp16 tail", "flat_units tail"},
};

void write_float16_case_floats(const std::string& path, const std::vector<float>& values) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

std::vector<double> read_doubles(const test::NumpyReference& numpy, const std::string& name) {
  const std::vector<unsigned char> bytes = numpy.read(name);
  std::vector<double> values(bytes.size() / 8);
  std::memcpy(values.data(), bytes.data(), values.size() * 8);
  return values;
}

std::unique_ptr<Layer> make_float16_case_layer(const Float16Case& c, const std::vector<float>& w,
                                               const std::vector<float>& b, const RunOptions& opt) {
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::InnerProduct));
  ParamDict pd;
  pd.set_int(0, c.outputs);
  pd.set_int(1, 1);
  pd.set_int(2, c.outputs * c.n);
  pd.set_int(9, c.kind);
  EXPECT_EQ(layer->load_param(pd), 0);
  Mat arrays[2] = {Mat(static_cast<int>(w.size()), 4u, nullptr), Mat(static_cast<int>(b.size()), 4u, nullptr)};
  std::memcpy(arrays[0].data, w.data(), w.size() * 4);
  std::memcpy(arrays[1].data, b.data(), b.size() * 4);
  EXPECT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
  EXPECT_EQ(layer->create_pipeline(opt), 0);
  return layer;
}

TEST(InnerProductFloat16, RoundedTowardZeroWeightsAgainstNumpy) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.f;  // [0, 1)
  };
  for (const Float16Case& c : kFloat16Cases) {
    SCOPED_TRACE(std::to_string(c.outputs) + " outputs, " + std::to_string(c.n) + " inputs" +
                 (c.packing ? "" : ", packing off"));
    // Weights away from float16's subnormals, most of them not float16 values.
    std::vector<float> w(static_cast<size_t>(c.outputs) * c.n), x(c.n), b(c.outputs);
    for (float& v : w) v = (next() < 0.5f ? -1.f : 1.f) * (0.05f + next());
    for (float& v : x) v = 2.f * next() - 1.f;
    for (float& v : b) v = next() - 0.5f;
    test::NumpyReference numpy;
    write_float16_case_floats(numpy.path("w.bin"), w);
    write_float16_case_floats(numpy.path("x.bin"), x);
    write_float16_case_floats(numpy.path("b.bin"), b);
    {
      std::ofstream shape(numpy.path("shape.txt"));
      shape << c.outputs << ' ' << c.n << ' ' << c.kind << '\n';
    }
    ASSERT_TRUE(numpy.run(kFloat16Reference));
    const std::vector<double> ref16 = read_doubles(numpy, "ref16.bin"), bound16 = read_doubles(numpy, "bound16.bin");
    const std::vector<double> ref32 = read_doubles(numpy, "ref32.bin"), bound32 = read_doubles(numpy, "bound32.bin");
    ASSERT_EQ(ref16.size(), static_cast<size_t>(c.outputs));

    RunOptions opt;
    opt.enable_packed_layout = c.packing;
    opt.enable_fp16_weights = true;
    opt.thread_count = 2;
    Mat input(c.n, 4u, nullptr);
    std::memcpy(input.data, x.data(), x.size() * 4);

    for (CpuLevel level : {CpuLevel::avx2, CpuLevel::avx}) {
      test::ScopedCpuLevel forced(level);
      if (!forced.accepted()) continue;
      const bool half = level == CpuLevel::avx2;
      SCOPED_TRACE(test::cpu_level_name(level));
      std::unique_ptr<Layer> layer = make_float16_case_layer(c, w, b, opt);
      Mat top;
      ASSERT_EQ(layer->forward(input, top, opt), 0);
      const auto* part = dynamic_cast<const InnerProductX86Part*>(layer.get());
      ASSERT_NE(part, nullptr);
      EXPECT_EQ(part->last_record_ForTesting().describe(), half ? c.avx2_ran : c.avx_ran);
      EXPECT_EQ(part->half_weights.is_empty(), !half);
      // The float16 result is never packed; the float32 one by Q.
      if (half) {
        EXPECT_EQ(top.pack_count, 1);
      }
      Mat plain = top;
      if (top.pack_count != 1) repack_tensor(top, plain, 1, opt);
      ASSERT_EQ(plain.w, c.outputs);
      const float* y = static_cast<const float*>(plain.data);
      const std::vector<double>& ref = half ? ref16 : ref32;
      const std::vector<double>& bound = half ? bound16 : bound32;
      bool off_float32 = false;
      for (int k = 0; k < c.outputs; ++k) {
        EXPECT_LE(std::fabs(y[k] - ref[k]), bound[k]) << "output " << k << ": " << y[k] << " vs " << ref[k];
        if (std::fabs(y[k] - ref32[k]) > bound32[k]) off_float32 = true;
      }
      // The rounding of the weights shows: some output leaves the float32 bound.
      if (half) {
        EXPECT_TRUE(off_float32);
      }
    }
  }
}

}  // namespace
}  // namespace vorn
