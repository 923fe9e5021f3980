// Quantize, Dequantize and Requantize made by the registry at each forced
// level and run on blobs of every pack the forms take, also those no
// network hands them (packed by 4 with an even packed extent on the AVX
// levels, packed by 8 on SSE2, packing disabled); each output is checked
// against numpy's replay (tools/vorn_run/tests/quant_replay.py) by
// check_quant.py. Then the placements, the refusals and the tensor helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nn/layers/core/CastHelpers.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/quant/QuantBlob.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace vorn {
namespace {

constexpr CpuLevel kLevels[] = {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2};

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

float float_of(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

Mat float_tensor(const std::vector<float>& values) {
  Mat m(static_cast<int>(values.size()), 4u, nullptr);
  if (!values.empty()) std::memcpy(m.data, values.data(), values.size() * 4);
  return m;
}

// A blob's shape: `outer` unpacked outer indexes (elements, rows or
// channels) of `inner` values each (1, w, or w*h).
struct Shape {
  int ndims;
  int outer;
  int w;
  int h;
  long inner() const { return ndims == 1 ? 1 : ndims == 2 ? w : static_cast<long>(w) * h; }
  long count() const { return outer * inner(); }
};

// A blob of 4-byte scalars packed by p from logical values (outer index
// major, then the inner index).
Mat make_blob(const Shape& s, int p, const std::vector<uint32_t>& logical) {
  Mat m;
  const size_t bytes = 4 * static_cast<size_t>(p);
  if (s.ndims == 1)
    m.create(s.outer / p, bytes, p, nullptr);
  else if (s.ndims == 2)
    m.create(s.w, s.outer / p, bytes, p, nullptr);
  else
    m.create(s.w, s.h, s.outer / p, bytes, p, nullptr);
  const QuantBlob blob(m);
  for (int o = 0; o < s.outer; ++o)
    for (long j = 0; j < s.inner(); ++j)
      std::memcpy(blob.unit(o / p) + (j * p + o % p) * 4, &logical[o * s.inner() + j], 4);
  return m;
}

// The logical values of an output of int8 (1-byte) or float32 scalars, as
// float32.
std::vector<float> logical_values(const Mat& m, long inner) {
  const QuantBlob blob(m);
  const int q = m.pack_count;
  const size_t scalar = m.elem_bytes / static_cast<size_t>(q);
  std::vector<float> out(static_cast<size_t>(blob.outer) * q * inner);
  for (int k = 0; k < blob.outer; ++k)
    for (int l = 0; l < q; ++l)
      for (long j = 0; j < inner; ++j) {
        const unsigned char* at = blob.unit(k) + (j * q + l) * scalar;
        float v;
        if (scalar == 1)
          v = static_cast<float>(*reinterpret_cast<const signed char*>(at));
        else
          std::memcpy(&v, at, 4);
        out[(static_cast<size_t>(k) * q + l) * inner + j] = v;
      }
  return out;
}

struct Weights {
  std::vector<Mat> arrays;  // in load order
};

// Makes the layer of `row` at the forced level, loads `pd` and the weights.
std::unique_ptr<Layer> make_layer(int row, const ParamDict& pd, const std::vector<Mat>& weights) {
  std::unique_ptr<Layer> layer(make_layer_by_index(row));
  EXPECT_EQ(layer->load_param(pd), 0);
  EXPECT_EQ(layer->load_model(ModelBinFromMatArray(weights.data())), 0);
  return layer;
}

// Writes the runs for check_quant.py: one line each in cases.txt, the
// logical input, output and weights as raw 4-byte values.
class ReplayCheck {
 public:
  void add(const std::string& line, const std::vector<uint32_t>& in, const std::vector<float>& out,
           const std::vector<Mat>& weights) {
    const std::string name = "r" + std::to_string(count_++);
    cases_ << name << ' ' << line << '\n';
    write(name + ".in", in.data(), in.size() * 4);
    write(name + ".out", out.data(), out.size() * 4);
    for (size_t i = 0; i < weights.size(); ++i)
      write(name + ".w" + std::to_string(i), weights[i].data, weights[i].is_empty() ? 0 : weights[i].w * 4u);
  }

  // Runs the check script; true when every run equals the replay.
  void expect_all_equal() {
    cases_.close();
    const vantel::testing::ProcessResult check = vantel::testing::runProcess(
        {"/usr/bin/python3", std::string(VORN_QUANT_TEST_SCRIPTS) + "/check_quant.py", dir_.path(), VORN_REPLAY_DIR});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find(" 0 wrong"), std::string::npos) << check.out;
    std::cout << check.out;
  }

  int runs() const { return count_; }

 private:
  void write(const std::string& file, const void* data, size_t bytes) {
    std::ofstream(dir_.file(file), std::ios::binary)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  }

  vantel::testing::TempDir dir_{"vorn-quant-"};
  std::ofstream cases_{dir_.file("cases.txt")};
  int count_ = 0;
};

std::string shape_text(const Shape& s) {
  if (s.ndims == 1) return std::to_string(s.outer);
  if (s.ndims == 2) return std::to_string(s.outer) + "," + std::to_string(s.w);
  return std::to_string(s.outer) + "," + std::to_string(s.h) + "," + std::to_string(s.w);
}

std::string hex(float f) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", bits_of(f));
  return text;
}

