// The activation layers as the convolution layers use them (made by registry
// row, parameters from a ParamDict, run in place on float32 output packed by
// 1, 4 or 8, ReLU also on int8), at every CPU level this processor has;
// which class each row makes; what they refuse (other scalars, int8 with a
// slope, a falling hard ramp); that a four-dimensional blob changes in every
// depth plane; and the documented results that depend on an element's path.
// Expected float results come from numpy's replay (activation_replay.py).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/LayerClassName.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace vorn {
namespace {

// Base and SSE2 are taken as present; the others depend on the processor. An AVX2 machine gives
// all four levels, an AVX one the first three.
std::vector<CpuLevel> levels_here() {
  std::vector<CpuLevel> levels = {CpuLevel::base, CpuLevel::sse2};
  const CpuLevel top = processor_cpu_level();
  if (top == CpuLevel::avx || top == CpuLevel::avx2) levels.push_back(CpuLevel::avx);
  if (top == CpuLevel::avx2) levels.push_back(CpuLevel::avx2);
  return levels;
}

// The packs a caller may hand the layers at a level: 8 only where the level
// has 8-lane forms.
std::vector<int> packs_at(CpuLevel level) {
  if (level == CpuLevel::avx || level == CpuLevel::avx2) return {1, 4, 8};
  return {1, 4};
}

using Params = std::vector<std::pair<int, float>>;

// A layer made by row at the forced level, its parameters loaded and its
// pipeline prepared, as a convolution makes its fused activation.
std::unique_ptr<Layer> make_activation(int row, const Params& params, int* load_result = nullptr) {
  // The registry picks the class at this point, so the caller must force the level before calling.
  std::unique_ptr<Layer> layer(make_layer_by_index(row));
  EXPECT_NE(layer, nullptr) << "row " << row;
  if (layer == nullptr) return layer;
  ParamDict pd;
  for (const auto& [id, value] : params) pd.set_float(id, value);
  const int loaded = layer->load_param(pd);
  // With load_result the caller judges the result itself, as the tests of refused parameters do;
  // without it a failed load fails the test. The pipeline step below must succeed in both cases.
  if (load_result != nullptr)
    *load_result = loaded;
  else
    EXPECT_EQ(loaded, 0);
  RunOptions opt;
  EXPECT_EQ(layer->create_pipeline(opt), 0);
  return layer;
}

// An unpacked float32 tensor of logical extents (w), (h, w) or (c, h, w),
// filled from `values` in that order.
Mat logical_tensor(const std::vector<int>& shape, const std::vector<float>& values) {
  Mat m;
  if (shape.size() == 1) m.create(shape[0], 4u, nullptr);
  if (shape.size() == 2) m.create(shape[1], shape[0], 4u, nullptr);
  if (shape.size() == 3) m.create(shape[2], shape[1], shape[0], 4u, nullptr);
  const size_t per = static_cast<size_t>(m.w) * m.h;
  // Channels are copied one by one because the step between them can be larger than their values.
  // Shape (16, 2, 3) has 6 floats per channel, so channel 5 starts at value 30.
  for (int q = 0; q < m.c; ++q) std::memcpy(m.channel_data(q), values.data() + q * per, per * 4);
  return m;
}

// The reverse of logical_tensor, leaving out channel padding. The tensor must be unpacked float32,
// since each element is counted as 4 bytes; d is included, so depth planes follow one another.
std::vector<float> logical_values(const Mat& m) {
  const size_t per = static_cast<size_t>(m.w) * m.h * m.d;
  std::vector<float> values(per * m.c);
  for (int q = 0; q < m.c; ++q) std::memcpy(values.data() + q * per, m.channel_data(q), per * 4);
  return values;
}

// Works in both directions: pack 1 brings a packed tensor back to the unpacked layout. The input
// is left as it is and the result is a separate tensor.
Mat packed(const Mat& m, int pack) {
  RunOptions opt;
  Mat out;
  repack_tensor(m, out, pack, opt);
  EXPECT_FALSE(out.is_empty());
  EXPECT_EQ(out.pack_count, pack);
  return out;
}

// Random values with zeros, infinities, NaN, subnormals and the vector
// math's clamps and saturation points in every third place.
std::vector<float> mixed_values(size_t n, unsigned seed) {
  const float edges[] = {0.f,          -0.f,    INFINITY, -INFINITY,   std::bit_cast<float>(0x7FC00000),
                         1e-45f,       -1e-45f, 3e-39f,   88.3762589f, -88.3762589f,
                         -87.6831284f, 17.f,    8.5f,     -9.1f,       20.f,
                         -20.f,        1.6f,    709.8f,   -2.5f,       2.5f,
                         -3.f,         3.f,     1.f,      -1.f};
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.f, 6.f);
  std::vector<float> values(n);
  // The seed shifts the start in the edge list: with seed 0, places 0, 3 and 6 hold 0, -0 and
  // infinity. A tensor of 24 values has room for only 8 of the 24 edges, so different seeds are
  // needed to reach the others.
  for (size_t i = 0; i < n; ++i) values[i] = i % 3 == 0 ? edges[(i / 3 + seed) % std::size(edges)] : normal(rng);
  return values;
}

