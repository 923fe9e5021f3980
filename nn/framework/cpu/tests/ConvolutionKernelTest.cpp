// The convolution kernels run by hand on a workspace: the worked examples,
// and what Execute refuses before it writes anything.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "nn/framework/cpu/KerConvolution.h"
#include "nn/framework/runtime/MemoryPlan.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {
namespace {

// Holds what one kernel run needs: operand 0 as input, operand 1 as output, one weight and the
// workspace. A test constructs it, sets the operator's parameters, calls run and then reads
// output.
struct ConvRun {
  std::vector<DnnRWOperand> rw;
  std::vector<DnnROOperand> ro;
  DnnOperator op;
  DnnWorkspace workspace;
  DnnMemoryRequirements requirements;

  ConvRun(OperatorKind kind, TensorLayoutKind layout, const TensorShape& in, const TensorShape& out,
          const TensorShape& weightShape, const std::vector<float>& weight) {
    rw.resize(2);
    rw[0].tensorParams = {StorageDataKind::Fp32, 0, {}, in};
    rw[1].tensorParams = {StorageDataKind::Fp32, 0, {}, out};
    for (auto& operand : rw) operand.physcLayout = {layout, DeviceKind::CPU, StorageDataKind::Fp32};
    CpuBufferTensor w;
    EXPECT_TRUE(w.Allocate(GetCpuDevice(), weightShape, StorageDataKind::Fp32, TensorLayoutParams{0, 0, 0}, 64));
    // The length comes from `weight`, so it must hold no more values than `weightShape` has room
    // for.
    std::memcpy(w.Data(), weight.data(), weight.size() * sizeof(float));
    ro.resize(1);
    EXPECT_TRUE(ro[0].AssignFromTensor(w));
    op.kind = static_cast<int32_t>(kind);
    op.inputs = {0};
    op.outputs = {1};
    op.weights = {0};
    op.physcLayoutsHash = rw[0].physcLayout;
    requirements = {{{0, 0}, {0, 0}}, {0, 1}};
  }

  // Compiles `kernel`, fills the input and runs it once over an output
  // filled with 7s.
  bool run(DnnKernelBase& kernel, const std::vector<float>& input) {
    // The kernel is bound to the addresses of this object's members, so the operator's parameters
    // must be set before run is called and the object must stay in place during it.
    if (!kernel.Bind(nullptr, nullptr, &op, 0, {&rw, &ro}, &requirements)) return false;
    if (!kernel.Compile({&rw, &ro}, DnnCompileOptions{})) return false;
    // The workspace has to be set up and both operands bound before their buffers can be filled.
    // Failures here are recorded by EXPECT, while the return value tells only whether the kernel
    // accepted the case.
    EXPECT_TRUE(workspace.Setup(nullptr, nullptr, 1, rw, nullptr, DnnMemoryPlan{}));
    EXPECT_TRUE(workspace.RebindRWOperand(0, false));
    EXPECT_TRUE(workspace.RebindRWOperand(1, false));
    CpuBufferTensor& x = workspace.GetRWTensor(0);
    CpuBufferTensor& y = workspace.GetRWTensor(1);
    EXPECT_NE(x.Data(), nullptr);
    std::memcpy(x.Data(), input.data(), input.size() * sizeof(float));
    auto* out = reinterpret_cast<float*>(y.Data());
    // The mark makes a refusal in Execute checkable: if the output still holds 7s, nothing was
    // written.
    std::fill(out, out + y.mShape.Count(), 7.0f);
    return kernel.Execute(workspace);
  }

