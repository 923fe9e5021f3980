// What vorn_run cannot see: the pack counts and shapes the data-movement
// layers give their outputs at each level, the storage they share, and the
// inputs they refuse before copying anything. Values themselves are checked
// against numpy through vorn_run.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/FlattenTensor.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {


// The comparison relies on the CpuLevel values rising with capability. Tests ask this before
// forcing a level, so they never force one above the processor's own.
bool level_available(CpuLevel level) {
  return static_cast<int>(level) <= static_cast<int>(processor_cpu_level());
}

// The parameters are loaded before the layer is handed back, and that load is expected to succeed.
// A refusal seen by a test that uses this helper therefore comes from forward or forward_multi,
// not from loading.
std::unique_ptr<Layer> make(int row, const ParamDict& pd) {
  std::unique_ptr<Layer> layer(make_layer_by_index(row));
  EXPECT_NE(layer, nullptr);
  EXPECT_EQ(layer->load_param(pd), 0);
  return layer;
}

// The count c is in packs, not scalars: packed3(2, 2, 2, 4) has 8 real channels in 2 planes of
// 16-byte elements. The clear uses channel_step, so any gap between planes is zeroed too.
Mat packed3(int w, int h, int c, int pack) {
  Mat m;
  m.create(w, h, c, 4u * pack, pack, nullptr);
  std::memset(m.data, 0, static_cast<size_t>(c) * m.channel_step * m.elem_bytes);
  return m;
}

// Each scalar equals its own index, so a value found in an output tells which input position it
// was taken from.
Mat plain1(int w) {
  Mat m(w, 4u, nullptr);
  for (int i = 0; i < w; ++i) static_cast<float*>(m.data)[i] = static_cast<float>(i);
  return m;
}

TEST(Concat, OutputPackingByLevel) {
  struct Case {
    CpuLevel level;
    int w, pack;
  };
  // The inputs join to 6 + 10 = 16 scalars, which is 4 packs of 4 at sse2 and 2 packs of 8 at avx
  // and avx2.
  for (const Case& c : {Case{CpuLevel::sse2, 4, 4}, Case{CpuLevel::avx, 2, 8}, Case{CpuLevel::avx2, 2, 8}}) {
    if (!level_available(c.level)) continue;
    test::ScopedCpuLevel forced(c.level);
    ParamDict pd;
    auto layer = make(LayerType::Concat, pd);
    RunOptions opt;
    std::vector<Mat> tops(1);
    ASSERT_EQ(layer->forward_multi({plain1(6), plain1(10)}, tops, opt), 0);
    EXPECT_EQ(tops[0].w, c.w);
    EXPECT_EQ(tops[0].pack_count, c.pack);
    EXPECT_EQ(tops[0].elem_bytes, 4u * c.pack);
    // Packing a row keeps its scalars in order, so it can be read as plain floats. Index 6 is the
    // first scalar of the second input, value 0, and index 15 is its last, value 9.
    EXPECT_EQ(static_cast<const float*>(tops[0].data)[6], 0.f);
    EXPECT_EQ(static_cast<const float*>(tops[0].data)[15], 9.f);
    // The same layer and the same tops vector are used again, so the second call must replace the
    // packed result with 16 single scalars.
    opt.enable_packed_layout = false;
    ASSERT_EQ(layer->forward_multi({plain1(6), plain1(10)}, tops, opt), 0);
    EXPECT_EQ(tops[0].w, 16);
    EXPECT_EQ(tops[0].pack_count, 1);
  }
  // One pack-8 channel and one pack-4 channel join into three pack-4 ones.
  if (level_available(CpuLevel::avx)) {
    test::ScopedCpuLevel forced(CpuLevel::avx);
    ParamDict pd;
    auto layer = make(LayerType::Concat, pd);
    std::vector<Mat> tops(1);
    // The real channels number 8 + 4 = 12. That does not divide by 8, so the result falls back to
    // packs of 4 even at a level that packs by 8.
    ASSERT_EQ(layer->forward_multi({packed3(2, 2, 1, 8), packed3(2, 2, 1, 4)}, tops, RunOptions()), 0);
    EXPECT_EQ(tops[0].c, 3);
    EXPECT_EQ(tops[0].pack_count, 4);
  }
}