Mat random_weights(std::mt19937& rng, int count, float low, float high) {
  std::uniform_real_distribution<float> dist(low, high);
  std::vector<float> v(static_cast<size_t>(count));
  for (float& x : v) x = dist(rng);
  return float_tensor(v);
}

std::vector<uint32_t> random_ints(std::mt19937& rng, long n) {
  static const int32_t specials[] = {16777217, 2147483647, INT32_MIN, 0, -1, 255, -255, 1000};
  std::uniform_int_distribution<int32_t> dist(-400, 400);
  std::vector<uint32_t> v(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) {
    const int32_t x = i % 7 == 3 ? specials[(i / 7) % 8] : dist(rng);
    std::memcpy(&v[i], &x, 4);
  }
  return v;
}

// The shapes for an input pack: pack 8 two units; pack 4 two units (even:
// joined into pack 8 when packing is on) and three (odd: spread); unpacked
// six.
std::vector<Shape> shapes_for(int pack) {
  std::vector<Shape> shapes;
  const std::vector<int> outers = pack == 8   ? std::vector<int>{16}
                                  : pack == 4 ? std::vector<int>{8, 12}
                                              : std::vector<int>{6};
  for (int outer : outers)
    for (int ndims = 1; ndims <= 3; ++ndims) shapes.push_back({ndims, outer, 3, 2});
  return shapes;
}

struct Activation {
  int code;
  std::vector<float> args;
};

const std::vector<Activation>& activations() {
  static const std::vector<Activation> list = {
      {0, {}}, {1, {}}, {2, {0.125f}},      {3, {-3.5f, 20.25f}}, {3, {20.f, -3.f}},
      {4, {}}, {5, {}}, {6, {0.25f, 0.5f}}, {6, {1.f / 6, 0.5f}}, {7, {}},
      {-1, {}}};
  return list;
}

// The output pack the forms give int8 results of a blob packed by p.
int int8_pack(int p, const Shape& s, bool packing) {
  if (p == 8) return 8;
  if (p == 4) return packing && (s.outer / 4) % 2 == 0 ? 8 : 1;
  return 1;
}

