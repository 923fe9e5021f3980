// What the replays' bounds cannot tell: which average divides by its count
// and which multiplies by the float32 reciprocal, on a value where the two
// differ in the last bit; and the tensors that cannot be had (the output,
// a bordered copy, Reduction's partial results), which give -100 without a
// write; and the blobs Reduction refuses, at every level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/EmptyAllocator.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {

// A value v with v * (1 / n) != v / n in float32.
float value_telling_apart(int n) {
  const float reciprocal = 1.f / static_cast<float>(n);
  for (float v = 1.f;; v = std::nextafter(v, 2.f))
    if (v * reciprocal != v / static_cast<float>(n)) return v;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

std::unique_ptr<Layer> make(int row, const std::vector<std::pair<int, int>>& params, CpuLevel level = CpuLevel::base) {
  test::ScopedCpuLevel forced(level);
  std::unique_ptr<Layer> layer(make_layer_by_index(row));
  ParamDict pd;
  for (const auto& [id, value] : params) pd.set_int(id, value);
  RunOptions opt;
  EXPECT_EQ(layer->load_param(pd), 0);
  EXPECT_EQ(layer->create_pipeline(opt), 0);
  return layer;
}

// One channel (or row) holding v at its first element and 0 elsewhere, so
// that every sum over it is exactly v.
Mat one_value(int w, int h, int c, float v) {
  Mat m(w, h, c, 4u, nullptr);
  for (int q = 0; q < c; ++q) {
    std::memset(m.channel_data(q), 0, m.channel_step * 4);
    reinterpret_cast<float*>(m.channel_data(q))[0] = v;
  }
  return m;
}

float first_value(const Mat& m) { return static_cast<const float*>(m.data)[0]; }

TEST(PoolAverages, EachKernelUsesItsNamedForm) {
  const float v9 = value_telling_apart(9);
  const float v3 = value_telling_apart(3);
  const float divided9 = v9 / 9.f;
  const float multiplied9 = v9 * (1.f / 9.f);
  ASSERT_FALSE(same_bits(divided9, multiplied9));
  RunOptions opt;
  struct Row {
    const char* what;
    int row;
    std::vector<std::pair<int, int>> params;
    Mat input;
    float want;
  };
  const Mat plane9 = one_value(3, 3, 1, v9);
  const Mat signal9 = [&] {
    Mat m(9, 1, 4u, nullptr);
    std::memset(m.data, 0, 36);
    static_cast<float*>(m.data)[0] = v9;
    return m;
  }();
  Mat volume9;
  volume9.create(3, 3, 1, 1, 4u, nullptr);
  std::memset(volume9.data, 0, volume9.channel_step * 4);
  static_cast<float*>(volume9.data)[0] = v9;
  const Mat plane3 = one_value(3, 3, 1, v3);
  const std::vector<Row> rows = {
      {"pooling global average", LayerType::Pooling, {{0, 1}, {4, 1}}, plane9, multiplied9},
      {"pooling excluding average", LayerType::Pooling, {{0, 1}, {1, 3}, {5, 1}}, plane9, divided9},
      {"pooling including average", LayerType::Pooling, {{0, 1}, {1, 3}, {5, 1}, {6, 1}}, plane9, multiplied9},
      // One 3 x 3 cell: (sum * (1 / 3)) / 3.
      {"pooling adaptive average", LayerType::Pooling, {{0, 1}, {7, 1}, {8, 1}}, plane3, (v3 * (1.f / 3.f)) / 3.f},
      {"pooling1d global average", LayerType::Pooling1D, {{0, 1}, {4, 1}}, signal9, multiplied9},
      {"pooling1d excluding average", LayerType::Pooling1D, {{0, 1}, {1, 9}, {5, 1}}, signal9, divided9},
      {"pooling1d including average", LayerType::Pooling1D, {{0, 1}, {1, 9}, {5, 1}, {6, 1}}, signal9, divided9},
      {"pooling1d adaptive average", LayerType::Pooling1D, {{0, 1}, {7, 1}, {8, 1}}, signal9, divided9},
      {"pooling3d global average", LayerType::Pooling3D, {{0, 1}, {4, 1}}, volume9, multiplied9},
      {"pooling3d excluding average", LayerType::Pooling3D, {{0, 1}, {1, 3}, {21, 1}, {5, 1}}, volume9, divided9},
      {"pooling3d including average",
       LayerType::Pooling3D,
       {{0, 1}, {1, 3}, {21, 1}, {5, 1}, {6, 1}},
       volume9,
       multiplied9},
  };
  for (const Row& r : rows) {
    Mat out;
    ASSERT_EQ(make(r.row, r.params)->forward(r.input, out, opt), 0) << r.what;
    EXPECT_TRUE(same_bits(first_value(out), r.want)) << r.what << ": " << first_value(out) << " want " << r.want;
  }
}

// The packed excluding average multiplies where the generic one divides.
TEST(PoolAverages, PackedExcludingAverageMultipliesByTheReciprocal) {
  const float v9 = value_telling_apart(9);
  RunOptions opt;
  const CpuLevel here = processor_cpu_level();
  for (CpuLevel level : {CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    if (static_cast<int>(level) > static_cast<int>(here)) continue;
    Mat packed, out, unpacked;
    repack_tensor(one_value(3, 3, 4, v9), packed, 4, opt);
    ASSERT_EQ(make(LayerType::Pooling, {{0, 1}, {1, 3}, {5, 1}}, level)->forward(packed, out, opt), 0);
    repack_tensor(out, unpacked, 1, opt);
    for (int q = 0; q < 4; ++q)
      EXPECT_TRUE(same_bits(reinterpret_cast<const float*>(unpacked.channel_data(q))[0], v9 * (1.f / 9.f)))
          << test::cpu_level_name(level) << " lane " << q;
  }
}

TEST(PoolAllocations, UnavailableTensorsGiveEmptyTensorResult) {
  test::EmptyAllocator none;
  RunOptions no_output;
  no_output.tensor_allocator = &none;
  RunOptions no_scratch;
  no_scratch.scratch_allocator = &none;
  Mat volume;
  volume.create(4, 4, 2, 3, 4u, nullptr);
  struct Row {
    const char* what;
    int row;
    std::vector<std::pair<int, int>> params;
    Mat input;
    const RunOptions* opt;
  };
  const std::vector<Row> rows = {
      {"pooling output", LayerType::Pooling, {{1, 2}, {2, 2}}, one_value(4, 4, 3, 1.f), &no_output},
      {"pooling bordered copy", LayerType::Pooling, {{1, 2}, {3, 1}, {5, 1}}, one_value(4, 4, 3, 1.f), &no_scratch},
      {"pooling global output", LayerType::Pooling, {{4, 1}}, one_value(4, 4, 3, 1.f), &no_output},
      {"pooling adaptive output", LayerType::Pooling, {{7, 1}, {8, 2}}, one_value(4, 4, 3, 1.f), &no_output},
      {"pooling adaptive to nothing", LayerType::Pooling, {{7, 1}}, one_value(4, 4, 3, 1.f), &no_scratch},
      {"pooling1d output", LayerType::Pooling1D, {{1, 2}}, one_value(4, 4, 1, 1.f).reshape(16, 1, nullptr), &no_output},
      {"pooling3d output", LayerType::Pooling3D, {{1, 2}}, volume, &no_output},
      {"pooling3d bordered copy", LayerType::Pooling3D, {{1, 2}, {3, 1}, {5, 1}}, volume, &no_scratch},
      {"reduction output", LayerType::Reduction, {}, one_value(4, 4, 3, 1.f), &no_output},
      {"reduction partial results", LayerType::Reduction, {}, one_value(4, 4, 3, 1.f), &no_scratch},
  };
  for (const Row& r : rows) {
    Mat out;
    EXPECT_EQ(make(r.row, r.params)->forward(r.input, out, *r.opt), kEmptyTensor) << r.what;
  }
  for (CpuLevel level : {CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    if (static_cast<int>(level) > static_cast<int>(processor_cpu_level())) continue;
    Mat packed, out;
    repack_tensor(one_value(5, 5, 4, 1.f), packed, 4, RunOptions());
    EXPECT_EQ(make(LayerType::Pooling, {{1, 2}, {2, 2}}, level)->forward(packed, out, no_output), kEmptyTensor)
        << test::cpu_level_name(level);
    EXPECT_EQ(make(LayerType::Pooling, {{1, 3}, {2, 2}, {3, 1}, {5, 1}}, level)->forward(packed, out, no_scratch),
              kEmptyTensor)
        << test::cpu_level_name(level);
  }
}

// Reduction folds float32 alone: every other element size, unpacked or
// packed, is refused before the output or a scratch tensor is made in the
// input's element size (which the float loops would write past). The same
// class serves every level; each shape takes its own scratch path (none for
// one dimension, per row for two, per channel for three).
TEST(ReductionInputs, EveryBlobButUnpackedFloat32IsRefusedAtEveryLevel) {
  struct Blob {
    size_t elem_bytes;
    int pack_count;
  };
  const Blob blobs[] = {{1, 1}, {2, 1}, {8, 1}, {4, 4}, {8, 8}, {16, 4}, {32, 8}};
  struct Shape {
    int ndims;
    int w, h, c;
  };
  const Shape shapes[] = {{1, 7, 1, 1}, {2, 7, 3, 1}, {3, 7, 3, 5}};
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    if (static_cast<int>(level) > static_cast<int>(processor_cpu_level())) continue;
    const std::unique_ptr<Layer> layer = make(LayerType::Reduction, {}, level);
    for (const Blob& b : blobs) {
      for (const Shape& sh : shapes) {
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ", " + std::to_string(b.elem_bytes) +
                     "-byte elements packed by " + std::to_string(b.pack_count) + ", " + std::to_string(sh.ndims) +
                     " dimensions");
        Mat in;
        if (sh.ndims == 1)
          in.create(sh.w, b.elem_bytes, b.pack_count, nullptr);
        else if (sh.ndims == 2)
          in.create(sh.w, sh.h, b.elem_bytes, b.pack_count, nullptr);
        else
          in.create(sh.w, sh.h, sh.c, b.elem_bytes, b.pack_count, nullptr);
        std::memset(in.data, 0, static_cast<size_t>(in.c) * in.channel_step * in.elem_bytes);
        test::DiagnosticCapture messages;
        Mat out;
        EXPECT_EQ(layer->forward(in, out, RunOptions()), kFailed);
        EXPECT_TRUE(out.is_empty());
        EXPECT_EQ(messages.take_text(), "Reduction takes unpacked float32 values, not " + std::to_string(b.elem_bytes) +
                                            "-byte elements packed by " + std::to_string(b.pack_count) + "\n");
      }
    }
    // The one blob it folds, for contrast: 3 x 5 ones sum to 15.
    Mat ones(3, 5, 4u, nullptr);
    for (int i = 0; i < 15; ++i) static_cast<float*>(ones.data)[i] = 1.f;
    Mat out;
    ASSERT_EQ(layer->forward(ones, out, RunOptions()), 0);
    EXPECT_EQ(first_value(out), 15.f);
  }
}

}  // namespace
}  // namespace vorn
