// The dense, affine and pooling kernels run by hand on a workspace: worked
// examples, and what Execute refuses before it writes anything.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <vector>

#include "nn/framework/cpu/KerBatchNorm.h"
#include "nn/framework/cpu/KerBias.h"
#include "nn/framework/cpu/KerFullCon.h"
#include "nn/framework/cpu/KerGlobalPooling.h"
#include "nn/framework/cpu/KerMatMul.h"
#include "nn/framework/cpu/KerPooling.h"
#include "nn/framework/cpu/KerScale.h"
#include "nn/framework/runtime/MemoryPlan.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {
namespace {

// Fill value for the output before each run. A refused run is proved harmless by finding this
// value still in each output element.
constexpr float kUntouched = 7.0f;

// One operator over read-write operands (the last one its output) and
// float32 weights.
struct KernelRun {
  // Inputs and weights are numbered separately, both from 0: op.inputs and op.outputs index this
  // vector, op.weights indexes ro.
  std::vector<DnnRWOperand> rw;
  std::vector<DnnROOperand> ro;
  DnnOperator op;
  DnnWorkspace workspace;
  DnnMemoryRequirements requirements;

  // Gives all read-write operands the same layout and leaves op.params at its defaults, so a test
  // sets the params it needs before calling compile().
  KernelRun(OperatorKind kind, TensorLayoutKind layout, const std::vector<TensorShape>& inputs,
            const TensorShape& output, const std::vector<std::vector<float>>& weights = {},
            const std::vector<TensorShape>& weightShapes = {}) {
    for (const TensorShape& shape : inputs) rw.push_back(operandOf(shape, layout));
    rw.push_back(operandOf(output, layout));
    for (size_t i = 0; i < weights.size(); ++i) {
      CpuBufferTensor w;
      EXPECT_TRUE(w.Allocate(GetCpuDevice(), weightShapes[i], StorageDataKind::Fp32, TensorLayoutParams{0, 0, 0}, 64));
      std::memcpy(w.Data(), weights[i].data(), weights[i].size() * sizeof(float));
      ro.emplace_back();
      EXPECT_TRUE(ro.back().AssignFromTensor(w));
      op.weights.push_back(static_cast<int32_t>(i));
    }
    op.kind = static_cast<int32_t>(kind);
    for (size_t i = 0; i < inputs.size(); ++i) op.inputs.push_back(static_cast<int32_t>(i));
    // The output was pushed after the inputs, so its index equals the input count. With no inputs
    // it is operand 0, which also keeps the rw[0] read below valid.
    op.outputs = {static_cast<int32_t>(inputs.size())};
    op.physcLayoutsHash = rw[0].physcLayout;
    requirements.sizes.assign(rw.size(), {0, 0});
    // Each operand is its own alias, so no two of them are declared to share storage.
    for (size_t i = 0; i < rw.size(); ++i) requirements.aliases.push_back(static_cast<int32_t>(i));
  }

  static DnnRWOperand operandOf(const TensorShape& shape, TensorLayoutKind layout) {
    DnnRWOperand operand;
    operand.tensorParams = {StorageDataKind::Fp32, 0, {}, shape};
    operand.physcLayout = {layout, DeviceKind::CPU, StorageDataKind::Fp32};
    return operand;
  }

  // Bind has to succeed before Compile is tried. It receives the addresses of op, rw, ro and
  // requirements, so the params must be in place by now and this object should outlive the
  // kernel's use of them.
  bool compile(DnnKernelBase& kernel) {
    return kernel.Bind(nullptr, nullptr, &op, 0, {&rw, &ro}, &requirements) &&
           kernel.Compile({&rw, &ro}, DnnCompileOptions{});
  }

