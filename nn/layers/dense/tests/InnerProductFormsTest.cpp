// InnerProduct's CPU forms on small integer data, against the generic form
// run on the same values unpacked (every sum exact, so every path must give
// its bits): the table names for each level, output count, input and
// options the path a forward must take (DensePath) and the packing of its
// result. Levels the processor lacks are skipped.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "nn/layers/core/Results.h"
#include "nn/layers/dense/Embed.h"
#include "nn/layers/testing/EmptyAllocator.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {

// One row of the table. The first fields set up the layer and its input, the last two say what the
// forward must report and how its result must be packed. The packed axis has to divide by pack:
// values for a flattened input, rows for a matrix. That is why the flattened rows with pack 4 or 8
// use n = 64 and not 13.
struct Case {
  const char* name;
  CpuLevel level;
  // The count decides the grouping Q. With packing on, 24 gives Q 8 on the AVX levels and Q 4 on
  // SSE2, and 12 gives Q 4 everywhere. 14, 10 and 7 are not multiples of 4, so their weights stay
  // unpacked and the count is split between kernels: 14 is 8 + 4 + 2 on AVX (oct quad tail), but
  // three quads and 2 single outputs on SSE2 (quad tail).
  int outputs;
  // 13 leaves a remainder after steps of 8 (5 left) and of 4 (1 left), so the ends of the kernels'
  // input loops run; 64 leaves none.
  int n;
  int rows;  // 0: a one-dimensional input of n values; else a matrix of rows
  int pack;  // the input's packing
  bool packing;
  // The switch alone does not select the float16 path: an AVX row that sets it still expects
  // flat_packed, and an AVX2 matrix row that sets it expects rows G.
  bool fp16;
  bool int8;
  const char* ran;  // DenseRecord::describe() of the forward
  // Q for flat_packed, the input's own packing for matrix rows, and 1 for flat_units, flat_fp16
  // and int8_rows. A flattened int8 result is packed only where the 8-output kernel ran: 16
  // outputs on SSE2 give 4, while 12 give 1 although 12 divides by 4.
  int top_pack;
};

constexpr CpuLevel kSse2 = CpuLevel::sse2;
constexpr CpuLevel kAvx = CpuLevel::avx;
constexpr CpuLevel kAvx2 = CpuLevel::avx2;

