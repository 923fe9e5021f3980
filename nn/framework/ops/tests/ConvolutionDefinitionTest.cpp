/*
 * Checks the convolution operators in one, two and three dimensions, plain and transposed.
 * Builders make filter axes, records and operators, and the tests follow an operator's path: the
 * record is validated alone, data kinds are passed on, the output shape and costs are worked out,
 * and the texts are printed. Each operator reads operand 0 and weight 0 and, unless a test changes
 * that, writes operand 1. The layout tells the shape rule where the channels and spatial
 * dimensions are, so the same shape can pass in one layout and fail in another.
 */
#include "nn/framework/ops/tests/DefinitionTestSupport.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav::test {
namespace {

using ConvolutionDefinitionTest = DefinitionTest;

// The arguments are ordered by how often the tests need them, not as the fields are: the
// initializer puts the mode second and the stride after the paddings. All are int32_t, so a wrong
// order would compile without complaint.
Filter1DParams axis(int32_t kernel, int32_t stride = 1, int32_t before = 0, int32_t after = 0, int32_t dilation = 1,
                    int32_t mode = PaddingExplicit) {
  return {kernel, mode, before, after, stride, dilation};
}

// Axis 0 is the height and axis 1 the width, which fixes the order of the sizes in the printed
// titles. The activation constants are finite for every call, so a bad activation can fail only by
// its kind.
DnnOperatorParams conv2D(Filter1DParams h, Filter1DParams w, int32_t inC, int32_t outC, int32_t groups,
                         uint32_t activation = 0) {
  DnnOperatorParams params;
  params.conv2D.fusedActivationParams = {activation, 0.0f, 6.0f};
  params.conv2D.filter2DParams.axes[0] = h;
  params.conv2D.filter2DParams.axes[1] = w;
  params.conv2D.inC = inC;
  params.conv2D.outC = outC;
  params.conv2D.groups = groups;
  return params;
}

TEST_F(ConvolutionDefinitionTest, RecordChecksInOrder) {
  const Filter1DParams good = axis(3);
  // The first two rows hold several faults to pin the order. In the first, the height has stride
  // 0, padding -1 and dilation 0, but the width's kernel of 0 is reported. In the second, the
  // width's padding of -1 comes before the height's stride of 0. After the filter come input
  // channels, output channels, groups and last the activation.
  struct Row {
    DnnOperatorParams params;
    std::string error;
  } rows[] = {
      // Every filter test covers both axes before the next begins.
      {conv2D(axis(3, 0, -1, 0, 0), axis(0), 0, 0, 0), "Illegal parameter: Kernel size should >= 1"},
      {conv2D(axis(3, 0, 0, 0, 0), axis(3, 1, 0, -1), 0, 0, 0), "Illegal parameter: Padding should >= 0"},
      {conv2D(good, axis(3, 0, 0, 0, 0), 0, 0, 0), "Illegal parameter: Stride should >= 1"},
      {conv2D(good, axis(3, 1, 0, 0, 0), 0, 0, 0), "Illegal parameter: Dilation should >= 1"},
      {conv2D(good, good, 0, 0, 0), "Illegal parameter: Input channels should >= 1"},
      {conv2D(good, good, -1, 1, 1), "Illegal parameter: Input channels should >= 1"},
      {conv2D(good, good, 1, 0, 0), "Illegal parameter: Output channels should >= 1"},
      {conv2D(good, good, 1, 1, 0), "Illegal parameter: Groups should >= 1"},
      {conv2D(good, good, 1, 1, -1), "Illegal parameter: Groups should >= 1"},
      {conv2D(good, good, 1, 1, 1, 20), "Illegal parameter: activationKind MUST in [0, ActivationKindCount)"},
      {conv2D(good, good, 6, 4, 4), ""},  // the channel split is the shape rule's
  };
  for (const Row& row : rows) EXPECT_EQ(validate(OperatorKind::Conv2D, row.params), row.error);

  DnnOperatorParams one;
  // The one- and three-dimensional records have filters of their own, so each gets one fault to
  // show that its axes are tested too. In the 3D record it sits in the last axis, which a loop
  // over two axes would not reach.
  one.conv1D.filter1DParams = axis(1, 1, 0, 0, 0);
  one.conv1D.inC = one.conv1D.outC = one.conv1D.groups = 1;
  EXPECT_EQ(validate(OperatorKind::Conv1DTranspose, one), "Illegal parameter: Dilation should >= 1");
  DnnOperatorParams three;
  for (auto& a : three.conv3D.filter3DParams.axes) a = axis(1);
  three.conv3D.filter3DParams.axes[2].stride = -1;
  three.conv3D.inC = three.conv3D.outC = three.conv3D.groups = 1;
  EXPECT_EQ(validate(OperatorKind::Conv3D, three), "Illegal parameter: Stride should >= 1");
}

// One case of the shape rule. An accepted row is compared with output and a refused one with
// error, so the other field of each row is left empty.
struct ShapeRow {
  const char* label;
  OperatorKind kind;
  DnnOperatorParams params;
  TensorLayoutKind layout;
  TensorShape input;
  bool ok;
  TensorShape output;  // or
  std::string error;
};

DnnOperatorParams conv1D(Filter1DParams a, int32_t inC, int32_t outC, int32_t groups) {
  DnnOperatorParams params;
  params.conv1D.filter1DParams = a;
  params.conv1D.inC = inC;
  params.conv1D.outC = outC;
  params.conv1D.groups = groups;
  return params;
}

DnnOperatorParams conv3D(Filter1DParams a, int32_t inC, int32_t outC) {
  DnnOperatorParams params;
  for (auto& each : params.conv3D.filter3DParams.axes) each = a;
  params.conv3D.inC = inC;
  params.conv3D.outC = outC;
  params.conv3D.groups = 1;
  return params;
}

DnnOperator convOperator(OperatorKind kind, const DnnOperatorParams& params, TensorLayoutKind layout) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  op.params = params;
  op.inputs = {0};
  op.outputs = {1};
  op.weights = {0};
  op.inLayouts = {{layout, DeviceKind::CPU, StorageDataKind::Fp32}};
  op.outLayouts = op.inLayouts;
  op.physcLayoutsHash = op.inLayouts[0];
  return op;
}