  // Fills the inputs and an output of 7s, then runs the kernel once.
  bool run(DnnKernelBase& kernel, const std::vector<std::vector<float>>& inputs) {
    // Setup and the rebinding of each operand come first, because the GetRWTensor calls below need
    // tensors that are already bound to memory.
    EXPECT_TRUE(workspace.Setup(nullptr, nullptr, 1, rw, nullptr, DnnMemoryPlan{}));
    for (size_t i = 0; i < rw.size(); ++i) EXPECT_TRUE(workspace.RebindRWOperand(static_cast<int32_t>(i), false));
    for (size_t i = 0; i < inputs.size(); ++i) {
      CpuBufferTensor& x = workspace.GetRWTensor(static_cast<int32_t>(i));
      // The copy length comes from the test's vector, not the tensor. A caller must pass no more
      // values than the input shape holds.
      std::memcpy(x.Data(), inputs[i].data(), inputs[i].size() * sizeof(float));
    }
    CpuBufferTensor& y = workspace.GetRWTensor(static_cast<int32_t>(rw.size() - 1));
    auto* out = reinterpret_cast<float*>(y.Data());
    std::fill(out, out + y.mShape.Count(), kUntouched);
    // The result goes back unchecked, so a test can expect a refusal and then read the output
    // through output().
    return kernel.Execute(workspace);
  }

  std::vector<float> output() {
    CpuBufferTensor& y = workspace.GetRWTensor(static_cast<int32_t>(rw.size() - 1));
    const auto* out = reinterpret_cast<const float*>(y.Data());
    return std::vector<float>(out, out + y.mShape.Count());
  }
};

std::vector<float> iota(int n, float start = 0.0f) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = start + static_cast<float>(i);
  return v;
}

TEST(DenseKernelTest, FullyConnectedWorkedExampleAndExactBias) {
  DnnOperatorParams p;
  p.fullyConnected = {{0, 0.0f, 0.0f}, 3, 2, 1, 0};
  // The weight rows are (1, 2), (3, 4), (5, 6), one per input. Input (1, 1, 1) sums them to (9,
  // 12) and (0, 1, 0) picks the middle row. Read as two rows of three, the same weight would give
  // 6 and 15 for the first input.
  KernelRun plain(OperatorKind::FullyConnected, TensorLayoutKind::NoLayout, {{2, 3}}, {2, 2}, {{1, 2, 3, 4, 5, 6}},
                  {{3, 2}});
  plain.op.params = p;
  CpuRefB::KerFullCon<float> kernel;
  ASSERT_TRUE(plain.compile(kernel));
  ASSERT_TRUE(plain.run(kernel, {{1, 1, 1, 0, 1, 0}}));
  EXPECT_EQ(plain.output(), (std::vector<float>{9, 12, 3, 4}));  // input-major weight

  // A bias one longer than numOutputs is refused before anything is written.
  p.fullyConnected.hasBias = 1;
  KernelRun longBias(OperatorKind::FullyConnected, TensorLayoutKind::NoLayout, {{2, 3}}, {2, 2},
                     {{1, 2, 3, 4, 5, 6}, {1, 1, 1}}, {{3, 2}, {3}});
  longBias.op.params = p;
  CpuRefB::KerFullCon<float> biased;
  // Compile accepts the three-value bias; its length is tested against the output only in Execute.
  ASSERT_TRUE(longBias.compile(biased));
  EXPECT_FALSE(longBias.run(biased, {iota(6)}));
  EXPECT_EQ(longBias.output(), std::vector<float>(4, kUntouched));
}

TEST(DenseKernelTest, MatMulBatchesBroadcastAndTwoWeightsFailCompile) {
  // A batch [2, 3] of 1x1 matrices against B batch [2, 1]: output (i, j)
  // pairs A(i, j) with B(i, 0), not with B((3i + j) mod 2).
  DnnOperatorParams p;
  p.matMul.aFromInput = 1;
  p.matMul.bFromInput = 1;
  KernelRun run(OperatorKind::MatMul, TensorLayoutKind::NoLayout, {{2, 3, 1, 1}, {2, 1, 1, 1}}, {2, 3, 1, 1});
  run.op.params = p;
  CpuRefB::KerMatMul<float> kernel;
  ASSERT_TRUE(run.compile(kernel));
  ASSERT_TRUE(run.run(kernel, {{1, 2, 3, 4, 5, 6}, {10, 100}}));
  // Rows of A pair with one B value each: 1, 2, 3 with 10 and 4, 5, 6 with 100. Cycling through B
  // by flat index would give 10, 200, 30, 400, 50, 600 instead.
  EXPECT_EQ(run.output(), (std::vector<float>{10, 20, 30, 400, 500, 600}));

  DnnOperatorParams weights;
  // Both matrices are weights, so the output is the only read-write operand. The refusal comes
  // from compile(), which is why run() is not called here.
  KernelRun none(OperatorKind::MatMul, TensorLayoutKind::NoLayout, {}, {2, 2}, {{1, 2, 3, 4}, {1, 0, 0, 1}},
                 {{2, 2}, {2, 2}});
  none.op.params = weights;
  CpuRefB::KerMatMul<float> refused;
  EXPECT_FALSE(none.compile(refused));
}

