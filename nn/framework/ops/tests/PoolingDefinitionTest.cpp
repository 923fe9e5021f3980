/*
 * Runs small pooling records through the fixture's three entry points: validate for the record
 * alone, runShapes for output sizes and operation counts, and describe for the display texts. The
 * builders at the top turn a few numbers into an operator whose input is operand 0 and whose
 * output is operand 1, so each run passes a two-entry operand table in that order. Validation and
 * the shape rule word their refusals differently, which is why a bad pooling kind appears under
 * two messages.
 */
#include "nn/framework/ops/ActivationKinds.h"
#include "nn/framework/ops/OpPooling.h"
#include "nn/framework/ops/tests/DefinitionTestSupport.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav::test {
namespace {

using PoolingDefinitionTest = DefinitionTest;

// The arguments put stride second and mode last, while the record wants mode second and stride
// fifth. window(3, 2, 0, 0, 1, 1) therefore means kernel 3, stride 2, no pads, dilation 1 and mode
// 1, which describe prints as 'SAME'.
Filter1DParams window(int32_t kernel, int32_t stride = 1, int32_t before = 0, int32_t after = 0, int32_t dilation = 1,
                      int32_t mode = PaddingExplicit) {
  return {kernel, mode, before, after, stride, dilation};
}

// Kind, ceil and activation go in unchecked, so tests can build records that must be refused. Kind
// 0 is average, 1 is maximum, and 2 is the first value out of range.
DnnOperatorParams pool1D(Filter1DParams w, uint32_t kind, uint32_t ceil = 0, uint32_t activation = 0) {
  DnnOperatorParams params;
  params.pooling1D.fusedActivationParams = {activation, 0.0f, 0.0f};
  params.pooling1D.filter1DParams = w;
  params.pooling1D.poolingKind = kind;
  params.pooling1D.ceilMode = ceil;
  return params;
}

// The first window is the height axis and the second the width; describe prints their pads as T/B
// and L/R, so swapping the two would exchange them.
DnnOperatorParams pool2D(Filter1DParams h, Filter1DParams w, uint32_t kind, uint32_t ceil = 0,
                         uint32_t activation = 0) {
  DnnOperatorParams params;
  params.pooling2D.fusedActivationParams = {activation, 0.0f, 0.0f};
  params.pooling2D.filter2DParams.axes[0] = h;
  params.pooling2D.filter2DParams.axes[1] = w;
  params.pooling2D.poolingKind = kind;
  params.pooling2D.ceilMode = ceil;
  return params;
}

DnnOperatorParams global(uint32_t kind, uint32_t activation = 0) {
  DnnOperatorParams params;
  params.globalPooling.fusedActivationParams = {activation, 0.0f, 0.0f};
  params.globalPooling.poolingKind = kind;
  return params;
}

// Operand numbers are positions in the table given to runShapes, so callers must list the input
// first. The layout decides which axes are pooled: with NHWC they are dimensions 1 and 2.
DnnOperator poolOperator(OperatorKind kind, const DnnOperatorParams& params, TensorLayoutKind layout) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  op.params = params;
  op.inputs = {0};
  op.outputs = {1};
  op.inLayouts = {{layout, DeviceKind::CPU, StorageDataKind::Fp32}};
  op.outLayouts = op.inLayouts;
  op.physcLayoutsHash = op.inLayouts[0];
  return op;
}