// Each flat kernel (packed by Q; octet, quad and tail on unpacked weights;
// float16), each row branch (SSE2 A-D, AVX A-I) and the int8 kernels, on
// inputs packed by 1, 4 and 8.
const Case kCases[] = {
    {"sse2 24 packed by 4", kSse2, 24, 13, 0, 1, true, false, false, "flat_packed", 4},
    {"avx 24 packed by 8", kAvx, 24, 13, 0, 1, true, false, false, "flat_packed", 8},
    {"avx2 24 packed by 8", kAvx2, 24, 64, 0, 1, true, false, false, "flat_packed", 8},
    {"avx2 24, input by 8", kAvx2, 24, 64, 0, 8, true, false, false, "flat_packed", 8},
    {"sse2 12 packed by 4", kSse2, 12, 13, 0, 1, true, false, false, "flat_packed", 4},
    {"sse2 12, input by 4", kSse2, 12, 64, 0, 4, true, false, false, "flat_packed", 4},
    {"avx 12 packed by 4", kAvx, 12, 13, 0, 1, true, false, false, "flat_packed", 4},
    {"avx2 12 packed by 4", kAvx2, 12, 64, 0, 1, true, false, false, "flat_packed", 4},
    {"sse2 14 quad and tail", kSse2, 14, 13, 0, 1, true, false, false, "flat_units quad tail", 1},
    {"sse2 10, input by 4", kSse2, 10, 64, 0, 4, true, false, false, "flat_units quad tail", 1},
    {"avx 14 octet, quad, tail", kAvx, 14, 13, 0, 1, true, false, false, "flat_units oct quad tail", 1},
    {"avx2 10 octet and tail", kAvx2, 10, 13, 0, 1, true, false, false, "flat_units oct tail", 1},
    {"avx2 7, input by 8", kAvx2, 7, 64, 0, 8, true, false, false, "flat_units quad tail", 1},
    {"avx 12 quad, input by 4", kAvx, 12, 64, 0, 4, false, false, false, "flat_units oct quad", 1},
    {"avx2 16 packing off", kAvx2, 16, 13, 0, 1, false, false, false, "flat_units oct", 1},
    {"avx2 16 float16", kAvx2, 16, 13, 0, 1, true, true, false, "flat_fp16 oct", 1},
    {"avx2 14 float16", kAvx2, 14, 64, 0, 1, false, true, false, "flat_fp16 oct quad tail", 1},
    {"avx2 7 float16, input by 8", kAvx2, 7, 64, 0, 8, true, true, false, "flat_fp16 quad tail", 1},
    {"avx ignores float16", kAvx, 16, 13, 0, 1, true, true, false, "flat_packed", 8},
    {"sse2 rows by 4, Q 4", kSse2, 12, 13, 8, 4, true, false, false, "rows A", 4},
    {"sse2 rows by 4, Q 1", kSse2, 7, 13, 8, 4, true, false, false, "rows B", 4},
    {"sse2 rows, Q 4", kSse2, 8, 13, 3, 1, true, false, false, "rows C", 1},
    {"sse2 rows, Q 1", kSse2, 7, 13, 3, 1, true, false, false, "rows D", 1},
    {"avx rows by 8, Q 8", kAvx, 16, 13, 8, 8, true, false, false, "rows A", 8},
    {"avx2 rows by 8, Q 8", kAvx2, 24, 64, 16, 8, true, false, false, "rows A", 8},
    {"avx2 rows by 8, Q 4", kAvx2, 12, 13, 8, 8, true, false, false, "rows B", 8},
    {"avx2 rows by 8, Q 1", kAvx2, 7, 13, 16, 8, true, false, false, "rows C", 8},
    {"avx2 rows by 4, Q 8", kAvx2, 8, 13, 4, 4, true, false, false, "rows D", 4},
    {"avx rows by 4, Q 4", kAvx, 12, 13, 4, 4, true, false, false, "rows E", 4},
    {"avx rows by 4, Q 1", kAvx, 10, 13, 4, 4, true, false, false, "rows F", 4},
    {"avx2 rows, Q 8", kAvx2, 24, 13, 3, 1, true, true, false, "rows G", 1},
    {"avx rows, Q 4", kAvx, 12, 13, 3, 1, true, false, false, "rows H", 1},
    {"avx2 rows, Q 1", kAvx2, 7, 64, 3, 1, true, false, false, "rows I", 1},
    {"sse2 int8 16 packed by 4", kSse2, 16, 13, 0, 1, true, false, true, "int8_flat pack8", 4},
    {"sse2 int8 12 unpacked", kSse2, 12, 13, 0, 1, true, false, true, "int8_flat", 1},
    {"avx int8 24 packed by 8", kAvx, 24, 13, 0, 1, true, false, true, "int8_flat pack8", 8},
    {"avx2 int8 16 packed by 8", kAvx2, 16, 64, 0, 1, true, false, true, "int8_flat pack8", 8},
    {"avx2 int8 16, input by 8", kAvx2, 16, 64, 0, 8, true, false, true, "int8_flat pack8", 8},
    {"avx2 int8 16 packing off", kAvx2, 16, 64, 0, 1, false, false, true, "int8_flat", 1},
    {"avx2 int8 12 unpacked", kAvx2, 12, 13, 0, 1, true, false, true, "int8_flat", 1},
    {"sse2 int8 rows by 4", kSse2, 12, 13, 8, 4, true, false, true, "int8_rows", 1},
    {"avx2 int8 rows by 8", kAvx2, 16, 13, 8, 8, true, false, true, "int8_rows", 1},
};