TEST(Concat, RefusesWhatItCannotJoin) {
  test::DiagnosticCapture capture;
  Mat four;
  four.create(2, 2, 2, 2, 4u, nullptr);
  Mat two(3, 2, 4u, nullptr);
  struct Case {
    const char* why;
    int axis;
    std::vector<Mat> inputs;
  };
  // Two-dimensional inputs take axes -2 to 1, so 2 and -3 are the nearest values outside that
  // range. In the inner-axis packing case both inputs have 8 real channels, 2 packs of 4 against 8
  // singles, so the packing is the one thing that differs.
  const Case cases[] = {
      {"no inputs", 0, {}},
      {"four dimensions", 0, {four, four}},
      {"axis past the end", 2, {two, two}},
      {"axis before the start", -3, {two, two}},
      {"rows of different widths", 0, {two, Mat(4, 2, 4u, nullptr)}},
      {"columns of different heights", 1, {two, Mat(3, 3, 4u, nullptr)}},
      {"different scalar widths", 0, {two, Mat(3, 2, 2u, nullptr)}},
      {"different dimensions", 0, {two, plain1(3)}},
      {"packing differs along an inner axis", 2, {packed3(2, 2, 2, 4), packed3(2, 2, 8, 1)}},
      {"channels differ along w", 2, {packed3(2, 2, 2, 1), packed3(3, 2, 3, 1)}},
  };
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx2}) {
    if (!level_available(level)) continue;
    test::ScopedCpuLevel forced(level);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ": " + c.why);
      ParamDict pd;
      pd.set_int(0, c.axis);
      // An out-of-range axis still loads, since the number of dimensions is not known until
      // forward_multi sees the inputs.
      auto layer = make(LayerType::Concat, pd);
      std::vector<Mat> tops(1);
      capture.clear();
      EXPECT_EQ(layer->forward_multi(c.inputs, tops, RunOptions()), -1);
      EXPECT_NE(capture.take_text(), "");
      // The slot in tops began empty and must still be empty, so a refused join hands back no
      // half-made tensor.
      EXPECT_EQ(tops[0].data, nullptr);
    }
  }
}

TEST(Slice, OutputPackingByLevel) {
  Mat slices(2, 4u, nullptr);
  // The slice sizes are written as ints into 4-byte elements: a first piece of 8 scalars and a
  // second of 4.
  static_cast<int*>(slices.data)[0] = 8;
  static_cast<int*>(slices.data)[1] = 4;
  struct Case {
    CpuLevel level;
    int w0, pack0, w1, pack1;
  };
  // Each piece gets its own packing. At avx2 the piece of 8 becomes one pack of 8 while the piece
  // of 4 becomes one pack of 4; at sse2 they become 2 packs and 1 pack of 4.
  for (const Case& c : {Case{CpuLevel::sse2, 2, 4, 1, 4}, Case{CpuLevel::avx2, 1, 8, 1, 4}}) {
    if (!level_available(c.level)) continue;
    test::ScopedCpuLevel forced(c.level);
    ParamDict pd;
    pd.set_array(0, slices);
    auto layer = make(LayerType::Slice, pd);
    std::vector<Mat> tops(2);
    ASSERT_EQ(layer->forward_multi({plain1(12)}, tops, RunOptions()), 0);
    EXPECT_EQ(tops[0].w, c.w0);
    EXPECT_EQ(tops[0].pack_count, c.pack0);
    EXPECT_EQ(tops[1].w, c.w1);
    EXPECT_EQ(tops[1].pack_count, c.pack1);
    // The second piece starts where the first ends, at input scalar 8.
    EXPECT_EQ(static_cast<const float*>(tops[1].data)[0], 8.f);
    // An empty list of outputs makes nothing.
    std::vector<Mat> none;
    EXPECT_EQ(layer->forward_multi({plain1(12)}, none, RunOptions()), 0);
  }
}