// Explicit padding gives (in + before + after - span) / stride + 1, rounded down in the division,
// where span is (kernel - 1) * dilation + 1. For conv1d that is (10 + 2 - 3) / 2 + 1 = 5. In the
// nhwc row the width's span is 4 * 2 + 1 = 9, so (12 - 9) / 2 + 1 = 2. Transposed rows go the
// other way with (in - 1) * stride + kernel: 4 * 2 + 2 = 10 for k2s2, and 4 * 2 + 1 = 9 for k1s2.
TEST_F(ConvolutionDefinitionTest, ShapesAsATable) {
  // With PaddingSame the output is the input divided by the stride, rounded up, so 7 gives 4 and 6
  // gives 3. The padding of 5 is there to show that explicit values are ignored in this mode;
  // counted in, it would give larger outputs.
  const Filter1DParams same2 = axis(3, 2, 5, 0, 1, PaddingSame);
  const ShapeRow rows[] = {
      {"conv1d",
       OperatorKind::Conv1D,
       conv1D(axis(3, 2, 1, 1), 8, 4, 1),
       TensorLayoutKind::NCW,
       {1, 8, 10},
       true,
       {1, 4, 5},
       ""},
      {"conv1d same",
       OperatorKind::Conv1D,
       conv1D(axis(3, 2, 7, 0, 1, PaddingSame), 8, 4, 1),
       TensorLayoutKind::NCW,
       {1, 8, 10},
       true,
       {1, 4, 5},
       ""},
      {"same stride 2",
       OperatorKind::Conv2D,
       conv2D(same2, same2, 3, 5, 1),
       TensorLayoutKind::NCHW,
       {2, 3, 7, 6},
       true,
       {2, 5, 4, 3},
       ""},
      {"nhwc",
       OperatorKind::Conv2D,
       conv2D(axis(3, 1, 1, 1), axis(5, 2, 0, 0, 2), 3, 8, 1),
       TensorLayoutKind::NHWC,
       {1, 9, 12, 3},
       true,
       {1, 9, 2, 8},
       ""},
      {"transposed k2s2",
       OperatorKind::Conv2DTranspose,
       conv2D(axis(2, 2), axis(2, 2), 4, 2, 1),
       TensorLayoutKind::NCHW,
       {1, 4, 5, 3},
       true,
       {1, 2, 10, 6},
       ""},
      {"transposed k1s2",
       OperatorKind::Conv2DTranspose,
       conv2D(axis(1, 2), axis(2, 1), 4, 2, 1),
       TensorLayoutKind::NCHW,
       {1, 4, 5, 3},
       true,
       {1, 2, 9, 4},
       ""},
      {"conv3d",
       OperatorKind::Conv3D,
       conv3D(axis(3, 1, 1, 1), 2, 6),
       TensorLayoutKind::NDHWC,
       {1, 4, 5, 6, 2},
       true,
       {1, 4, 5, 6, 6},
       ""},
      {"inC groups",
       OperatorKind::Conv2D,
       conv2D(axis(1), axis(1), 6, 4, 4),
       TensorLayoutKind::NCHW,
       {1, 6, 2, 2},
       false,
       {},
       "Conv2D op inputC % groups != 0"},
      {"outC groups",
       OperatorKind::Conv2D,
       conv2D(axis(1), axis(1), 4, 6, 4),
       TensorLayoutKind::NCHW,
       {1, 4, 2, 2},
       false,
       {},
       "Conv2D op outputC % groups != 0"},
      {"blocked layout",
       OperatorKind::Conv2D,
       conv2D(axis(1), axis(1), 4, 4, 1),
       TensorLayoutKind::NCHWcB,
       {1, 4, 2, 2},
       false,
       {},
       "Conv2D op illegal input/output layout"},
      {"empty",
       OperatorKind::Conv2D,
       conv2D(axis(1), axis(1), 4, 4, 1),
       TensorLayoutKind::NCHW,
       {1, 4, 0, 2},
       false,
       {},
       "Conv2D op empty input"},
      {"rank 5",
       OperatorKind::Conv2D,
       conv2D(axis(1), axis(1), 4, 4, 1),
       TensorLayoutKind::NCHW,
       {1, 4, 2, 2, 2},
       false,
       {},
       "Conv2D op unsupported tensor dim: 5"},
      {"rank S+1",
       OperatorKind::Conv2DTranspose,
       conv2D(axis(1), axis(1), 4, 4, 1),
       TensorLayoutKind::NCHW,
       {4, 2, 2},
       false,
       {},
       "Conv2DTranspose op unsupported tensor dim: 3"},
      {"no positions",
       OperatorKind::Conv1D,
       conv1D(axis(1), 4, 4, 1),
       TensorLayoutKind::NCS,
       {1, 4, 2},
       false,
       {},
       "Conv1D op illegal input layout"},
      {"inC",
       OperatorKind::Conv2D,
       conv2D(axis(1), axis(1), 4, 4, 1),
       TensorLayoutKind::NHWC,
       {1, 4, 2, 3},
       false,
       {},
       "Conv2D op illegal inputC"},
  };
  for (const ShapeRow& row : rows) {
    std::vector<DnnRWOperand> rw{operand(row.input), operand({})};
    // A weight must be present, but its shape {1} fits none of the filters and the accepted rows
    // still pass: the output shape follows from the record, the layout and the input.
    std::vector<DnnROOperand> ro(1);
    ro[0].tensorParams.dataKind = StorageDataKind::Fp32;
    ro[0].tensorParams.logicShape = {1};
    const DnnOperator op = convOperator(row.kind, row.params, row.layout);
    DnnOpCounters counters;
    const RuleResult result = runShapes(op, rw, ro, counters);
    EXPECT_EQ(result.ok, row.ok) << row.label;
    if (row.ok) {
      EXPECT_EQ(rw[1].tensorParams.logicShape, row.output) << row.label;
    } else {
      EXPECT_EQ(result.errors, std::vector<std::string>{row.error}) << row.label;
      // A refused operator must leave its output as it was, so that no half-computed shape reaches
      // later operators.
      EXPECT_EQ(rw[1].tensorParams.logicShape, TensorShape{}) << row.label;
    }
    // The height of this row has kernel 1 and stride 2, which leaves gaps between the written
    // positions. That draws a warning but no refusal, and the row is still accepted. All other
    // rows must stay silent.
    const bool warned = std::string(row.label) == "transposed k1s2";
    EXPECT_EQ(result.warnings.size(), warned ? 1u : 0u) << row.label;
    if (warned) {
      EXPECT_EQ(result.warnings[0],
                "transposed convolution with stride above kernel size: output size follows the explicit-padding rule");
    }
  }
}