// The layer together with the first nonzero status met while making it. Callers check status
// before they run a forward.
struct Built {
  std::unique_ptr<Layer> layer;
  int status = 0;
};

// Loads and prepares one layer under whichever CPU level the caller has forced. Of the case it
// reads only outputs, n and int8; packing and float16 reach create_pipeline through opt, so the
// caller must set them there. Each step runs only if the one before it gave 0.
Built build(const Case& c, const RunOptions& opt, const std::vector<float>& w, const std::vector<float>& b) {
  Built built;
  built.layer.reset(make_layer_by_index(LayerType::InnerProduct));
  ParamDict pd;
  pd.set_int(0, c.outputs);
  pd.set_int(1, 1);
  pd.set_int(2, c.outputs * c.n);
  pd.set_int(8, c.int8 ? 1 : 0);
  built.status = built.layer->load_param(pd);
  Mat arrays[4];
  arrays[0] = Mat(static_cast<int>(w.size()), 4u, nullptr);
  std::copy(w.begin(), w.end(), static_cast<float*>(arrays[0].data));
  arrays[1] = Mat(static_cast<int>(b.size()), 4u, nullptr);
  std::copy(b.begin(), b.end(), static_cast<float*>(arrays[1].data));
  // Scales of 1 keep the small integers as they are.
  arrays[2] = Mat(c.outputs, 4u, nullptr);
  for (int k = 0; k < c.outputs; ++k) static_cast<float*>(arrays[2].data)[k] = 1.f;
  arrays[3] = Mat(1, 4u, nullptr);
  static_cast<float*>(arrays[3].data)[0] = 1.f;
  if (built.status == 0) built.status = built.layer->load_model(ModelBinFromMatArray(arrays));
  if (built.status == 0) built.status = built.layer->create_pipeline(opt);
  return built;
}

// Gives the values in plain order so that they can be compared by index. It uses options of its
// own, so the allocators and switches of the case under test have no part in the conversion.
Mat unpacked(const Mat& m) {
  if (m.pack_count == 1) return m;
  Mat out;
  RunOptions opt;
  repack_tensor(m, out, 1, opt);
  return out;
}

TEST(InnerProductForms, EachPathGivesTheGenericValuesAndItsPacking) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<float> w(static_cast<size_t>(c.outputs) * c.n), b(c.outputs);
    // Weights run from -4 to 4, and the cast to int comes before the subtraction because size_t
    // would wrap below zero. The pattern has period 9 and 13 inputs shift it by 4 per output, so
    // neighbouring outputs get different weight rows and a group laid out in the wrong order can
    // show.
    for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(static_cast<int>(i * 7 % 9) - 4);
    for (int k = 0; k < c.outputs; ++k) b[k] = static_cast<float>(k % 5 - 2);
    Mat x = c.rows ? Mat(c.n, c.rows, 4u, nullptr) : Mat(c.n, 4u, nullptr);
    // Inputs run from -3 to 3, so with 64 of them a sum stays within 64 * 4 * 3 + 2 = 770. That is
    // far below 2^24, where float32 stops holding every integer, so the order of additions and
    // fused steps cannot change a result.
    for (int i = 0; i < c.n * (c.rows ? c.rows : 1); ++i)
      static_cast<float*>(x.data)[i] = static_cast<float>(i % 7 - 3);
    RunOptions opt;
    opt.enable_packed_layout = c.packing;
    opt.enable_fp16_weights = c.fp16;
    opt.enable_int8_inference = c.int8;
    opt.thread_count = 3;

    Mat want;
    {
      // The block ends this forced level before the case's own is set. The reference is built from
      // the same options and always takes the unpacked x.
      test::ScopedCpuLevel base(CpuLevel::base);
      Built generic = build(c, opt, w, b);
      ASSERT_EQ(generic.status, 0);
      ASSERT_EQ(generic.layer->forward(x, want, opt), 0);
    }
    // Stays in force to the end of the iteration, so the layer's creation, its pipeline and its
    // forward all see the same level.
    test::ScopedCpuLevel level(c.level);
    if (!level.accepted()) continue;  // the processor lacks the level
    Built form = build(c, opt, w, b);
    ASSERT_EQ(form.status, 0);
    Mat input = x;
    if (c.pack != 1) repack_tensor(x, input, c.pack, opt);
    ASSERT_EQ(input.pack_count, c.pack);
    Mat top;
    ASSERT_EQ(form.layer->forward(input, top, opt), 0);
    // The part is a second base beside InnerProduct, so this is a cast across the hierarchy. It
    // gives null if the generic form was made, which would otherwise pass the value checks
    // unnoticed.
    const auto* part = dynamic_cast<const InnerProductX86Part*>(form.layer.get());
    ASSERT_NE(part, nullptr);
    // Equal values cannot tell which kernel produced them, so the path is checked separately.
    EXPECT_EQ(part->last_record_ForTesting().describe(), c.ran);
    EXPECT_EQ(top.pack_count, c.top_pack);
    EXPECT_EQ(top.ndims, c.rows ? 2 : 1);
    const Mat got = unpacked(top);
    ASSERT_EQ(got.w * got.h, want.w * want.h);
    for (int i = 0; i < want.w * want.h; ++i)
      ASSERT_EQ(static_cast<const float*>(got.data)[i], static_cast<const float*>(want.data)[i]) << i;
  }
}