// One layer to run: its registry row, the name written for the checking script, and the parameters
// by id. An empty list leaves the layer's defaults in place.
struct FusedCase {
  int row;
  const char* kind;
  Params params;
};

// The five layers a convolution fuses, with the parameters it hands them.
const FusedCase kFusedCases[] = {
    {LayerType::ReLU, "ReLU", {}},
    {LayerType::ReLU, "ReLU", {{0, 0.1f}}},
    {LayerType::Clip, "Clip", {{0, -1.5f}, {1, 2.f}}},
    {LayerType::Clip, "Clip", {{0, 2.f}, {1, -1.f}}},
    {LayerType::Sigmoid, "Sigmoid", {}},
    {LayerType::Mish, "Mish", {}},
    {LayerType::HardSwish, "HardSwish", {}},
    {LayerType::HardSwish, "HardSwish", {{0, std::bit_cast<float>(0x3E2AAAAB)}, {1, 0.5f}}},
};

// Runs each level, case, shape and pack, and writes the input, the output and one describing line
// to a directory. Nothing is compared value by value in C++; the Python script at the end reads
// the directory and decides.
TEST(ActivationLayers, FusedLayersInPlaceOnEveryPackEqualTheReplay) {
  vantel::testing::TempDir dir("vorn-activations-");
  std::ofstream cases(dir.file("cases.txt"));
  // Extents are channels first, and the packed axis, 16 or 24, divides by both 4 and 8. A row of
  // 13 splits into 8 + 4 + 1 on the AVX levels, so one unpacked channel can meet both group sizes
  // and the element formula.
  const std::vector<std::vector<int>> shapes = {{16, 1, 13}, {24}, {16, 2, 3}};
  int run = 0;
  for (CpuLevel level : levels_here()) {
    test::ScopedCpuLevel forced(level);
    ASSERT_TRUE(forced.accepted());
    for (const FusedCase& c : kFusedCases) {
      for (const std::vector<int>& shape : shapes) {
        size_t n = 1;
        for (int e : shape) n *= static_cast<size_t>(e);
        // Drawn before the loop over packs, so each pack of a shape gets the same input, while the
        // next shape gets a new seed.
        const std::vector<float> in = mixed_values(n, static_cast<unsigned>(run));
        for (int pack : packs_at(level)) {
          SCOPED_TRACE(std::string(c.kind) + " at " + test::cpu_level_name(level) + " packed by " +
                       std::to_string(pack));
          std::unique_ptr<Layer> layer = make_activation(c.row, c.params);
          ASSERT_NE(layer, nullptr);
          // At the base level the registry makes the plain class, which does not announce packed
          // support; the CPU forms set the flag in their constructors.
          EXPECT_EQ(layer->accepts_packed, level != CpuLevel::base);
          Mat blob = logical_tensor(shape, in);
          if (pack != 1) blob = packed(blob, pack);
          RunOptions opt;
          // Three threads do not divide 16 channels evenly, and the same shape packed by 8 has
          // only 2 channels, fewer than the threads.
          opt.thread_count = 3;
          ASSERT_EQ(layer->forward_in_place(blob, opt), 0);
          // The output is unpacked first, so the files hold logical order whatever the pack and
          // can be compared with the input value by value.
          const std::vector<float> out = logical_values(pack != 1 ? packed(blob, 1) : blob);

          const std::string name = "run" + std::to_string(run++);
          std::ofstream(dir.file(name + ".in.f32"), std::ios::binary)
              .write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(n * 4));
          std::ofstream(dir.file(name + ".out.f32"), std::ios::binary)
              .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(n * 4));
          // A line holds the run name, kind, level, pack, shape and parameters. The script depends
          // on this order.
          cases << name << ' ' << c.kind << ' ' << test::cpu_level_name(level) << ' ' << pack << ' ';
          for (size_t k = 0; k < shape.size(); ++k) cases << (k ? "," : "") << shape[k];
          // Parameters are written as bits, so 0.1 becomes 0=0x3dcccccd and reaches the script
          // without decimal rounding. The stream goes back to decimal for the numbers that follow.
          for (const auto& [id, value] : c.params)
            cases << ' ' << id << "=0x" << std::hex << std::bit_cast<uint32_t>(value) << std::dec;
          cases << '\n';
        }
      }
    }
  }
  // Closing flushes the list; the script would otherwise find it incomplete.
  cases.close();
  const vantel::testing::ProcessResult check = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(VORN_ACTIVATION_TEST_SCRIPTS) + "/check_activations.py", dir.path(),
       VORN_REPLAY_DIR});
  EXPECT_EQ(check.status, 0) << check.describe();
}