TEST(AffineKernelTest, VectorsThatDoNotCoverTheSpanAreRefused) {
  // Bias [2, 3, 4], axis 1, numAxes 1: three values; a 4-value weight would
  // have the loops read past it.
  const struct {
    OperatorKind kind;
    // Counts the dimensions covered from axis 1 on. 0 needs a single value, 1 needs 3, 2 needs 3 *
    // 4 = 12, and -1 reaches to the last axis, so 12 as well.
    int32_t numAxes;
    int32_t count;
    bool ok;
  } rows[] = {
      {OperatorKind::Bias, 1, 3, true},   {OperatorKind::Bias, 1, 4, false},   {OperatorKind::Bias, 1, 2, false},
      {OperatorKind::Bias, 2, 6, false},  {OperatorKind::Bias, 0, 1, true},    {OperatorKind::Scale, 1, 3, true},
      {OperatorKind::Scale, 1, 5, false}, {OperatorKind::Scale, -1, 12, true}, {OperatorKind::Scale, -1, 11, false},
  };
  for (const auto& row : rows) {
    // The values start at 1, so entry k of the weight is k + 1 and neighbouring channels get
    // different results.
    KernelRun run(row.kind, TensorLayoutKind::NoLayout, {{2, 3, 4}}, {2, 3, 4}, {iota(row.count, 1.0f)}, {{row.count}});
    if (row.kind == OperatorKind::Bias) {
      run.op.params.bias = {1, row.numAxes};
    } else {
      run.op.params.scale = {1, row.numAxes, 0};
    }
    // One branch is cast to the base because pointers to two unrelated derived classes have no
    // common type for the conditional operator.
    std::unique_ptr<DnnKernelBase> kernel(row.kind == OperatorKind::Bias
                                              ? static_cast<DnnKernelBase*>(new CpuRefB::KerBias<float>())
                                              : new CpuRefB::KerScale<float>());
    // Rows with a bad length compile too. The length is checked when the kernel executes, so the
    // refusal shows up in run().
    ASSERT_TRUE(run.compile(*kernel));
    EXPECT_EQ(run.run(*kernel, {std::vector<float>(24, 1.0f)}), row.ok) << row.count;
    if (!row.ok) {
      EXPECT_EQ(run.output(), std::vector<float>(24, kUntouched)) << row.count;
    } else if (row.kind == OperatorKind::Bias && row.count == 3) {
      // Flat index 4 is the first element of the second channel, since a channel spans 4 values.
      // It is the first place where using bias[0] throughout would be noticed: 2 instead of 1 + 2
      // = 3.
      EXPECT_EQ(run.output()[4], 3.0f);  // (0, 1, 0): 1 + bias[1]
    }
  }
}