// A forward under other packing or float16 options than the pipeline's
// takes the tables the pipeline made (never one it did not make) and gives
// the generic values.
TEST(InnerProductForms, ForwardFollowsWhatThePipelineMade) {
  // One disagreement between the options given to create_pipeline and those given to forward, with
  // the path and packing that must follow from the first.
  struct Mismatch {
    const char* why;
    CpuLevel level;
    bool pipeline_packing, pipeline_fp16, forward_packing, forward_fp16;
    DensePath path;
    int top_pack;
  };
  // Sixteen outputs divide by both 4 and 8, so the level and the pipeline's options alone settle
  // the packing. In the second row the weights were already grouped by 4 on SSE2, so the result is
  // packed by 4 even though forward has packing off.
  const Mismatch mismatches[] = {
      {"packing on only at forward", kAvx2, false, false, true, false, DensePath::flat_units, 1},
      {"packing off only at forward", kSse2, true, false, false, false, DensePath::flat_packed, 4},
      {"float16 only at forward", kAvx2, true, false, true, true, DensePath::flat_packed, 8},
      {"float16 only at the pipeline", kAvx2, true, true, true, false, DensePath::flat_fp16, 1},
  };
  for (const Mismatch& m : mismatches) {
    SCOPED_TRACE(m.why);
    const Case c = {m.why, m.level, 16, 13, 0, 1, m.pipeline_packing, m.pipeline_fp16, false, "", m.top_pack};
    std::vector<float> w(16 * 13), b(16);
    // Integers from -3 to 3 are exact in float16 too, so the float16 row can be held to equality
    // with the float32 reference.
    for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(static_cast<int>(i * 5 % 7) - 3);
    for (int k = 0; k < 16; ++k) b[k] = static_cast<float>(k % 3);
    Mat x(13, 4u, nullptr);
    for (int i = 0; i < 13; ++i) static_cast<float*>(x.data)[i] = static_cast<float>(i % 5 - 2);
    RunOptions opt;
    opt.enable_int8_inference = false;
    Mat want;
    {
      test::ScopedCpuLevel base(CpuLevel::base);
      Built generic = build(c, opt, w, b);
      ASSERT_EQ(generic.status, 0);
      ASSERT_EQ(generic.layer->forward(x, want, opt), 0);
    }
    test::ScopedCpuLevel level(m.level);
    if (!level.accepted()) continue;
    opt.enable_packed_layout = m.pipeline_packing;
    opt.enable_fp16_weights = m.pipeline_fp16;
    Built form = build(c, opt, w, b);
    ASSERT_EQ(form.status, 0);
    // These must change after build, which has already run create_pipeline with the other pair,
    // and before forward.
    opt.enable_packed_layout = m.forward_packing;
    opt.enable_fp16_weights = m.forward_fp16;
    Mat top;
    ASSERT_EQ(form.layer->forward(x, top, opt), 0);
    const auto* part = dynamic_cast<const InnerProductX86Part*>(form.layer.get());
    ASSERT_NE(part, nullptr);
    // Comparing the names makes a failure print the paths as words.
    EXPECT_STREQ(dense_path_name(part->last_path_ForTesting()), dense_path_name(m.path));
    EXPECT_EQ(top.pack_count, m.top_pack);
    const Mat got = unpacked(top);
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(static_cast<const float*>(got.data)[i], static_cast<const float*>(want.data)[i]) << i;
  }
}