// Rows with two faults show which check comes first: window(0) with kind 2 reports the kernel, so
// windows are checked before the kind. The negative pad sits on the width, so both axes have to be
// checked before it too.
TEST_F(PoolingDefinitionTest, RecordChecksInOrder) {
  const std::string kindText = "Illegal parameter: poolingKind MUST in [0, PoolingKindCount)";
  const struct {
    OperatorKind kind;
    DnnOperatorParams params;
    std::string error;
  } rows[] = {
      {OperatorKind::Pooling1D, pool1D(window(0), 2), "Illegal parameter: Kernel size should >= 1"},
      {OperatorKind::Pooling1D, pool1D(window(2, 0), 2), "Illegal parameter: Stride should >= 1"},
      {OperatorKind::Pooling1D, pool1D(window(2), 2), kindText},
      {OperatorKind::Pooling1D, pool1D(window(2), 0xFFFFFFFFu), kindText},
      {OperatorKind::Pooling1D, pool1D(window(2), 1, 0, 20),
       "Illegal parameter: activationKind MUST in [0, ActivationKindCount)"},
      {OperatorKind::Pooling2D, pool2D(window(2), window(2, 1, -1), 2), "Illegal parameter: Padding should >= 0"},
      {OperatorKind::Pooling2D, pool2D(window(2), window(2), 2), kindText},
      {OperatorKind::Pooling2D, pool2D(window(2), window(2), 1, 7), ""},  // ceilMode is not checked
      {OperatorKind::GlobalPooling, global(2), kindText},
      {OperatorKind::GlobalPooling, global(1), ""},
  };
  for (const auto& row : rows) EXPECT_EQ(validate(row.kind, row.params), row.error);
  DnnOperatorParams three;
  // Valid windows on all axes leave the kind as the record's single fault.
  for (auto& axis : three.pooling3D.filter3DParams.axes) axis = window(1);
  three.pooling3D.poolingKind = 3;
  EXPECT_EQ(validate(OperatorKind::Pooling3D, three), kindText);
}