// pack x ndims x the twelve weight shapes (one dimension; the bias alone
// matters for two and three, where the row takes its lanes once) x every
// activation code, at every level and with packing on and off: all 52
// loops of each form.
// Over 10 s under the sanitizers: all 52 loops of each form at every level,
// each checked against the replay.
TEST(QuantLayers, RequantizeEqualsTheReplayOnEveryLoop) {
  std::mt19937 rng(63);
  ReplayCheck check;
  for (CpuLevel level : kLevels) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    for (int pack : {1, 4, 8}) {
      if (level == CpuLevel::base && pack != 1) continue;
      for (const Shape& s : shapes_for(pack)) {
        int shape_index = 0;
        for (int si = 0; si < 2; ++si)
          for (int so = 0; so < 2; ++so)
            for (int bias = 0; bias < 3; ++bias, ++shape_index) {
              // Two and three dimensions: no bias, a shared one, per-index ones.
              if (s.ndims > 1 && shape_index != 0 && shape_index != 4 && shape_index != 8 && shape_index != 11)
                continue;
              for (const Activation& a : activations())
                for (bool packing : {true, false}) {
                  if (!packing && pack == 1) continue;
                  const Mat wi = random_weights(rng, si ? s.outer : 1, 0.05f, 0.4f);
                  const Mat wo =
                      random_weights(rng, so ? s.outer : 1, a.code == 4 ? 40.f : 0.5f, a.code == 4 ? 127.f : 2.f);
                  const Mat wb = bias == 0 ? Mat() : random_weights(rng, bias == 2 ? s.outer : 1, -4.f, 4.f);
                  ParamDict pd;
                  pd.set_int(0, wi.w);
                  pd.set_int(1, wo.w);
                  pd.set_int(2, bias == 0 ? 0 : wb.w);
                  pd.set_int(3, a.code);
                  if (!a.args.empty()) pd.set_array(4, float_tensor(a.args));
                  const std::vector<Mat> weights = {wi, wo, wb};
                  std::unique_ptr<Layer> layer = make_layer(LayerType::Requantize, pd, weights);
                  const std::vector<uint32_t> in = random_ints(rng, s.count());
                  RunOptions opt;
                  // Mostly one thread: the networks run with three, and each
                  // team costs a start-up on a loaded test machine.
                  opt.thread_count = check.runs() % 8 == 0 ? 3 : 1;
                  opt.enable_packed_layout = packing;
                  Mat top;
                  ASSERT_EQ(layer->forward(make_blob(s, pack, in), top, opt), 0);
                  ASSERT_EQ(top.pack_count, int8_pack(pack, s, packing));
                  ASSERT_EQ(top.elem_bytes, static_cast<size_t>(top.pack_count));
                  const std::vector<float> out = logical_values(top, s.inner());
                  ASSERT_EQ(out.size(), static_cast<size_t>(s.count()));
                  std::string line = std::string("Requantize ") + test::cpu_level_name(level) + " " +
                                     std::to_string(pack) + " " + std::to_string(top.pack_count) + " " + shape_text(s) +
                                     " " + std::to_string(a.code);
                  for (float arg : a.args) line += " " + hex(arg);
                  check.add(line, in, out, weights);
                }
            }
      }
    }
  }
  EXPECT_GT(check.runs(), 1000);
  check.expect_all_equal();
}

std::vector<uint32_t> random_floats(std::mt19937& rng, long n) {
  static const float specials[] = {0.5f,         -2.5f, 126.5f,   127.5f,    -127.5f, 0.49999997f,
                                   -0.49999997f, 3e9f,  INFINITY, -INFINITY, NAN,     -128.f};
  std::uniform_real_distribution<float> dist(-200.f, 200.f);
  std::vector<uint32_t> v(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) v[i] = bits_of(i % 5 == 2 ? specials[(i / 5) % 12] : dist(rng));
  return v;
}

// Quantize and Dequantize over pack x ndims x their weight shapes, at every
// level, packing on and off.
TEST(QuantLayers, QuantizeAndDequantizeEqualTheReplayOnEveryLoop) {
  std::mt19937 rng(64);
  ReplayCheck check;
  for (CpuLevel level : kLevels) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    for (int pack : {1, 4, 8}) {
      if (level == CpuLevel::base && pack != 1) continue;
      for (const Shape& s : shapes_for(pack))
        for (bool packing : {true, false}) {
          if (!packing && pack == 1) continue;
          RunOptions opt;
          opt.thread_count = check.runs() % 4 == 0 ? 3 : 1;
          opt.enable_packed_layout = packing;
          const std::string where = std::string(test::cpu_level_name(level)) + " " + std::to_string(pack) + " ";
          for (int per_scale = 0; per_scale < 2; ++per_scale) {
            // Quantize: one scale or one per index; scale 1 keeps the specials.
            const Mat scales = per_scale ? random_weights(rng, s.outer, 0.25f, 1.5f) : float_tensor({1.f});
            ParamDict pd;
            pd.set_int(0, scales.w);
            std::unique_ptr<Layer> q = make_layer(LayerType::Quantize, pd, {scales});
            const std::vector<uint32_t> in = random_floats(rng, s.count());
            Mat top;
            ASSERT_EQ(q->forward(make_blob(s, pack, in), top, opt), 0);
            ASSERT_EQ(top.pack_count, int8_pack(pack, s, packing));
            check.add("Quantize " + where + std::to_string(top.pack_count) + " " + shape_text(s), in,
                      logical_values(top, s.inner()), {scales});

            for (int bias = 0; bias < 3; ++bias) {
              const Mat ds = random_weights(rng, per_scale ? s.outer : 1, -2.f, 2.f);
              const Mat db = bias == 0 ? Mat() : random_weights(rng, bias == 2 ? s.outer : 1, -1e3f, 1e3f);
              ParamDict dp;
              dp.set_int(0, ds.w);
              dp.set_int(1, bias == 0 ? 0 : db.w);
              std::unique_ptr<Layer> d = make_layer(LayerType::Dequantize, dp, {ds, db});
              const std::vector<uint32_t> ints = random_ints(rng, s.count());
              Mat out;
              ASSERT_EQ(d->forward(make_blob(s, pack, ints), out, opt), 0);
              // SSE2 splits pack 8 into pack 4; the rest keep their pack.
              ASSERT_EQ(out.pack_count, pack == 8 && level == CpuLevel::sse2 ? 4 : pack);
              ASSERT_EQ(out.elem_bytes, 4u * out.pack_count);
              check.add("Dequantize " + where + std::to_string(out.pack_count) + " " + shape_text(s), ints,
                        logical_values(out, s.inner()), {ds, db});
            }
          }
        }
    }
  }
  EXPECT_GT(check.runs(), 400);
  check.expect_all_equal();
}