TEST(Slice, RefusesPiecesItCannotCut) {
  test::DiagnosticCapture capture;
  Mat four;
  four.create(2, 2, 2, 2, 4u, nullptr);
  struct Case {
    const char* why;
    std::vector<int> slices;
    int outputs;
    Mat input;
    int result;
  };
  // The rows of 10 scalars make the limits concrete: pieces of 4 and 7 need 11. A size of 0 is
  // reported as -100, as an empty output, and not as the -1 of the other cases.
  const Case cases[] = {
      {"four dimensions", {1, 1}, 2, four, -1},
      {"fewer entries than outputs", {4}, 2, plain1(10), -1},
      {"no entries", {}, 1, plain1(10), -1},
      {"a negative entry", {4, -2}, 2, plain1(10), -1},
      {"pieces past the input", {4, 7}, 2, plain1(10), -1},
      {"an entry of 0", {0, 4}, 2, plain1(10), -100},
  };
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx2}) {
    if (!level_available(level)) continue;
    test::ScopedCpuLevel forced(level);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ": " + c.why);
      Mat slices(static_cast<int>(c.slices.size()), 4u, nullptr);
      // The case with no entries skips the copy, because an empty vector may have no data to point
      // at.
      if (!c.slices.empty()) std::memcpy(slices.data, c.slices.data(), c.slices.size() * 4);
      ParamDict pd;
      pd.set_array(0, slices);
      auto layer = make(LayerType::Slice, pd);
      std::vector<Mat> tops(static_cast<size_t>(c.outputs));
      capture.clear();
      EXPECT_EQ(layer->forward_multi({c.input}, tops, RunOptions()), c.result);
      const std::string err = capture.take_text();
      // A message is required only with -1. For -100 the text is left unchecked.
      if (c.result == -1) {
        EXPECT_NE(err, "");
      }
      // No output may exist after a failure, not even an earlier piece that would fit, such as the
      // 4 in {4, 7}.
      for (const Mat& top : tops) EXPECT_EQ(top.data, nullptr);
    }
  }
}

TEST(Flatten, SharesWhereNoScalarMoves) {
  for (CpuLevel level : {CpuLevel::sse2, CpuLevel::avx2}) {
    if (!level_available(level)) continue;
    test::ScopedCpuLevel forced(level);
    RunOptions opt;
    const Mat one = plain1(7);
    Mat out;
    flatten_tensor(one, out, opt);
    EXPECT_EQ(out.data, one.data);

    // The 3 by 4 plane holds 12 scalars, which become 3 elements of 4 over the same storage. Since
    // 12 does not divide by 8, avx2 gives the same packing as sse2.
    const Mat two(3, 4, 4u, nullptr);
    flatten_tensor(two, out, opt);
    EXPECT_EQ(out.data, two.data);
    EXPECT_EQ(out.w, 3);
    EXPECT_EQ(out.pack_count, 4);
    EXPECT_EQ(out.elem_bytes, 16u);

    // Fifteen scalars do not divide by 4, so the result is unpacked, and it is expected in storage
    // of its own.
    const Mat odd(5, 3, 4u, nullptr);
    flatten_tensor(odd, out, opt);
    EXPECT_NE(out.data, odd.data);
    EXPECT_EQ(out.w, 15);
    EXPECT_EQ(out.pack_count, 1);

    // With packed layouts off, the plane that was shared above has to be copied into an unpacked
    // row.
    opt.enable_packed_layout = false;
    flatten_tensor(two, out, opt);
    EXPECT_NE(out.data, two.data);
    EXPECT_EQ(out.pack_count, 1);
  }
}