// An allocator with no memory where the forward needs one: the flattened
// copy, the quantized input or the result (on the int8 path, the
// dequantized one). Every level answers
// kEmptyTensor and writes nothing it was not asked for.
TEST(InnerProductForms, AuxiliaryFailuresGiveEmptyTensor) {
  // Handed to forward only, never to build, so that a failure cannot come from loading the layer
  // or making its tables.
  test::EmptyAllocator none;
  struct Failure {
    const char* why;
    bool scratch;  // else the result's allocator
    bool int8;
    int rows;
  };
  const Failure failures[] = {
      {"no scratch to flatten", true, false, 0}, {"no result", false, false, 0},
      {"no result rows", false, false, 3},       {"no scratch to quantize", true, true, 0},
      {"no int8 result", false, true, 3},        {"no int8 flattened result", false, true, 0},
  };
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    for (const Failure& f : failures) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ": " + f.why);
      const Case c = {f.why, level, 12, 30, f.rows, 1, true, false, f.int8, "", 1};
      RunOptions opt;
      opt.enable_int8_inference = f.int8;
      Built built = build(c, opt, std::vector<float>(12 * 30, 1.f), std::vector<float>(12, 0.5f));
      ASSERT_EQ(built.status, 0);
      // Three channels of 2 x 5: padded, so flattening copies.
      Mat x = f.rows ? Mat(30, f.rows, 4u, nullptr) : Mat(5, 2, 3, 4u, nullptr);
      // The 5 * 2 * 3 = 30 values match the layer's input count. Each channel is filled through
      // its own pointer because a single run over data would write into the padding and miss the
      // last values.
      for (int q = 0; q < x.c; ++q)
        for (int i = 0; i < x.w * x.h; ++i) reinterpret_cast<float*>(x.channel_data(q))[i] = 1.f;
      // Only one of the two allocators is replaced, so the failure can be traced to the one
      // allocation the row names.
      if (f.scratch)
        opt.scratch_allocator = &none;
      else
        opt.tensor_allocator = &none;
      Mat top;
      EXPECT_EQ(built.layer->forward(x, top, opt), kEmptyTensor);
    }
  }
}

// The same rule for Embed, made directly here without a forced level or a pipeline. The weight
// count 6 is 2 * 3, the product of the first two parameters. Only forward receives the empty
// allocator, so loading succeeds and the error must come from the result.
TEST(Embed, EmptyResultGivesEmptyTensor) {
  Embed embed;
  ParamDict pd;
  pd.set_int(0, 2);
  pd.set_int(1, 3);
  pd.set_int(3, 6);
  ASSERT_EQ(embed.load_param(pd), 0);
  Mat arrays[1] = {Mat(6, 4u, nullptr)};
  ASSERT_EQ(embed.load_model(ModelBinFromMatArray(arrays)), 0);
  test::EmptyAllocator none;
  RunOptions opt;
  opt.tensor_allocator = &none;
  Mat x(4, 4u, nullptr);
  Mat top;
  EXPECT_EQ(embed.forward(x, top, opt), kEmptyTensor);
}

}  // namespace
}  // namespace vorn