TEST_F(ConvolutionDefinitionTest, DataKindsAndQuantizedChecks) {
  std::vector<DnnRWOperand> rw{operand({1, 4, 3, 3}, StorageDataKind::S8), operand({}), operand({})};
  std::vector<DnnROOperand> ro(1);
  ro[0].tensorParams.dataKind = StorageDataKind::S8;
  ro[0].tensorParams.logicShape = {4, 4, 1, 1};
  DnnOperator op =
      convOperator(OperatorKind::Conv2DTranspose, conv2D(axis(1), axis(1), 4, 4, 1), TensorLayoutKind::NCHW);
  // The extra output and, further down, the extra input are tried one at a time, so each message
  // has one possible cause.
  op.outputs = {1, 2};
  EXPECT_EQ(runDataKinds(op, rw, ro).errors, std::vector<std::string>{"Conv2DTranspose op #outputs != 1"});
  op.outputs = {1};
  op.inputs = {0, 2};
  EXPECT_EQ(runDataKinds(op, rw, ro).errors, std::vector<std::string>{"Conv2DTranspose op #inputs != 1"});
  op.inputs = {0};
  ASSERT_TRUE(runDataKinds(op, rw, ro).ok);
  EXPECT_EQ(rw[1].tensorParams.dataKind, StorageDataKind::S8);

  // The same operands now go through the shape rule as Conv2D with S8 as the physical data kind.
  // From here on the quantization parameters are completed step by step, and each call expects the
  // next obstacle.
  op.kind = static_cast<int32_t>(OperatorKind::Conv2D);
  op.physcLayoutsHash.dataKind = StorageDataKind::S8;
  DnnOpCounters counters;
  EXPECT_EQ(runShapes(op, rw, ro, counters).errors, std::vector<std::string>{"Conv2D op missing quantize params"});
  // All three tensors get valid per-tensor parameters first, so that the change after the loop is
  // the one thing wrong.
  for (auto* params : {&rw[0].tensorParams, &rw[1].tensorParams, &ro[0].tensorParams}) {
    params->isQuantized = 1;
    params->quant.bitDepth = 8;
    params->quant.numScaleAndZeroPoints = 1;
  }
  rw[1].tensorParams.quant.numScaleAndZeroPoints = 3;  // per channel
  EXPECT_EQ(runShapes(op, rw, ro, counters).errors,
            std::vector<std::string>{"Conv2D op requires per-tensor quantization for input/output"});
  rw[1].tensorParams.quant.numScaleAndZeroPoints = 1;
  // Four scales match the four output channels. More than one scale is refused for the input and
  // output but accepted for the weight.
  ro[0].tensorParams.quant.numScaleAndZeroPoints = 4;  // per-channel weight scales are fine
  EXPECT_TRUE(runShapes(op, rw, ro, counters).ok);
  EXPECT_EQ(rw[1].tensorParams.logicShape, (TensorShape{1, 4, 3, 3}));

  op.weights.clear();
  EXPECT_EQ(runShapes(op, rw, ro, counters).errors, std::vector<std::string>{"Conv2D op #weight < 1"});
}