// The AVX form's 8-lane loops (its own, without fused steps) give the SSE2
// form's bytes for every weight shape and code.
TEST(QuantLayers, AvxEightLaneLoopsGiveTheSse2Bytes) {
  if (!test::ScopedCpuLevel(CpuLevel::avx).accepted()) GTEST_SKIP() << "no AVX";
  std::mt19937 rng(65);
  int compared = 0;
  for (const Shape& s : shapes_for(8))
    for (int shape_index = 0; shape_index < 12; ++shape_index)
      for (const Activation& a : activations()) {
        const int si = shape_index / 6, so = shape_index / 3 % 2, bias = shape_index % 3;
        const Mat wi = random_weights(rng, si ? s.outer : 1, 0.05f, 0.4f);
        const Mat wo = random_weights(rng, so ? s.outer : 1, 0.5f, 2.f);
        const Mat wb = bias == 0 ? Mat() : random_weights(rng, bias == 2 ? s.outer : 1, -4.f, 4.f);
        ParamDict pd;
        pd.set_int(0, wi.w);
        pd.set_int(1, wo.w);
        pd.set_int(2, bias == 0 ? 0 : wb.w);
        pd.set_int(3, a.code);
        if (!a.args.empty()) pd.set_array(4, float_tensor(a.args));
        const Mat in = make_blob(s, 8, random_ints(rng, s.count()));
        Mat tops[2];
        for (int i = 0; i < 2; ++i) {
          test::ScopedCpuLevel forced(i == 0 ? CpuLevel::sse2 : CpuLevel::avx);
          std::unique_ptr<Layer> layer = make_layer(LayerType::Requantize, pd, {wi, wo, wb});
          RunOptions opt;
          opt.thread_count = 1;
          ASSERT_EQ(layer->forward(in, tops[i], opt), 0);
        }
        ASSERT_EQ(tops[0].pack_count, 8);
        ASSERT_EQ(tops[1].pack_count, 8);
        EXPECT_EQ(logical_values(tops[0], s.inner()), logical_values(tops[1], s.inner()))
            << shape_text(s) << " shape " << shape_index << " code " << a.code;
        ++compared;
      }
  EXPECT_EQ(compared, 3 * 12 * static_cast<int>(activations().size()));
}

