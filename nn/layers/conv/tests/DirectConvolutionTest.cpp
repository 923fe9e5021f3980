// The generic direct members of each CPU form on the shape table: the
// packed weight layout equals numpy's reorder of the weights bit for bit;
// each row runs through the member of its pack pair, on the padded input
// packed by repack_tensor, within bound B of numpy (exactly on integer
// data), with the same bits at 1 and 3 threads; AVX and AVX2 agree bit for
// bit where neither fuses, and within 2B where AVX2 does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/conv/Convolution.h"
#include "nn/layers/conv/DirectConvolution.h"
#include "nn/layers/conv/PackedWeightLayout.h"
#include "nn/layers/conv/tests/ConvCases.h"
#include "nn/layers/core/FusedActivation.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/NumpyReference.h"

namespace vorn {
namespace {

using test::ConvCase;

std::vector<unsigned char> bytes_of(const Mat& m) {
  std::vector<unsigned char> out;
  for (int q = 0; q < m.c; ++q) {
    const unsigned char* p = m.channel_data(q);
    out.insert(out.end(), p, p + static_cast<size_t>(m.w) * m.h * m.elem_bytes);
  }
  return out;
}

// Runs the form's member for the case's packs; the output unpacked.
struct MemberRun {
  Mat packed_top;
  Mat member_top;  // what the member stored, before an activation run after it
  Mat top;
  int in_pack = 1;
  int out_pack = 1;
};

MemberRun run_member(const ConvCase& c, CpuLevel form, int threads) {
  MemberRun run;
  RunOptions opt;
  opt.thread_count = threads;
  test::ConvLayer conv = test::make_conv(c, opt);
  if (!conv) return run;
  Mat padded, packed;
  conv->pad_input(test::conv_input(c), padded, opt);
  run.in_pack = direct_pack_for(form, c.cin);
  run.out_pack = direct_pack_for(form, c.cout);
  repack_tensor(padded, packed, run.in_pack, opt);
  EXPECT_EQ(packed.pack_count, run.in_pack);
  Mat layout = conv->weights;
  if (run.in_pack != 1 || run.out_pack != 1)
    build_packed_weight_layout(conv->weights, c.kh * c.kw, c.cin, c.cout, run.in_pack, run.out_pack, layout);
  run.packed_top.create(c.ow, c.oh, c.cout / run.out_pack, 4u * run.out_pack, run.out_pack, nullptr);
  const std::vector<int> offsets = kernel_tap_offsets(c.kw, c.kh, c.dx, c.dy, packed.w);
  EXPECT_TRUE(conv_direct(form, {packed, run.packed_top, layout, offsets, *conv}, opt));
  run.member_top = run.packed_top.clone(nullptr);
  if (direct_member_leaves_activation(run.in_pack, run.out_pack)) {
    std::unique_ptr<Layer> activation(make_fused_activation(c.kind, conv->activation_args, opt));
    if (activation) {
      EXPECT_EQ(activation->forward_in_place(run.packed_top, opt), 0);
      activation->destroy_pipeline(opt);
    }
  }
  repack_tensor(run.packed_top, run.top, 1, opt);
  return run;
}

class DirectMembers : public ::testing::Test {
 protected:
  // The cases are read once per program; the folder goes with them.
  static void SetUpTestSuite() {
    numpy_ = new test::NumpyReference;
    cases_ = new std::vector<ConvCase>(test::load_conv_cases(*numpy_));
  }
  static void TearDownTestSuite() {
    delete cases_;
    cases_ = nullptr;
    delete numpy_;
    numpy_ = nullptr;
  }
  static test::NumpyReference* numpy_;
  static std::vector<ConvCase>* cases_;
};
test::NumpyReference* DirectMembers::numpy_ = nullptr;
std::vector<ConvCase>* DirectMembers::cases_ = nullptr;

TEST_F(DirectMembers, LayoutEqualsNumpysReorder) {
  ASSERT_FALSE(cases_->empty());
  int compared = 0;
  for (const ConvCase& c : *cases_) {
    RunOptions opt;
    test::ConvLayer conv = test::make_conv(c, opt);
    ASSERT_NE(conv, nullptr);
    for (const std::string& pair : c.layouts) {
      SCOPED_TRACE(c.name + " packs " + pair);
      const int in_pack = pair[0] - '0';
      const int out_pack = pair[1] - '0';
      Mat layout;
      build_packed_weight_layout(conv->weights, c.kh * c.kw, c.cin, c.cout, in_pack, out_pack, layout);
      ASSERT_EQ(layout.c, c.cout / out_pack);
      ASSERT_EQ(layout.h, c.cin / in_pack);
      ASSERT_EQ(layout.channel_step, static_cast<size_t>(layout.w) * layout.h);
      const std::vector<unsigned char> want = numpy_->read(c.name + ".layout" + pair);
      ASSERT_EQ(want.size(), static_cast<size_t>(layout.c) * layout.channel_step * layout.elem_bytes);
      EXPECT_EQ(std::memcmp(layout.data, want.data(), want.size()), 0);
      ++compared;
    }
  }
  EXPECT_GT(compared, 100);
}

void check_form(const std::vector<ConvCase>& cases, CpuLevel form, std::map<std::string, MemberRun>* runs) {
  test::ScopedCpuLevel forced(form);
  if (!forced.accepted()) GTEST_SKIP() << test::cpu_level_name(form) << " is not available here";
  std::map<std::string, int> members;
  for (const ConvCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemberRun one = run_member(c, form, 1);
    ASSERT_FALSE(one.top.is_empty());
    EXPECT_TRUE(test::within_bound(c, one.top)) << "packs " << one.in_pack << " to " << one.out_pack;
    const MemberRun three = run_member(c, form, 3);
    EXPECT_EQ(bytes_of(one.packed_top), bytes_of(three.packed_top));
    ++members[std::to_string(one.in_pack) + "to" + std::to_string(one.out_pack)];
    if (runs != nullptr) (*runs)[c.name] = one;
  }
  // Every member of the form ran.
  EXPECT_EQ(members.size(), form == CpuLevel::sse2 ? 4u : 9u);
}

TEST_F(DirectMembers, Sse2MembersWithinBound) { check_form(*cases_, CpuLevel::sse2, nullptr); }

TEST_F(DirectMembers, AvxAndAvx2MembersWithinBoundAndAgree) {
  std::map<std::string, MemberRun> avx, avx2;
  check_form(*cases_, CpuLevel::avx, &avx);
  if (IsSkipped() || HasFatalFailure()) return;
  check_form(*cases_, CpuLevel::avx2, &avx2);
  if (IsSkipped() || HasFatalFailure()) return;
  for (const ConvCase& c : *cases_) {
    SCOPED_TRACE(c.name);
    const MemberRun& a = avx[c.name];
    const MemberRun& b = avx2[c.name];
    const bool fused = (a.in_pack == 1 && a.out_pack == 8) || (a.in_pack == 4 && a.out_pack == 8) ||
                       (a.in_pack == 8 && a.out_pack == 4);
    if (!fused) {
      // The activation layer run after an 8-lane member may fuse on AVX2
      // (the hard ramps): the members' own stores must agree.
      EXPECT_EQ(bytes_of(a.member_top), bytes_of(b.member_top)) << "packs " << a.in_pack << " to " << a.out_pack;
      continue;
    }
    const std::vector<float> x = test::unpacked_values(a.top);
    const std::vector<float> y = test::unpacked_values(b.top);
    ASSERT_EQ(x.size(), y.size());
    for (size_t k = 0; k < x.size(); ++k) ASSERT_LE(std::fabs(static_cast<double>(x[k]) - y[k]), 2 * c.bound[k]) << k;
  }
}

TEST(DirectMemberActivation, PackChoiceOfEachForm) {
  struct Row {
    int channels, sse2, avx;
  };
  const Row rows[] = {{3, 1, 1}, {8, 4, 8}, {12, 4, 4}, {16, 4, 8}, {17, 1, 1}, {24, 4, 8}, {4, 4, 4}, {1, 1, 1}};
  for (const Row& r : rows) {
    EXPECT_EQ(direct_pack_for(CpuLevel::sse2, r.channels), r.sse2) << r.channels;
    EXPECT_EQ(direct_pack_for(CpuLevel::avx, r.channels), r.avx) << r.channels;
    EXPECT_EQ(direct_pack_for(CpuLevel::avx2, r.channels), r.avx) << r.channels;
  }
}

// The 4-lane sigmoid clamps the exponential's argument: every sum below
// -88.3762626647949 gives that value's result, a tiny positive number.
TEST(DirectMemberActivation, VectorSigmoidOfLargeNegativeSumsIsTheClampedValue) {
  for (CpuLevel form : {CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(form);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(form));
    Convolution conv;
    conv.output_channels = 4;
    conv.kernel_width = conv.kernel_height = 1;
    conv.stride_x = conv.stride_y = conv.dilation_x = conv.dilation_y = 1;
    conv.weight_count = 16;
    conv.activation_kind = 4;
    conv.weights = test::flat_mat({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    Mat layout, input, top;
    build_packed_weight_layout(conv.weights, 1, 4, 4, 4, 4, layout);
    input.create(2, 1, 1, 16u, 4, nullptr);
    top.create(2, 1, 1, 16u, 4, nullptr);
    const float sums[8] = {-88.3762626647949f, -100.f, -1000.f, -3e38f, -88.3762626647949f, -89.f, -1e10f, -200.f};
    std::memcpy(input.data, sums, sizeof sums);
    RunOptions opt;
    ASSERT_TRUE(conv_direct(form, {input, top, layout, {0}, conv}, opt));
    const float* out = static_cast<const float*>(top.data);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(std::memcmp(&out[k], &out[0], 4), 0) << k;
      EXPECT_GT(out[k], 0.f);
      EXPECT_TRUE(std::isfinite(out[k]));
    }
  }
}

}  // namespace
}  // namespace vorn