TEST_F(ConvolutionDefinitionTest, CountsMultiplyAccumulatesAndTheActivation) {
  std::vector<DnnRWOperand> rw{operand({1, 32, 8, 8}), operand({})};
  std::vector<DnnROOperand> ro(1);
  const DnnOperator op = convOperator(OperatorKind::Conv2D, conv2D(axis(3, 1, 1, 1), axis(3, 1, 1, 1), 32, 64, 2, 10),
                                      TensorLayoutKind::NCHW);
  DnnOpCounters counters;
  ASSERT_TRUE(runShapes(op, rw, ro, counters).ok);
  // Each output value reads 32 / 2 = 16 input channels through a 3 x 3 kernel, so 16 * 9 products.
  // There are 64 output channels with 8 * 8 = 64 positions each, as padding 1 keeps the size,
  // which makes 589824 in total.
  EXPECT_EQ(counters.numMacc, 16 * 9 * 64 * 64);
  // The fused activation of kind 10 runs once on each output value: 64 channels times 64
  // positions.
  EXPECT_EQ(counters.numComp, 64 * 64);
  // Transposed: the input's spatial size counts.
  std::vector<DnnRWOperand> rw2{operand({1, 4, 5, 3}), operand({})};
  DnnOpCounters transposed;
  ASSERT_TRUE(runShapes(convOperator(OperatorKind::Conv2DTranspose, conv2D(axis(2, 2), axis(2, 2), 4, 2, 1),
                                     TensorLayoutKind::NCHW),
                        rw2, ro, transposed)
                  .ok);
  // A 2 x 2 kernel times 4 input and 2 output channels, at the 5 * 3 = 15 input positions, gives
  // 480. Counting the 10 x 6 output positions instead would give four times as much.
  EXPECT_EQ(transposed.numMacc, 4 * 4 * 2 * 15);
}