// A one-dimensional blob packed by 4: element k lane l is output byte 4k + l
// whether the output is packed by 8 (packing on, w even) or not; w odd gives
// unpacked output either way.
TEST(QuantLayers, PackFourOneDimensionalOutputKeepsItsByteOrder) {
  for (CpuLevel level : {CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    for (int w : {4, 3}) {
      std::vector<uint32_t> ints(static_cast<size_t>(4 * w)), values(static_cast<size_t>(4 * w));
      for (int i = 0; i < 4 * w; ++i) {
        ints[i] = static_cast<uint32_t>(i * 7 - 40);
        values[i] = bits_of(static_cast<float>(i * 7 - 40));
      }
      const Shape s{1, 4 * w, 1, 1};
      ParamDict rp;
      std::unique_ptr<Layer> requantize =
          make_layer(LayerType::Requantize, rp, {float_tensor({1.f}), float_tensor({1.f})});
      ParamDict qp;
      std::unique_ptr<Layer> quantize = make_layer(LayerType::Quantize, qp, {float_tensor({1.f})});
      for (Layer* layer : {requantize.get(), quantize.get()}) {
        const Mat in = make_blob(s, 4, layer == quantize.get() ? values : ints);
        Mat on, off;
        RunOptions opt;
        opt.enable_packed_layout = true;
        ASSERT_EQ(layer->forward(in, on, opt), 0);
        opt.enable_packed_layout = false;
        ASSERT_EQ(layer->forward(in, off, opt), 0);
        EXPECT_EQ(on.pack_count, w % 2 == 0 ? 8 : 1);
        EXPECT_EQ(on.w * on.pack_count, 4 * w);
        EXPECT_EQ(off.pack_count, 1);
        EXPECT_EQ(off.w, 4 * w);
        for (int i = 0; i < 4 * w; ++i) {
          EXPECT_EQ(static_cast<const signed char*>(on.data)[i], i * 7 - 40) << i;
          EXPECT_EQ(static_cast<const signed char*>(off.data)[i], i * 7 - 40) << i;
        }
      }
    }
  }
}

// The examples where the forms part: 1000 * 0.7 - 698.5 gives 1 only in the
// AVX2 form's 8-lane loops (fused: 1.4999881), 2 elsewhere (700 - 698.5);
// 3 * 0.1 - 0.3 gives -2^-27 there, 0 elsewhere.
TEST(QuantLayers, FusedStepsOnlyInTheAvx2EightLaneLoops) {
  for (CpuLevel level : kLevels) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    for (int pack : {8, 4, 1}) {
      if (level == CpuLevel::base && pack != 1) continue;
      const Shape s{3, 16, 2, 1};
      const bool fused = level == CpuLevel::avx2 && pack == 8;
      ParamDict rp;
      rp.set_int(2, 1);
      std::unique_ptr<Layer> requantize =
          make_layer(LayerType::Requantize, rp, {float_tensor({0.7f}), float_tensor({1.f}), float_tensor({-698.5f})});
      Mat top;
      RunOptions opt;
      ASSERT_EQ(requantize->forward(make_blob(s, pack, std::vector<uint32_t>(32, 1000u)), top, opt), 0);
      for (float v : logical_values(top, s.inner())) EXPECT_EQ(v, fused ? 1.f : 2.f) << pack;

      ParamDict dp;
      dp.set_int(1, 1);
      std::unique_ptr<Layer> dequantize =
          make_layer(LayerType::Dequantize, dp, {float_tensor({0.1f}), float_tensor({-0.3f})});
      Mat out;
      ASSERT_EQ(dequantize->forward(make_blob(s, pack, std::vector<uint32_t>(32, 3u)), out, opt), 0);
      for (float v : logical_values(out, s.inner())) EXPECT_EQ(bits_of(v), bits_of(fused ? -0x1p-27f : 0.f)) << pack;
    }
  }
}