TEST(Reshape, PackedFormsShareOrPackAsTheTargetAllows) {
  if (!level_available(CpuLevel::sse2)) return;
  test::ScopedCpuLevel forced(CpuLevel::sse2);
  RunOptions opt;
  {
    // 8 real channels packed by 4 to (w*h, 1, 0): relabelled, shared.
    ParamDict pd;
    pd.set_int(0, 6);
    pd.set_int(1, 1);
    pd.set_int(2, 0);
    auto layer = make(LayerType::Reshape, pd);
    // Each of the 2 packed planes holds 3 * 2 = 6 elements, and the target 6 by 1 holds the same
    // 6, so no element has to move.
    const Mat in = packed3(3, 2, 2, 4);
    Mat out;
    ASSERT_EQ(layer->forward(in, out, opt), 0);
    EXPECT_EQ(out.data, in.data);
    EXPECT_EQ(out.w, 6);
    EXPECT_EQ(out.h, 1);
  }
  {
    // 48 scalars to (6, 8): packed by 4 with h 2.
    ParamDict pd;
    pd.set_int(0, 6);
    pd.set_int(1, 8);
    auto layer = make(LayerType::Reshape, pd);
    Mat out;
    // The target's 8 rows divide by 4, so h counts 2 rows of packs while w stays 6.
    ASSERT_EQ(layer->forward(plain1(48), out, opt), 0);
    EXPECT_EQ(out.h, 2);
    EXPECT_EQ(out.pack_count, 4);
    EXPECT_EQ(out.elem_bytes, 16u);
    // (8, 6): 6 is no multiple of 4, so unpacked.
    ParamDict pd2;
    pd2.set_int(0, 8);
    pd2.set_int(1, 6);
    auto layer2 = make(LayerType::Reshape, pd2);
    ASSERT_EQ(layer2->forward(plain1(48), out, opt), 0);
    EXPECT_EQ(out.pack_count, 1);
    EXPECT_EQ(out.h, 6);
  }
}

TEST(Reshape, TargetsThatDoNotHoldTheInputFailEverywhere) {
  struct Case {
    const char* why;
    std::vector<std::pair<int, int>> params;
    Mat input;
  };
  // An extent of 0 keeps the input's own, so {5, 0} on a 4 by 3 plane asks for 5 * 3 = 15 scalars
  // where there are 12. The negative pair multiplies to (-4) * (-3) = 12, the right count, which
  // shows that the sign itself must be refused and not just the product.
  const Case cases[] = {
      {"no width", {{3, 1}}, plain1(12)},
      {"no width, normal mode", {{1, 3}}, plain1(12)},
      {"1-D of another count", {{0, 13}}, plain1(12)},
      {"2-D keeping the height", {{0, 5}, {1, 0}}, Mat(4, 3, 4u, nullptr)},
      {"3-D keeping the channels", {{0, 5}, {1, 5}, {2, 0}}, packed3(2, 3, 8, 1)},
      {"4-D keeping the channels", {{0, 1}, {1, 1}, {11, 1}, {2, 0}}, packed3(2, 3, 8, 1)},
      {"two unknowns", {{0, -1}, {1, -1}, {2, 5}}, plain1(12)},
      {"negative extent", {{0, -4}, {1, -3}}, plain1(12)},
      {"channel-last to another count", {{0, 5}, {1, 2}, {3, 1}}, Mat(4, 3, 4u, nullptr)},
  };
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx2}) {
    if (!level_available(level)) continue;
    test::ScopedCpuLevel forced(level);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ": " + c.why);
      ParamDict pd;
      for (const auto& [id, value] : c.params) pd.set_int(id, value);
      auto layer = make(LayerType::Reshape, pd);
      Mat out;
      // All these targets load without complaint; the mismatch shows up in forward, which must
      // give the same -100 at each level.
      EXPECT_EQ(layer->forward(c.input, out, RunOptions()), -100);
    }
  }
}

}  // namespace
}  // namespace vorn