// Values that are equal on both sides and axes are folded into the title, as in s1p1, and
// otherwise spelled out in the description, as in s(2,1). Groups equal to the input channels give
// the Dw prefix, and m is the output channels per input channel: 64 / 32 prints m2, while 32 / 32
// prints nothing. The 2D titles leave out a dilation of 1, but the 1D title prints d1. SAME
// padding has no numbers to show and appears by name.
TEST_F(ConvolutionDefinitionTest, TitlesAndDescriptions) {
  struct Row {
    OperatorKind kind;
    DnnOperatorParams params;
    std::string title;
    std::string description;
  } rows[] = {
      {OperatorKind::Conv2D, conv2D(axis(3, 1, 1, 1), axis(3, 1, 1, 1), 32, 64, 1, 10), "Conv2D3x3s1p1 (+) ReLU",
       "inC=32, outC=64"},
      {OperatorKind::Conv2D, conv2D(axis(3, 1, 1, 1), axis(3, 1, 1, 1), 32, 64, 32), "DwConv2D3x3s1p1m2",
       "inC=32, outC=64"},
      {OperatorKind::Conv2D, conv2D(axis(3, 1, 1, 1), axis(3, 1, 1, 1), 32, 32, 32), "DwConv2D3x3s1p1",
       "inC=32, outC=32"},
      {OperatorKind::Conv2D, conv2D(axis(1, 2, 0, 1, 2), axis(5, 1, 0, 0, 1), 8, 16, 4), "Conv2D1x5g4",
       "s(2,1), p(T=0,B=1,L=0,R=0), d(2,1), inC=8, outC=16"},
      {OperatorKind::Conv2DTranspose,
       conv2D(axis(3, 2, 0, 0, 2, PaddingSame), axis(3, 2, 0, 0, 2, PaddingSame), 1, 1, 1, 7),
       "Conv2DTranspose3x3s2d2 (+) LeakyReLU", "p('SAME'), inC=1, outC=1"},
      {OperatorKind::Conv1D, conv1D(axis(5, 2, 1, 2), 3, 6, 3), "DwConv1Dk5s2d1m2", "p(L=1,R=2), inC=3, outC=6"},
      {OperatorKind::Conv3D, conv3D(axis(3, 1, 1, 1), 2, 4), "Conv3D3x3x3s1p1", "inC=2, outC=4"},
  };
  for (const Row& row : rows) {
    const auto info = describe(convOperator(row.kind, row.params, TensorLayoutKind::NCHW));
    EXPECT_EQ(info.first, row.title);
    EXPECT_EQ(info.second, row.description);
  }
}

}  // namespace
}  // namespace drav::test