// A refused blob leaves top as it was (here sharing a sentinel tensor), with
// one message, at every level: empty and 4-D blobs, scalars that are not 4
// bytes wide, per-index weights shorter than the unpacked outer extent (the
// pack counts: 2 channels packed by 8 need 16).
TEST(QuantLayers, RefusedBlobsLeaveTheOutputAlone) {
  struct Refusal {
    const char* why;
    int row;
    std::vector<std::pair<int, int>> params;
    std::vector<int> weight_counts;
    int ndims;  // 0: an empty blob
    int pack;
    size_t scalar_bytes;
    const char* message;
  };
  const std::vector<Refusal> refusals = {
      {"requantize 4-d",
       LayerType::Requantize,
       {},
       {1, 1},
       4,
       1,
       4,
       "Requantize takes 1- to 3-dimensional blobs, not 4-dimensional ones"},
      {"quantize empty", LayerType::Quantize, {}, {1}, 0, 1, 4, "Quantize has an empty input blob"},
      {"dequantize of int8",
       LayerType::Dequantize,
       {},
       {1},
       3,
       8,
       1,
       "Dequantize takes int32 values, not 1-byte scalars"},
      {"requantize of 16-bit",
       LayerType::Requantize,
       {},
       {1, 1},
       2,
       4,
       2,
       "Requantize takes int32 values, not 2-byte scalars"},
      {"quantize of int8", LayerType::Quantize, {}, {1}, 1, 1, 1, "Quantize takes float32 values, not 1-byte scalars"},
      {"quantize scales short",
       LayerType::Quantize,
       {{0, 8}},
       {8},
       3,
       8,
       4,
       "Quantize has 8 scales for an extent of 16"},
      {"requantize output scales short",
       LayerType::Requantize,
       {{1, 15}},
       {1, 15},
       3,
       8,
       4,
       "Requantize has 15 output scales for an extent of 16"},
      {"requantize biases short",
       LayerType::Requantize,
       {{2, 12}},
       {1, 1, 12},
       2,
       4,
       4,
       "Requantize has 12 bias values for an extent of 16"},
      {"requantize input scales short",
       LayerType::Requantize,
       {{0, 2}},
       {2, 1},
       1,
       1,
       4,
       "Requantize has 2 input scales for an extent of 16"},
      {"dequantize scales short",
       LayerType::Dequantize,
       {{0, 9}},
       {9},
       2,
       8,
       4,
       "Dequantize has 9 scales for an extent of 16"},
      {"dequantize biases short",
       LayerType::Dequantize,
       {{1, 15}},
       {1, 15},
       1,
       4,
       4,
       "Dequantize has 15 bias values for an extent of 16"},
  };
  for (CpuLevel level : kLevels) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ": " + r.why);
      ParamDict pd;
      for (const auto& [id, value] : r.params) pd.set_int(id, value);
      std::vector<Mat> weights;
      for (int count : r.weight_counts)
        weights.push_back(float_tensor(std::vector<float>(static_cast<size_t>(count), 1.f)));
      std::unique_ptr<Layer> layer = make_layer(r.row, pd, weights);
      Mat bottom;
      const int p = r.pack;
      const size_t bytes = r.scalar_bytes * static_cast<size_t>(p);
      if (r.ndims == 1) bottom.create(16 / p, bytes, p, nullptr);
      if (r.ndims == 2) bottom.create(3, 16 / p, bytes, p, nullptr);
      if (r.ndims == 3) bottom.create(3, 2, 16 / p, bytes, p, nullptr);
      if (r.ndims == 4) bottom.create(2, 2, 2, 16, bytes, nullptr);
      if (!bottom.is_empty()) std::memset(bottom.data, 0, bottom.channel_step * bottom.elem_bytes * bottom.c);
      const Mat sentinel = float_tensor({1.f, 2.f, 3.f});
      Mat top = sentinel;
      test::DiagnosticCapture messages;
      RunOptions opt;
      EXPECT_EQ(layer->forward(bottom, top, opt), kFailed);
      EXPECT_EQ(top.data, sentinel.data);
      EXPECT_EQ(top.w, 3);
      EXPECT_EQ(static_cast<const float*>(top.data)[2], 3.f);
      EXPECT_EQ(messages.lines(), std::vector<std::string>{r.message});
    }
  }
}

// Loading: arguments fewer than the code needs fail load_param; missing
// weights fail load_model.
TEST(QuantLayers, LoadRefusesShortArgumentsAndMissingWeights) {
  struct Case {
    int code;
    std::vector<float> args;
    int result;
  };
  const Case cases[] = {{2, {}, kFailed},   {2, {0.5f}, 0},   {3, {1.f}, kFailed},
                        {3, {1.f, 2.f}, 0}, {6, {}, kFailed}, {6, {0.25f}, kFailed},
                        {6, {1.f, 2.f}, 0}, {0, {}, 0},       {4, {}, 0},
                        {5, {}, 0},         {7, {}, 0},       {-1, {}, 0}};
  for (const Case& c : cases) {
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Requantize));
    ParamDict pd;
    pd.set_int(3, c.code);
    if (!c.args.empty()) pd.set_array(4, float_tensor(c.args));
    test::DiagnosticCapture messages;
    EXPECT_EQ(layer->load_param(pd), c.result) << c.code << " with " << c.args.size();
    EXPECT_EQ(messages.lines().size(), c.result == 0 ? 0u : 1u);
  }
  const Mat none[] = {Mat()};
  const Mat one_scale[] = {float_tensor({1.f}), Mat()};
  for (int row : {LayerType::Quantize, LayerType::Dequantize, LayerType::Requantize}) {
    std::unique_ptr<Layer> layer(make_layer_by_index(row));
    ParamDict pd;
    pd.set_int(1, 1);  // Dequantize: a bias; Requantize: its output scale count
    ASSERT_EQ(layer->load_param(pd), 0);
    EXPECT_EQ(layer->load_model(ModelBinFromMatArray(none)), kEmptyTensor) << row;
    if (row != LayerType::Quantize) {
      EXPECT_EQ(layer->load_model(ModelBinFromMatArray(one_scale)), kEmptyTensor) << row;
    }
  }
}