// An int8 tensor holding every byte value, unpacked or packed by 8.
Mat all_bytes(int pack) {
  Mat m;
  // 128 bytes in each of two channels: 128 elements of 1 byte, or 16 elements of 8 bytes when
  // packed by 8.
  m.create(128 / pack, 1, 2, static_cast<size_t>(pack), pack, nullptr);
  // Channel 0 holds 0 to 127 and channel 1 holds 128 to 255, which read as signed bytes are -128
  // to -1.
  for (int q = 0; q < 2; ++q)
    for (int i = 0; i < 128; ++i) m.channel_data(q)[i] = static_cast<unsigned char>(q * 128 + i);
  return m;
}

// Channel 0 must come back unchanged and channel 1 must be all zeros. Pack 8 is tried at SSE2 and
// base too, because the int8 loop runs before any choice of lanes.
TEST(ActivationLayers, ReluRectifiesInt8AtEveryLevel) {
  for (CpuLevel level : levels_here()) {
    test::ScopedCpuLevel forced(level);
    for (int pack : {1, 8}) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " packed by " + std::to_string(pack));
      std::unique_ptr<Layer> relu = make_activation(LayerType::ReLU, {});
      Mat blob = all_bytes(pack);
      RunOptions opt;
      opt.thread_count = 2;
      ASSERT_EQ(relu->forward_in_place(blob, opt), 0);
      for (int q = 0; q < 2; ++q) {
        for (int i = 0; i < 128; ++i) {
          // Rebuilds the byte that all_bytes stored here, since the blob itself has been
          // overwritten.
          const signed char before = static_cast<signed char>(q * 128 + i);
          const signed char after = static_cast<signed char>(blob.channel_data(q)[i]);
          EXPECT_EQ(after, before < 0 ? 0 : before) << "byte " << int(before);
        }
      }
    }
  }
}

// Compares whole channel steps, padding included. Only the first tensor's extents are read, so
// both must have the same layout, as a tensor and its clone do.
bool same_bytes(const Mat& a, const Mat& b) {
  const size_t bytes = a.channel_step * a.elem_bytes * static_cast<size_t>(a.c);
  return std::memcmp(a.data, b.data, bytes) == 0;
}

TEST(ActivationLayers, ReluWithASlopeRefusesInt8) {
  for (CpuLevel level : levels_here()) {
    test::ScopedCpuLevel forced(level);
    for (int pack : {1, 8}) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " packed by " + std::to_string(pack));
      std::unique_ptr<Layer> relu = make_activation(LayerType::ReLU, {{0, 0.1f}});
      Mat blob = all_bytes(pack);
      // A deep copy is needed: the layer works in place, and a shared buffer would compare equal
      // even after a change.
      const Mat before = blob.clone(nullptr);
      test::DiagnosticCapture capture;
      EXPECT_EQ(relu->forward_in_place(blob, RunOptions()), -1);
      EXPECT_EQ(capture.take_text(), "ReLU slope 0.1 cannot apply to int8 values\n");
      EXPECT_TRUE(same_bytes(blob, before));
    }
  }
}

// With forms set, the registry has separate classes for the CPU levels; without it, one class
// serves them all and packed input is not accepted.
struct Row {
  int row;
  const char* kind;
  bool forms;
};