TEST(AffineKernelTest, BatchNormVectorLengths) {
  // Channels 2: vectors of 4 work (the rest ignored), of 1 are refused.
  for (const int32_t count : {2, 4, 1}) {
    // Scale 2, bias 1, mean 0 and variance 3, with epsilon 1, give r = 1 / sqrt(3 + 1) = 1/2. The
    // factor on x is then 2 * r = 1, and the bias adds 1.
    KernelRun run(OperatorKind::BatchNorm, TensorLayoutKind::NoLayout, {{1, 2, 2}}, {1, 2, 2},
                  {std::vector<float>(count, 2.0f), std::vector<float>(count, 1.0f), std::vector<float>(count, 0.0f),
                   std::vector<float>(count, 3.0f)},
                  {{count}, {count}, {count}, {count}});
    run.op.params.batchNorm = {1, 1, 0.5f, 1.0f, 0, 0, 0, 0};
    CpuRefB::KerBatchNorm<float> kernel;
    ASSERT_TRUE(run.compile(kernel));
    EXPECT_EQ(run.run(kernel, {{2, 4, 6, 8}}), count >= 2) << count;
    // r = 1/2: x * 1 + 1.
    const std::vector<float> want = count >= 2 ? std::vector<float>{3, 5, 7, 9} : std::vector<float>(4, kUntouched);
    EXPECT_EQ(run.output(), want) << count;
  }
}

// Kind 0 averages and kind 1 takes the maximum; other values pass through unchecked so that tests
// can offer a kind the kernels refuse. The height window goes to axes[0], the width window to
// axes[1].
DnnOperatorParams pool2D(Filter1DParams h, Filter1DParams w, uint32_t kind, uint32_t includePad = 0) {
  DnnOperatorParams params;
  params.pooling2D.filter2DParams.axes[0] = h;
  params.pooling2D.filter2DParams.axes[1] = w;
  params.pooling2D.poolingKind = kind;
  params.pooling2D.poolOption = includePad;
  return params;
}

Filter1DParams window(int32_t kernel, int32_t stride, int32_t before, int32_t after, int32_t dilation,
                      int32_t mode = PaddingExplicit) {
  // The struct's order differs from the argument list: the mode comes second and the stride after
  // the paddings. The fields are plain numbers, so a mix-up would compile without complaint.
  return {kernel, mode, before, after, stride, dilation};
}

// Pass true with NHWC operands and false with NCHW ones; the kernel class and the operand layout
// have to agree.
std::unique_ptr<DnnKernelBase> pooling2D(bool last) {
  return std::unique_ptr<DnnKernelBase>(last ? static_cast<DnnKernelBase*>(new CpuRefNSC::KerPooling2D<float>())
                                             : new CpuRefNCS::KerPooling2D<float>());
}

TEST(PoolingKernelTest, WindowsAndDivisors) {
  // A window of 1 with stride 1 and no padding leaves its axis as it is, so each case exercises
  // the width alone.
  const Filter1DParams one = window(1, 1, 0, 0, 1);
  // Max, kernel 3, dilation 2 over 0..4 at one output: every position in
  // the widened window, not only the taps 0, 2, 4.
  KernelRun wide(OperatorKind::Pooling2D, TensorLayoutKind::NCHW, {{1, 1, 1, 5}}, {1, 1, 1, 1});
  // The widened window spans (3 - 1) * 2 + 1 = 5 positions, the whole input, hence one output. The
  // 9 sits at position 1, between two taps, so a maximum over the taps alone would be 0.
  wide.op.params = pool2D(one, window(3, 1, 0, 0, 2), 1);
  auto k1 = pooling2D(false);
  ASSERT_TRUE(wide.compile(*k1));
  ASSERT_TRUE(wide.run(*k1, {{0, 9, 0, 0, 0}}));
  EXPECT_EQ(wide.output(), std::vector<float>{9});

  // Avg 2 wide, stride 2, paddings 1 / 1 over 3 values: [pad, 1], [2, 3].
  // Taps counted: 1, 2.5; with the padding counted: 0.5, 2.5.
  for (const uint32_t include : {0u, 1u}) {
    KernelRun avg(OperatorKind::Pooling2D, TensorLayoutKind::NCHW, {{1, 1, 1, 3}}, {1, 1, 1, 2});
    // The padded width is 1 + 3 + 1 = 5, which gives (5 - 2) / 2 + 1 = 2 windows after rounding
    // down. Only the first touches padding, so only its divisor changes, from 1 to 2.
    avg.op.params = pool2D(one, window(2, 2, 1, 1, 1), 0, include);
    auto k = pooling2D(false);
    ASSERT_TRUE(avg.compile(*k));
    ASSERT_TRUE(avg.run(*k, {{1, 2, 3}}));
    // The outer parentheses keep the commas inside the braces from being taken as macro argument
    // separators.
    EXPECT_EQ(avg.output(), (include ? std::vector<float>{0.5f, 2.5f} : std::vector<float>{1.0f, 2.5f}));
  }

  // A window wholly in the trailing padding: Avg 0, Max -FLT_MAX.
  for (const uint32_t kind : {0u, 1u}) {
    KernelRun pad(OperatorKind::Pooling2D, TensorLayoutKind::NHWC, {{1, 1, 2, 1}}, {1, 1, 3, 1});
    // The padded width is 2 + 3 = 5 and the windows start at 0, 2 and 4. The first reads 4, the
    // other two lie past the data, and the 5 at position 1 is stepped over. An average with no
    // taps must come out as 0, not as 0 / 0.
    pad.op.params = pool2D(one, window(1, 2, 0, 3, 1), kind);
    auto k = pooling2D(true);
    ASSERT_TRUE(pad.compile(*k));
    ASSERT_TRUE(pad.run(*k, {{4, 5}}));
    EXPECT_EQ(pad.output(), (std::vector<float>{4, kind == 0 ? 0.0f : -FLT_MAX, kind == 0 ? 0.0f : -FLT_MAX}));
  }
}