  // Copies the output buffer, so the result stays valid after the workspace is gone. It needs a
  // run that got as far as binding operand 1.
  std::vector<float> output() {
    CpuBufferTensor& y = workspace.GetRWTensor(1);
    const auto* out = reinterpret_cast<const float*>(y.Data());
    return std::vector<float>(out, out + y.mShape.Count());
  }
};

// The order of the struct differs from that of the arguments: axis(3, 2, 0, PaddingSame) becomes
// {3, PaddingSame, 0, 0, 2, 1}, with the same pad on both sides and dilation 1.
Filter1DParams axis(int32_t kernel, int32_t stride, int32_t pad, int32_t mode) {
  return {kernel, mode, pad, pad, stride, 1};
}

// Axis 0 is the height and axis 1 the width, in both layout families.
void setConv2D(DnnOperatorParams& params, Filter1DParams h, Filter1DParams w, int32_t inC, int32_t outC) {
  params.conv2D.filter2DParams.axes[0] = h;
  params.conv2D.filter2DParams.axes[1] = w;
  params.conv2D.inC = inC;
  params.conv2D.outC = outC;
  params.conv2D.groups = 1;
}

// One channel, one batch: the same dims in either family but for where C sits.
TensorShape plane(bool last, int32_t h, int32_t w) { return last ? TensorShape{1, h, w, 1} : TensorShape{1, 1, h, w}; }

TEST(ConvolutionKernelTest, WorkedExamplesInBothFamilies) {
  for (const bool last : {false, true}) {
    const TensorLayoutKind layout = last ? TensorLayoutKind::NHWC : TensorLayoutKind::NCHW;
    const std::vector<float> ones9(9, 1.0f);
    // 'SAME' 3x3 of ones over 3x3 ones: the taps outside are skipped.
    ConvRun same(OperatorKind::Conv2D, layout, plane(last, 3, 3), plane(last, 3, 3), {1, 1, 3, 3}, ones9);
    setConv2D(same.op.params, axis(3, 1, 0, PaddingSame), axis(3, 1, 0, PaddingSame), 1, 1);
    // The two kernels are different classes, so one arm is cast to the base for the ?: to have a
    // common type.
    std::unique_ptr<DnnKernelBase> k1(last ? static_cast<DnnKernelBase*>(new CpuRefNSC::KerConv2D<float>())
                                           : new CpuRefNCS::KerConv2D<float>());
    ASSERT_TRUE(same.run(*k1, ones9));
    EXPECT_EQ(same.output(), (std::vector<float>{4, 6, 4, 6, 9, 6, 4, 6, 4}));

    // Without padding the 3x3 kernel fits in one place, so the output is the single sum 9.
    ConvRun valid(OperatorKind::Conv2D, layout, plane(last, 3, 3), plane(last, 1, 1), {1, 1, 3, 3}, ones9);
    setConv2D(valid.op.params, axis(3, 1, 0, PaddingExplicit), axis(3, 1, 0, PaddingExplicit), 1, 1);
    std::unique_ptr<DnnKernelBase> k2(last ? static_cast<DnnKernelBase*>(new CpuRefNSC::KerConv2D<float>())
                                           : new CpuRefNCS::KerConv2D<float>());
    ASSERT_TRUE(valid.run(*k2, ones9));
    EXPECT_EQ(valid.output(), std::vector<float>{9});

    // The one input value 5 is spread over the 2x2 kernel of ones: the output is (1 - 1) * 2 + 2 =
    // 2 wide and high, with 5 in each place.
    ConvRun trans(OperatorKind::Conv2DTranspose, layout, plane(last, 1, 1), plane(last, 2, 2), {1, 1, 2, 2},
                  {1, 1, 1, 1});
    setConv2D(trans.op.params, axis(2, 2, 0, PaddingExplicit), axis(2, 2, 0, PaddingExplicit), 1, 1);
    std::unique_ptr<DnnKernelBase> k3(last ? static_cast<DnnKernelBase*>(new CpuRefNSC::KerConv2DTrans<float>())
                                           : new CpuRefNCS::KerConv2DTrans<float>());
    ASSERT_TRUE(trans.run(*k3, {5.0f}));
    EXPECT_EQ(trans.output(), (std::vector<float>{5, 5, 5, 5}));

    // A fused Clip from 0 runs as ReLUN: the same values for finite inputs.
    ConvRun clip(OperatorKind::Conv2D, layout, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1.0f});
    setConv2D(clip.op.params, axis(1, 1, 0, PaddingExplicit), axis(1, 1, 0, PaddingExplicit), 1, 1);
    // The kernel of 1 passes the input 9 through, and the upper bound 6 cuts it.
    clip.op.params.conv2D.fusedActivationParams = {2, 0.0f, 6.0f};
    std::unique_ptr<DnnKernelBase> k4(last ? static_cast<DnnKernelBase*>(new CpuRefNSC::KerConv2D<float>())
                                           : new CpuRefNCS::KerConv2D<float>());
    ASSERT_TRUE(clip.run(*k4, {9.0f}));
    EXPECT_EQ(clip.output(), std::vector<float>{6.0f});
  }
}