const Row kActivationRows[] = {
    {LayerType::AbsVal, "AbsVal", false},     {LayerType::BNLL, "BNLL", false},
    {LayerType::ELU, "ELU", false},           {LayerType::Exp, "Exp", false},
    {LayerType::Log, "Log", false},           {LayerType::Power, "Power", false},
    {LayerType::ReLU, "ReLU", true},          {LayerType::Sigmoid, "Sigmoid", true},
    {LayerType::TanH, "TanH", true},          {LayerType::Threshold, "Threshold", false},
    {LayerType::Clip, "Clip", true},          {LayerType::HardSigmoid, "HardSigmoid", true},
    {LayerType::SELU, "SELU", false},         {LayerType::HardSwish, "HardSwish", true},
    {LayerType::Mish, "Mish", true},          {LayerType::Swish, "Swish", true},
    {LayerType::Softplus, "Softplus", false}, {LayerType::GELU, "GELU", false},
};

TEST(ActivationLayers, EachRowMakesItsClassAtEveryLevel) {
  for (CpuLevel level : levels_here()) {
    test::ScopedCpuLevel forced(level);
    for (const Row& r : kActivationRows) {
      std::unique_ptr<Layer> layer(make_layer_by_index(r.row));
      ASSERT_NE(layer, nullptr) << r.kind;
      std::string want = std::string("vorn::") + r.kind;
      // ReLU, which has forms, is named ReLU at base, ReLU_final at SSE2, ReLU_final_avx and
      // ReLU_final_avx2. Log, which has none, is Log_final at every level.
      if (!r.forms || level != CpuLevel::base) want += "_final";
      if (r.forms && level == CpuLevel::avx) want += "_avx";
      if (r.forms && level == CpuLevel::avx2) want += "_avx2";
      EXPECT_EQ(test::layer_class_name(*layer), want);
      EXPECT_TRUE(layer->single_io);
      EXPECT_TRUE(layer->can_run_in_place);
      EXPECT_EQ(layer->accepts_packed, r.forms && level != CpuLevel::base) << want;
    }
  }
}

// A refusal must do three things: return -1, print one message with the layer's kind and the
// scalar width, and leave every byte of the blob as it was.
TEST(ActivationLayers, ScalarsOtherThanFloat32AreRefused) {
  for (CpuLevel level : levels_here()) {
    test::ScopedCpuLevel forced(level);
    for (const Row& r : kActivationRows) {
      for (size_t scalar_bytes : {size_t{2}, size_t{1}}) {
        if (r.row == LayerType::ReLU && scalar_bytes == 1) continue;  // rectified (above)
        SCOPED_TRACE(std::string(r.kind) + " at " + test::cpu_level_name(level));
        std::unique_ptr<Layer> layer = make_activation(r.row, {});
        Mat blob;
        blob.create(7, 3, 2, scalar_bytes, nullptr);
        // The fill reaches the channel padding as well, because same_bytes compares it. The factor
        // 2 is the channel count given to create.
        std::memset(blob.data, 0xB5, blob.channel_step * blob.elem_bytes * 2);
        const Mat before = blob.clone(nullptr);
        test::DiagnosticCapture capture;
        EXPECT_EQ(layer->forward_in_place(blob, RunOptions()), -1);
        EXPECT_EQ(capture.take_text(), std::string(r.kind) + " takes float32 values, not " +
                                           std::to_string(scalar_bytes * 8) + "-bit scalars\n");
        EXPECT_TRUE(same_bytes(blob, before));
      }
    }
  }
}