// In the row comments c is the input plus both pads minus the window's extent, and q is c / stride
// rounded up. Ceil mode gives q + 1 if q x stride is below the input size, else q if (q - 1) x
// stride is, else it refuses. Input 10, kernel 3, stride 2 has c = 7: floor mode gives 7 / 2 + 1 =
// 4, ceil mode has q = 4 and gives 5.
TEST_F(PoolingDefinitionTest, OutputSizesAsATable) {
  const struct {
    const char* label;
    OperatorKind kind;
    DnnOperatorParams params;
    TensorLayoutKind layout;
    // A dilated kernel spans (kernel - 1) x dilation + 1 elements. In the dilation row the height
    // spans 5, so (9 + 2 - 5) / 1 + 1 = 7, and the width spans 4, so (10 + 1 - 4) / 2 + 1 = 4.
    TensorShape input;
    TensorShape output;  // rank 0: refused
    std::string error;
  } rows[] = {
      {"floor", OperatorKind::Pooling1D, pool1D(window(3, 2), 1), TensorLayoutKind::NCW, {1, 4, 10}, {1, 4, 4}, ""},
      // Last window starts at 8 < 10.
      {"ceil q+1",
       OperatorKind::Pooling1D,
       pool1D(window(3, 2), 1, 1),
       TensorLayoutKind::NCW,
       {1, 4, 10},
       {1, 4, 5},
       ""},
      // c = 4, q = 2 and 2 x 2 < 5.
      {"ceil pads q+1",
       OperatorKind::Pooling1D,
       pool1D(window(2, 2, 0, 1), 0, 1),
       TensorLayoutKind::NWC,
       {1, 5, 2},
       {1, 3, 2},
       ""},
      // c = 6, q = 3: 6 < 6 fails, 2 x 2 < 6 holds.
      {"ceil q",
       OperatorKind::Pooling1D,
       pool1D(window(2, 2, 0, 2), 0, 1),
       TensorLayoutKind::NCW,
       {1, 1, 6},
       {1, 1, 3},
       ""},
      // c = 7, q = 4: neither 8 nor 6 is below 6.
      {"ceil none",
       OperatorKind::Pooling1D,
       pool1D(window(2, 2, 0, 3), 0, 1),
       TensorLayoutKind::NCW,
       {1, 1, 6},
       {},
       "Pooling1D op illegal output size"},
      {"same",
       OperatorKind::Pooling2D,
       pool2D(window(3, 2, 0, 0, 1, 1), window(3, 2, 0, 0, 1, 1), 1),
       TensorLayoutKind::NCHW,
       {2, 3, 7, 6},
       {2, 3, 4, 3},
       ""},
      {"dilation",
       OperatorKind::Pooling2D,
       pool2D(window(3, 1, 1, 1, 2), window(2, 2, 0, 1, 3), 0),
       TensorLayoutKind::NHWC,
       {1, 9, 10, 3},
       {1, 7, 4, 3},
       ""},
      {"ceil 2d none",
       OperatorKind::Pooling2D,
       pool2D(window(2, 2, 0, 9), window(2, 2), 1, 1),
       TensorLayoutKind::NCHW,
       {1, 1, 4, 4},
       {},
       "Pooling2D op illegal output size"},
      {"rank 3",
       OperatorKind::Pooling2D,
       pool2D(window(2), window(2), 1),
       TensorLayoutKind::NCHW,
       {1, 3, 6},
       {},
       "Pooling2D op unsupported tensor dim: 3"},
      {"rank 5",
       OperatorKind::Pooling2D,
       pool2D(window(2), window(2), 1),
       TensorLayoutKind::NCHW,
       {1, 3, 6, 6, 6},
       {},
       "Pooling2D op unsupported tensor dim: 5"},
      {"rank 4 1d",
       OperatorKind::Pooling1D,
       pool1D(window(2), 1),
       TensorLayoutKind::NCW,
       {1, 3, 6, 6},
       {},
       "Pooling1D op unsupported tensor dim: 4"},
      {"empty",
       OperatorKind::Pooling2D,
       pool2D(window(2), window(2), 1),
       TensorLayoutKind::NCHW,
       {1, 3, 0, 6},
       {},
       "Pooling2D op empty input"},
      {"kind",
       OperatorKind::Pooling2D,
       pool2D(window(2), window(2), 2),
       TensorLayoutKind::NCHW,
       {1, 3, 6, 6},
       {},
       "Pooling2D op illegal pooling"},
      {"blocked",
       OperatorKind::Pooling2D,
       pool2D(window(2), window(2), 1),
       TensorLayoutKind::NCHWcB,
       {1, 3, 6, 6},
       {},
       "Pooling2D op illegal input/output layout"},
      {"global", OperatorKind::GlobalPooling, global(0), TensorLayoutKind::NCHW, {2, 16, 7, 7}, {2, 16, 1, 1}, ""},
      {"global nhwc", OperatorKind::GlobalPooling, global(1), TensorLayoutKind::NHWC, {2, 7, 5, 16}, {2, 1, 1, 16}, ""},
      {"global rank 6",
       OperatorKind::GlobalPooling,
       global(1),
       TensorLayoutKind::NCHW,
       {1, 1, 1, 1, 1, 1},
       {},
       "GlobalPooling op unsupported tensor dim: 6"},
      {"global kind",
       OperatorKind::GlobalPooling,
       global(4),
       TensorLayoutKind::NCHW,
       {1, 1, 2, 2},
       {},
       "GlobalPooling op illegal pooling"},
  };
  for (const auto& row : rows) {
    std::vector<DnnRWOperand> rw = {operand(row.input), operand({})};
    DnnOpCounters counters;
    const RuleResult result = runShapes(poolOperator(row.kind, row.params, row.layout), rw, {}, counters);
    const bool ok = row.output.Dim() > 0;
    EXPECT_EQ(result.ok, ok) << row.label;
    // The whole list is compared: success must log nothing, and a refusal exactly one message.
    EXPECT_EQ(result.errors, ok ? std::vector<std::string>{} : std::vector<std::string>{row.error}) << row.label;
    if (ok) {
      EXPECT_EQ(rw[1].tensorParams.logicShape, row.output) << row.label;
    }
  }
}