// A row wide enough for the channels-first kernel's blocks of four outputs:
// along W (13 wide, pads 2 and 2, stride 2, dilation 2) output 0 loses a
// tap, outputs 1 to 4 form a block, 5 has all its taps but no block of its
// own and 6 loses a tap. Each output must equal, bit for bit, the sum of
// its taps inside the input taken one by one in tap order from 0.
TEST(ConvolutionKernelTest, BlocksOfARowAddTheTapsInTapOrder) {
  // The sizes follow from the parameters: three taps with dilation 2 span 5, so the width is (13 +
  // 4 - 5) / 2 + 1 = 7, and the height is (4 + 2 - 3) / 1 + 1 = 4.
  constexpr int64_t inH = 4, inW = 13, outH = 4, outW = 7, k = 3;
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> input(inH * inW), weight(k * k);
  for (float& v : input) v = uniform(gen);
  for (float& v : weight) v = uniform(gen);
  std::vector<float> expected(outH * outW);
  for (int64_t oh = 0; oh < outH; ++oh)
    for (int64_t ow = 0; ow < outW; ++ow) {
      float sum = 0.0f;
      for (int64_t kh = 0; kh < k; ++kh)
        for (int64_t kw = 0; kw < k; ++kw) {
          const int64_t ih = oh - 1 + kh;
          // Output 0 reads columns -2, 0 and 2, and output 6 reads 10, 12 and 14, so each loses
          // one to the bounds check; output 5 reads 8, 10 and 12 and keeps its three.
          const int64_t iw = ow * 2 - 2 + kw * 2;
          if (ih < 0 || ih >= inH || iw < 0 || iw >= inW) continue;
          // Product and sum are separate steps, each rounded to float. A fused multiply-add rounds
          // once and could change the last bit, which the comparison of bytes below would notice.
          const float product = weight[kh * k + kw] * input[ih * inW + iw];
          sum += product;
        }
      expected[oh * outW + ow] = sum;
    }
  for (const bool last : {false, true}) {
    const TensorLayoutKind layout = last ? TensorLayoutKind::NHWC : TensorLayoutKind::NCHW;
    ConvRun run(OperatorKind::Conv2D, layout, plane(last, inH, inW), plane(last, outH, outW), {1, 1, k, k}, weight);
    // The axes are written out because axis() has no argument for dilation, which is 2 along the
    // width.
    setConv2D(run.op.params, {k, PaddingExplicit, 1, 1, 1, 1}, {k, PaddingExplicit, 2, 2, 2, 2}, 1, 1);
    std::unique_ptr<DnnKernelBase> kernel(last ? static_cast<DnnKernelBase*>(new CpuRefNSC::KerConv2D<float>())
                                               : new CpuRefNCS::KerConv2D<float>());
    ASSERT_TRUE(run.run(*kernel, input)) << last;
    const std::vector<float> got = run.output();
    // The sizes must match before the memcmp, which reads that many values from both vectors.
    ASSERT_EQ(got.size(), expected.size());
    // Float addition depends on its order, so equal bits show that the taps were added in the same
    // order as in the loop above.
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0) << last;
  }
}

// With 'SAME' padding the output is the input divided by the stride, rounded up: 7 / 2 gives 4 and
// 6 / 2 gives 3. A height of 4 must therefore run and a height of 3 be refused.
TEST(ConvolutionKernelTest, SameOutputOfTheWrongSizeIsRefusedBeforeAnyWrite) {
  for (const bool last : {false, true}) {
    const TensorLayoutKind layout = last ? TensorLayoutKind::NHWC : TensorLayoutKind::NCHW;
    const TensorShape in = last ? TensorShape{1, 7, 6, 1} : TensorShape{1, 1, 7, 6};
    const std::vector<float> input(42, 1.0f);
    for (const int32_t outH : {4, 3}) {
      const TensorShape out = last ? TensorShape{1, outH, 3, 1} : TensorShape{1, 1, outH, 3};
      ConvRun run(OperatorKind::Conv2D, layout, in, out, {1, 1, 3, 3}, std::vector<float>(9, 1.0f));
      setConv2D(run.op.params, axis(3, 2, 0, PaddingSame), axis(3, 2, 0, PaddingSame), 1, 1);
      std::unique_ptr<DnnKernelBase> kernel(last ? static_cast<DnnKernelBase*>(new CpuRefNSC::KerConv2D<float>())
                                                 : new CpuRefNCS::KerConv2D<float>());
      EXPECT_EQ(run.run(*kernel, input), outH == 4) << outH;
      if (outH == 3) {
        // The 7s are filled in only after Bind and Compile have succeeded, so finding the 3 * 3 =
        // 9 of them intact shows that Execute itself refused, before writing.
        EXPECT_EQ(run.output(), std::vector<float>(9, 7.0f));
      }
    }
  }
}

}  // namespace
}  // namespace drav::cpu