TEST(PoolingKernelTest, RefusedRunsWriteNothing) {
  const Filter1DParams one = window(1, 1, 0, 0, 1);
  struct Row {
    const char* label;
    DnnOperatorParams params;
    TensorShape in;
    TensorShape out;
  };
  // Shapes are written in NCHW order. In the rows for kind 2 and for countIncludePad the shapes
  // fit, so the parameter alone causes the refusal: a width of 4 under a window spanning 3 does
  // give 2 outputs.
  const Row rows[] = {
      // 'SAME' with stride 2 on 7 rows wants 4 of them.
      {"same off ceil",
       pool2D(window(3, 2, 0, 0, 1, PaddingSame), window(3, 2, 0, 0, 1, PaddingSame), 1),
       {1, 1, 7, 6},
       {1, 1, 3, 3}},
      {"pooling kind 2", pool2D(one, one, 2), {1, 1, 2, 2}, {1, 1, 2, 2}},
      {"countIncludePad with dilation 2", pool2D(one, window(2, 1, 0, 0, 2), 0, 1), {1, 1, 2, 4}, {1, 1, 2, 2}},
      {"channels differ", pool2D(one, one, 1), {1, 1, 2, 2}, {1, 2, 2, 2}},
  };
  for (const bool last : {false, true}) {
    for (const Row& row : rows) {
      // Moves the channel dimension to the end for NHWC, so one table serves both layouts. The
      // input values are not reordered, since a refused run yields no result that depends on them.
      const auto shapeOf = [last](const TensorShape& s) { return last ? TensorShape{s[0], s[2], s[3], s[1]} : s; };
      KernelRun run(OperatorKind::Pooling2D, last ? TensorLayoutKind::NHWC : TensorLayoutKind::NCHW, {shapeOf(row.in)},
                    shapeOf(row.out));
      run.op.params = row.params;
      auto kernel = pooling2D(last);
      ASSERT_TRUE(run.compile(*kernel));
      EXPECT_FALSE(run.run(*kernel, {iota(row.in.Count())})) << row.label;
      EXPECT_EQ(run.output(), std::vector<float>(static_cast<size_t>(row.out.Count()), kUntouched)) << row.label;
    }
  }
  // The shapes are valid for global pooling, 2x2 per channel down to 1x1, which leaves the kind as
  // the reason for the refusal.
  KernelRun global(OperatorKind::GlobalPooling, TensorLayoutKind::NCHW, {{1, 2, 2, 2}}, {1, 2, 1, 1});
  global.op.params.globalPooling.poolingKind = 2;
  CpuRefNCS::KerGlobalPooling<float> kernel;
  ASSERT_TRUE(global.compile(kernel));
  EXPECT_FALSE(global.run(kernel, {iota(8)}));
  EXPECT_EQ(global.output(), std::vector<float>(2, kUntouched));
}

}  // namespace
}  // namespace drav::cpu