// Every depth plane holds values that each layer changes; none may keep its
// input.
TEST(ActivationLayers, FourDimensionalBlobsChangeInEveryDepthPlane) {
  const Params changing[] = {{}, {{0, 2.f}}, {{0, -1.f}, {1, 1.f}}};  // Power squares, Clip to [-1, 1]
  for (CpuLevel level : levels_here()) {
    test::ScopedCpuLevel forced(level);
    for (const Row& r : kActivationRows) {
      const Params& params = r.row == LayerType::Power  ? changing[1]
                             : r.row == LayerType::Clip ? changing[2]
                                                        : changing[0];
      for (int pack : packs_at(level)) {
        SCOPED_TRACE(std::string(r.kind) + " at " + test::cpu_level_name(level) + " packed by " + std::to_string(pack));
        // Layers without CPU forms do not accept packed blobs, so they are run unpacked only.
        if (pack != 1 && !r.forms) continue;
        std::unique_ptr<Layer> layer = make_activation(r.row, params);
        Mat blob;
        // Eight logical channels at every pack, each with 3 depth planes of 5 elements: 5 floats a
        // plane unpacked, 20 packed by 4 and 40 packed by 8.
        blob.create(5, 1, 3, 8 / pack, static_cast<size_t>(4 * pack), pack, nullptr);
        const int floats_per_plane = 5 * pack;
        for (int q = 0; q < blob.c; ++q) {
          float* p = reinterpret_cast<float*>(blob.channel_data(q));
          // Each plane has at least five floats in a row, so it holds all three values. That
          // matters because ReLU and AbsVal change only the -2, and a plane without it would look
          // untouched.
          for (int i = 0; i < 3 * floats_per_plane; ++i) p[i] = i % 3 == 0 ? -2.f : i % 3 == 1 ? 0.5f : 3.f;
        }
        const Mat before = blob.clone(nullptr);
        RunOptions opt;
        opt.thread_count = 2;
        ASSERT_EQ(layer->forward_in_place(blob, opt), 0);
        for (int q = 0; q < blob.c; ++q) {
          for (int z = 0; z < 3; ++z) {
            // Planes lie back to back inside a channel, so packed by 4 plane 2 starts at byte 2 *
            // 20 * 4 = 160. Comparing plane by plane catches a loop that stops after the first w *
            // h elements.
            const size_t offset = static_cast<size_t>(z) * floats_per_plane * 4;
            EXPECT_NE(std::memcmp(blob.channel_data(q) + offset, before.channel_data(q) + offset,
                                  static_cast<size_t>(floats_per_plane) * 4),
                      0)
                << "channel " << q << ", plane " << z;
          }
        }
      }
    }
  }
}

// Bad ramps are refused when the parameters load, each with its exact message. In the case with
// alpha 1e-39 and beta 5 the ramp reaches 0 at x = -5e39, beyond the float range, so a positive
// alpha alone is not enough. A NaN alpha gets the same message as one that is not above 0.
TEST(ActivationLayers, HardRampMustRiseWithFiniteLimits) {
  struct Case {
    int row;
    Params params;
    const char* message;
  };
  const Case cases[] = {
      {LayerType::HardSigmoid, {{0, 0.f}}, "HardSigmoid alpha 0 must be above 0\n"},
      {LayerType::HardSwish, {{0, -0.2f}}, "HardSwish alpha -0.2 must be above 0\n"},
      {LayerType::HardSigmoid, {{0, NAN}}, "HardSigmoid alpha nan must be above 0\n"},
      {LayerType::HardSwish,
       {{0, 1e-39f}, {1, 5.f}},
       "HardSwish alpha 1e-39 and beta 5 give limits that are not finite\n"},
      {LayerType::HardSigmoid, {{1, NAN}}, "HardSigmoid alpha 0.2 and beta nan give limits that are not finite\n"},
  };
  for (const Case& c : cases) {
    test::DiagnosticCapture capture;
    // Starts at the success value, so the -1 expected below can only come from load_param.
    int loaded = 0;
    std::unique_ptr<Layer> layer = make_activation(c.row, c.params, &loaded);
    EXPECT_EQ(loaded, -1) << c.message;
    EXPECT_EQ(capture.take_text(), c.message);
  }
  // 1/6, the other common slope, loads.
  int loaded = -1;
  // Here loaded starts at the failure value instead, so the 0 checked below has to be written by
  // the load.
  make_activation(LayerType::HardSwish, {{0, std::bit_cast<float>(0x3E2AAAAB)}, {1, 0.5f}}, &loaded);
  EXPECT_EQ(loaded, 0);
}