// The tensor helpers on crafted vectors, at every level.
TEST(QuantLayers, TensorHelpers) {
  const float almost_half = float_of(0x3EFFFFFF);
  const std::vector<float> values = {almost_half, -almost_half, 2.5f,   -2.5f, 127.5f, -127.5f, 3e9f,   INFINITY,
                                     -INFINITY,   NAN,          -128.f, 0.5f,  -0.5f,  1.5f,    126.5f, -126.5f};
  const std::vector<int> scalar = {0, 0, 3, -3, 127, -127, 127, 127, -127, -127, -127, 1, -1, 2, 127, -127};
  for (CpuLevel level : kLevels) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    RunOptions opt;
    // Unpacked: the scalar conversion everywhere.
    Mat q;
    quantize_tensor(float_tensor(values), q, float_tensor({1.f}), opt);
    ASSERT_FALSE(q.is_empty());
    ASSERT_EQ(q.pack_count, 1);
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(static_cast<const signed char*>(q.data)[i], scalar[i]) << i;
    // Packed by 8 (the forms): the vector conversion, ±0.49999997 to ±1.
    if (level != CpuLevel::base) {
      std::vector<uint32_t> raw;
      for (float v : values) raw.push_back(bits_of(v));
      Mat packed;
      quantize_tensor(make_blob({1, 16, 1, 1}, 8, raw), packed, float_tensor({1.f}), opt);
      ASSERT_EQ(packed.pack_count, 8);
      ASSERT_EQ(packed.w, 2);
      for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(static_cast<const signed char*>(packed.data)[i], i < 2 ? (i == 0 ? 1 : -1) : scalar[i]) << i;
    }

    // requantize: input scale 0.05, bias 0.3, clip to [-1, 1], output scale 10.
    std::vector<int32_t> ints;
    for (int x = -40; x <= 40; x += 3) ints.push_back(x);
    Mat in(static_cast<int>(ints.size()), 4u, nullptr);
    std::memcpy(in.data, ints.data(), ints.size() * 4);
    Mat r;
    requantize_tensor(in, r, float_tensor({0.05f}), float_tensor({10.f}), float_tensor({0.3f}), 3,
                      float_tensor({-1.f, 1.f}), opt);
    ASSERT_FALSE(r.is_empty());
    for (size_t i = 0; i < ints.size(); ++i) {
      float v = static_cast<float>(ints[i]) * 0.05f + 0.3f;
      v = std::min(std::max(v, -1.f), 1.f) * 10.f;
      EXPECT_EQ(static_cast<const signed char*>(r.data)[i], static_cast<int>(std::round(v))) << ints[i];
    }

    // dequantize near 2^24: 16777217 becomes 16777216 before the scale.
    const int32_t big[] = {16777217, 16777216, -16777217, 2147483647};
    Mat bi(4, 4u, nullptr);
    std::memcpy(bi.data, big, sizeof big);
    Mat d;
    dequantize_tensor(bi, d, float_tensor({0.25f}), Mat(), opt);
    ASSERT_FALSE(d.is_empty());
    const float* f = static_cast<const float*>(d.data);
    EXPECT_EQ(f[0], 16777216.f * 0.25f);
    EXPECT_EQ(f[1], 16777216.f * 0.25f);
    EXPECT_EQ(f[2], -16777216.f * 0.25f);
    EXPECT_EQ(f[3], 2147483648.f * 0.25f);

    // A failing step leaves the output empty: no scales (load), per-index
    // scales too short (forward), arguments too short (parameters).
    test::DiagnosticCapture messages;
    Mat failed = float_tensor({9.f});
    quantize_tensor(float_tensor(values), failed, Mat(), opt);
    EXPECT_TRUE(failed.is_empty());
    failed = float_tensor({9.f});
    dequantize_tensor(bi, failed, float_tensor({1.f, 2.f}), Mat(), opt);
    EXPECT_TRUE(failed.is_empty());
    failed = float_tensor({9.f});
    requantize_tensor(in, failed, float_tensor({1.f}), float_tensor({1.f}), Mat(), 3, float_tensor({1.f}), opt);
    EXPECT_TRUE(failed.is_empty());
  }
}

}  // namespace
}  // namespace vorn