TEST_F(PoolingDefinitionTest, CountsAndPooling3DLeavesItsOutput) {
  // GlobalPooling Avg on [2, 16, 7, 7]: one addition per input element.
  std::vector<DnnRWOperand> rw = {operand({2, 16, 7, 7}), operand({})};
  DnnOpCounters counters;
  ASSERT_TRUE(
      runShapes(poolOperator(OperatorKind::GlobalPooling, global(0), TensorLayoutKind::NCHW), rw, {}, counters).ok);
  // 2 x 16 x 7 x 7 = 1568; averaging costs additions and no comparisons.
  EXPECT_EQ(counters.numAdd, 1568);
  EXPECT_EQ(counters.numComp, 0);
  // Max 3x3 s2 on [1, 2, 7, 7] gives 3x3 outputs: 2 x 9 x 9 comparisons, and
  // a fused ReLU's per-element cost on the 18 outputs.
  rw = {operand({1, 2, 7, 7}), operand({})};
  DnnOpCounters maxCounters;
  // Activation 10 is ReLU. Each side gives (7 - 3) / 2 + 1 = 3, hence 2 x 3 x 3 = 18 outputs.
  ASSERT_TRUE(runShapes(poolOperator(OperatorKind::Pooling2D, pool2D(window(3, 2), window(3, 2), 1, 0, 10),
                                     TensorLayoutKind::NCHW),
                        rw, {}, maxCounters)
                  .ok);
  const DnnOpCounters& relu = GetActivationCost(static_cast<uint32_t>(ActivationKind::ReLU));
  EXPECT_EQ(maxCounters.numComp, 162 + 18 * relu.numComp);
  EXPECT_EQ(maxCounters.numAdd, 18 * relu.numAdd);

  // The preset {9, 9} is a shape this pooling could not produce, since windows of 2 at stride 2
  // would make {1, 2, 2, 2, 2}. Finding it afterwards proves that the rule succeeds without
  // writing the output.
  std::vector<DnnRWOperand> three = {operand({1, 2, 4, 4, 4}), operand({9, 9})};
  DnnOperatorParams params;
  for (auto& axis : params.pooling3D.filter3DParams.axes) axis = window(2, 2);
  const RuleResult result =
      runShapes(poolOperator(OperatorKind::Pooling3D, params, TensorLayoutKind::NCDHW), three, {}, counters);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(three[1].tensorParams.logicShape, (TensorShape{9, 9}));
}

// Stride, pad and dilation go into the title when the axes agree and the pads are even, as in
// s2p0d1; if the axes differ, they are spelled out in the second text. For 'SAME' or uneven 1D
// pads the second text holds the pads alone and begins with a comma. An out-of-range kind is
// described as Invalid, not refused, and Pooling3D yields two empty texts.
TEST_F(PoolingDefinitionTest, TitlesAndDescriptions) {
  using Texts = std::pair<std::string, std::string>;
  const struct {
    OperatorKind kind;
    DnnOperatorParams params;
    Texts texts;
  } rows[] = {
      {OperatorKind::Pooling2D, pool2D(window(3, 2), window(3, 2), 1), {"Pooling2DMax_3x3s2p0d1", ""}},
      {OperatorKind::Pooling2D,
       pool2D(window(3, 1, 1, 2), window(2, 2, 0, 1, 2), 0, 0, 10),
       {"Pooling2DAvg_3x2 (+) ReLU", "s(1,2), p(T=1,B=2,L=0,R=1), d(1,2)"}},
      {OperatorKind::Pooling2D,
       pool2D(window(2, 2, 0, 0, 1, 1), window(2, 2, 0, 0, 1, 1), 0),
       {"Pooling2DAvg_2x2s2d1", ", p('SAME')"}},
      {OperatorKind::Pooling1D, pool1D(window(3, 2, 1, 1, 2), 1), {"Pooling1DMax_3s2p1d2", ""}},
      {OperatorKind::Pooling1D, pool1D(window(3, 1, 0, 1), 0), {"Pooling1DAvg_3s1d1", ", p(L=0,R=1)"}},
      {OperatorKind::Pooling1D,
       pool1D(window(2, 2, 0, 0, 1, 1), 5, 0, 7),
       {"Pooling1DInvalid_2s2d1 (+) LeakyReLU", ", p('SAME')"}},
      {OperatorKind::GlobalPooling, global(0), {"GlobalPoolingAvg", ""}},
      {OperatorKind::GlobalPooling, global(1, 13), {"GlobalPoolingMax (+) Sigmoid", ""}},
      {OperatorKind::Pooling3D, DnnOperatorParams{}, {"", ""}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(describe(poolOperator(row.kind, row.params, TensorLayoutKind::NCHW)), row.texts);
}

}  // namespace
}  // namespace drav::test