// The SSE2 form rectifies unpacked runs in groups of 4 and keeps NaN and -0
// there, as every other path does.
TEST(ActivationLayers, ReluKeepsNanAndNegativeZeroInSse2Groups) {
  test::ScopedCpuLevel forced(CpuLevel::sse2);
  std::unique_ptr<Layer> relu = make_activation(LayerType::ReLU, {});
  // Two NaNs with different signs and payloads show that the input's own bits pass through, not a
  // newly made NaN.
  const float nan = std::bit_cast<float>(0x7FC00001), negative_nan = std::bit_cast<float>(0xFFC00002);
  // Nine values make two groups of 4, each with a NaN, a -0, a negative and a positive value, and
  // leave one -0 to the element formula.
  Mat blob = logical_tensor({9}, {nan, -0.f, -1.f, 2.f, negative_nan, -0.f, -3.f, 4.f, -0.f});
  ASSERT_EQ(relu->forward_in_place(blob, RunOptions()), 0);
  // Results are compared as bits because a NaN never equals itself and -0 equals 0 in a float
  // comparison.
  const uint32_t want[] = {0x7FC00001, 0x80000000, 0, 0x40000000, 0xFFC00002, 0x80000000, 0, 0x40800000, 0x80000000};
  const float* out = static_cast<const float*>(blob.data);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(std::bit_cast<uint32_t>(out[i]), want[i]) << "value " << i;
}

// Which path an element takes shows in its bits.
TEST(ActivationLayers, PositionExamples) {
  struct Example {
    int row;
    float value;
    int count;
    uint32_t vector;   // the vector groups' result
    uint32_t element;  // the element formula's, after the groups
    uint32_t generic;  // the generic class's (level base)
  };
  // At the processor levels four values fill one 4-lane group and the fifth
  // is left over. Swish's generic class computes in float, so its result
  // differs from the leftover one in double.
  const Example examples[] = {
      {LayerType::TanH, 1.f, 5, 0x3F42F7D4, 0x3F42F7D6, 0x3F42F7D6},
      {LayerType::Sigmoid, 2.f, 5, 0x3F617BEA, 0x3F617BEB, 0x3F617BEB},
      {LayerType::Mish, 2.f, 5, 0x3FF8D3A6, 0x3FF8D3A6, 0x3FF8D3A6},
      {LayerType::Swish, 2.f, 5, 0x3FE17BEA, 0x3FE17BEB, 0x3FE17BEA},
  };
  for (CpuLevel level : levels_here()) {
    test::ScopedCpuLevel forced(level);
    for (const Example& e : examples) {
      std::unique_ptr<Layer> layer = make_activation(e.row, {});
      // The same number fills all positions, so a difference between two outputs can come only
      // from the path taken.
      Mat blob = logical_tensor({e.count}, std::vector<float>(static_cast<size_t>(e.count), e.value));
      ASSERT_EQ(layer->forward_in_place(blob, RunOptions()), 0);
      const float* out = static_cast<const float*>(blob.data);
      for (int i = 0; i < e.count; ++i) {
        // The base level has no groups, so position does not matter there. On the AVX levels five
        // floats hold no group of 8 but one of 4, which puts the split after index 3 as on SSE2.
        const uint32_t want = level == CpuLevel::base ? e.generic : i < 4 ? e.vector : e.element;
        EXPECT_EQ(std::bit_cast<uint32_t>(out[i]), want)
            << test::cpu_level_name(level) << " row " << e.row << " value " << i;
      }
    }
    // HardSigmoid of 1.6: fused (one rounding) only in the AVX2 8-lane
    // groups: 8 of an unpacked run of 10, all of a run packed by 8.
    for (int pack : packs_at(level)) {
      std::unique_ptr<Layer> layer = make_activation(LayerType::HardSigmoid, {});
      // An unpacked run of 10 is one group of 8 and 2 leftovers on the AVX levels; 16 divides
      // evenly by packs 4 and 8.
      const int n = pack == 1 ? 10 : 16;
      Mat blob = logical_tensor({n}, std::vector<float>(static_cast<size_t>(n), 1.6f));
      if (pack != 1) blob = packed(blob, pack);
      ASSERT_EQ(layer->forward_in_place(blob, RunOptions()), 0);
      const float* out = static_cast<const float*>(blob.data);
      const bool avx2 = level == CpuLevel::avx2;
      for (int i = 0; i < n; ++i) {
        // Packed by 4, the AVX2 form uses 4-lane groups, which round twice like the element
        // formula. The two expected patterns are neighbouring floats near 1.6 * 0.2 + 0.5 = 0.82,
        // so only a comparison of bits tells them apart.
        const bool fused = avx2 && (pack == 8 || (pack == 1 && i < 8));
        EXPECT_EQ(std::bit_cast<uint32_t>(out[i]), fused ? 0x3F51EB85u : 0x3F51EB86u)
            << test::cpu_level_name(level) << " packed by " << pack << " value " << i;
      }
    }
  }
}

}  // namespace
}  // namespace vorn
