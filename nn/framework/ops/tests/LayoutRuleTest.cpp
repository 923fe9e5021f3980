// The layout rules of the dense, affine, pooling and data-movement kinds:
// which moves they accept and how the axes and pads are carried along.
#include <unistd.h>

#include "nn/framework/ops/LayoutDims.h"
#include "nn/framework/ops/tests/DefinitionTestSupport.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav::test {
namespace {

using LayoutRuleTest = DefinitionTest;
using K = TensorLayoutKind;
using D = StorageDataKind;

// Runs the kind's layout rule for a move from `from` (fp32) to `to`.
bool move(DnnOperator& op, K from, K to, D toKind = D::Fp32) {
  // The operator comes in by reference and the rule edits its params, so calls on one operator
  // build on each other. The source layout is set anew here each time, while an axis or pad moved
  // by an earlier call stays moved.
  op.physcLayoutsHash = {from, DeviceKind::CPU, D::Fp32};
  DnnPhyscLayouts layouts;
  DnnPhyscLayoutsConverter converter(layouts, {to, DeviceKind::CPU, toKind}, nullptr);
  return op.Accept(converter);
}

// The inputs get indices 0 to inputs - 1 and the single output gets 9, which stays apart from them
// for the one or two inputs used here.
DnnOperator operatorOf(OperatorKind kind, size_t inputs) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  for (size_t i = 0; i < inputs; ++i) op.inputs.push_back(static_cast<int32_t>(i));
  op.outputs = {9};
  return op;
}

TEST_F(LayoutRuleTest, DenseKindsKeepTheirLayout) {
  DnnOperator fc = operatorOf(OperatorKind::FullyConnected, 1);
  EXPECT_TRUE(move(fc, K::NoLayout, K::NoLayout));
  EXPECT_FALSE(move(fc, K::NCHW, K::NHWC));   // the axis is not converted
  // The same change of layout passes once the target kind is S8, so the answer depends on the data
  // kind as well as on the two layouts.
  EXPECT_TRUE(move(fc, K::NCHW, K::NHWC, D::S8));
  DnnOperator mm = operatorOf(OperatorKind::MatMul, 2);
  EXPECT_FALSE(move(mm, K::NoLayout, K::NCHW));
  DnnOperator pool = operatorOf(OperatorKind::Pooling2D, 1);
  EXPECT_TRUE(move(pool, K::NCHW, K::NHWC));
  DnnOperator global = operatorOf(OperatorKind::GlobalPooling, 1);
  EXPECT_TRUE(move(global, K::NHWC, K::NCHWcB));
}

TEST_F(LayoutRuleTest, AffineKindsCarryTheirAxis) {
  DnnOperator bn = operatorOf(OperatorKind::BatchNorm, 1);
  // Axis 1 is the channel in NCHW. It must stay 1 when the layout is kept and become 3 in NHWC,
  // where the channel is last.
  bn.params.batchNorm.axis = 1;
  EXPECT_TRUE(move(bn, K::NCHW, K::NCHW));
  EXPECT_EQ(bn.params.batchNorm.axis, 1);
  EXPECT_TRUE(move(bn, K::NCHW, K::NHWC));
  EXPECT_EQ(bn.params.batchNorm.axis, 3);
  EXPECT_FALSE(move(bn, K::NHWC, K::NHWCc4));  // no single channel position
  EXPECT_FALSE(move(bn, K::NHWC, K::NCHW, D::S8));
  // Two refused moves came before this check. The axis still being 3 shows that a refusal leaves
  // the params untouched.
  EXPECT_EQ(bn.params.batchNorm.axis, 3);

  // An accepted row moves channel axis 1 to 3. A numAxes other than 1, or a second input, refuses
  // the change of layout and must leave the axis at 1.
  const struct {
    OperatorKind kind;
    size_t inputs;
    int32_t numAxes;
    bool ok;
    int32_t axis;
  } rows[] = {
      {OperatorKind::Bias, 1, 1, true, 3},   {OperatorKind::Scale, 1, 1, true, 3},
      {OperatorKind::Bias, 1, 2, false, 1},  {OperatorKind::Scale, 1, -1, false, 1},
      {OperatorKind::Bias, 2, 1, false, 1},  {OperatorKind::Scale, 2, 1, false, 1},
  };
  for (const auto& row : rows) {
    DnnOperator op = operatorOf(row.kind, row.inputs);
    // Both names are references into op.params, so the checks after the move read what the rule
    // wrote, not a copy.
    int32_t& axis = row.kind == OperatorKind::Bias ? op.params.bias.axis : op.params.scale.axis;
    int32_t& numAxes = row.kind == OperatorKind::Bias ? op.params.bias.numAxes : op.params.scale.numAxes;
    axis = 1;
    numAxes = row.numAxes;
    EXPECT_EQ(move(op, K::NCHW, K::NHWC), row.ok) << row.numAxes << " " << row.inputs;
    EXPECT_EQ(axis, row.axis);
    // Rows refused above pass here too: with the layout kept there is no axis to convert, so
    // numAxes and the second input do not matter.
    EXPECT_TRUE(move(op, K::NCHW, K::NCHW));  // a move that keeps the layout
    EXPECT_FALSE(move(op, K::NCHW, K::NCHW, D::S8));
  }
}

TEST_F(LayoutRuleTest, MovementKindsCarryAxesAndPads) {
  // Axis kinds: the axis follows its dim from NCHW to NHWC and back.
  const struct {
    // Axes count stored dims, and negative ones count from the end. Axis -1 in NCHW is W, stored
    // at 2 in NHWC; axis 2 in NCDHW is D, stored at 1 in NDHWC.
    OperatorKind kind;
    int32_t axis;
    K from, to;
    bool ok;
    int32_t after;
  } axisRows[] = {
      {OperatorKind::Concat, 1, K::NCHW, K::NHWC, true, 3},  {OperatorKind::Concat, -1, K::NCHW, K::NHWC, true, 2},
      {OperatorKind::Concat, 3, K::NHWC, K::NCHW, true, 1},  {OperatorKind::Concat, 1, K::NCHW, K::NCW, false, 1},
      {OperatorKind::Concat, 1, K::NCS, K::NSC, false, 1},   {OperatorKind::Split, 1, K::NCHW, K::NHWC, true, 3},
      {OperatorKind::Split, 2, K::NCDHW, K::NDHWC, true, 1}, {OperatorKind::Split, 0, K::NoLayout, K::NCHW, false, 0},
  };
  for (const auto& row : axisRows) {
    DnnOperator op = operatorOf(row.kind, 1);
    int32_t& axis = row.kind == OperatorKind::Concat ? op.params.concat.axis : op.params.split.axis;
    axis = row.axis;
    EXPECT_EQ(move(op, row.from, row.to), row.ok) << GetLayoutKindName(row.from) << " " << row.axis;
    // The `after` value of a refused row is not compared.
    if (row.ok) {
      EXPECT_EQ(axis, row.after);
    }
  }

  DnnOperator slice = operatorOf(OperatorKind::Slice, 1);
  // Axis 1 is C and goes to 3; axis -1 is W and goes to 2, so a negative axis comes back as a
  // non-negative one.
  slice.params.slice.axes = {2, {1, -1}};
  EXPECT_TRUE(move(slice, K::NCHW, K::NHWC));
  EXPECT_EQ(slice.params.slice.axes.values[0], 3);
  EXPECT_EQ(slice.params.slice.axes.values[1], 2);
  // With the axes coming from an input there are no values in the params to rewrite, so the change
  // of layout is refused.
  slice.params.slice.axesFromInput = 1;
  EXPECT_FALSE(move(slice, K::NCHW, K::NHWC));

  DnnOperator pad = operatorOf(OperatorKind::Pad, 1);
  // Each pad differs from the others, so a wrong permutation shows up. NHWC takes the NCHW entries
  // 0, 2, 3, 1, which turns {4, 5, 6, 7} into {4, 6, 7, 5}.
  pad.params.pad.padsB = {4, {0, 1, 2, 3}};
  pad.params.pad.padsE = {4, {4, 5, 6, 7}};
  EXPECT_TRUE(move(pad, K::NCHW, K::NHWC));
  EXPECT_EQ(std::vector<int64_t>(pad.params.pad.padsB.values, pad.params.pad.padsB.values + 4),
            (std::vector<int64_t>{0, 2, 3, 1}));
  EXPECT_EQ(std::vector<int64_t>(pad.params.pad.padsE.values, pad.params.pad.padsE.values + 4),
            (std::vector<int64_t>{4, 6, 7, 5}));
  // The way back starts from the permuted pads: C's pad of 1 sits last in NHWC and returns to
  // index 1.
  EXPECT_TRUE(move(pad, K::NHWC, K::NCHW));
  EXPECT_EQ(pad.params.pad.padsB.values[1], 1);
  EXPECT_FALSE(move(pad, K::NCHW, K::NCW)) << "no permutation between ranks";
  pad.params.pad.padsB.count = 3;
  EXPECT_FALSE(move(pad, K::NCHW, K::NHWC)) << "fewer pads than the new rank";
  pad.params.pad.padsB.count = 4;
  pad.params.pad.padFlag1 = 1;
  EXPECT_FALSE(move(pad, K::NCHW, K::NHWC)) << "pads from an input cannot be moved";

  DnnOperator crop = operatorOf(OperatorKind::Crop, 2);
  EXPECT_FALSE(move(crop, K::NCHW, K::NHWC)) << "axis mode names stored axes";
  EXPECT_TRUE(move(crop, K::NCHW, K::NCHW));
  // The other crop mode accepts the move that axis mode has just refused.
  crop.params.crop.cropOption = 1;
  EXPECT_TRUE(move(crop, K::NCHW, K::NHWC));

  for (const OperatorKind kind : {OperatorKind::Tile, OperatorKind::Expand}) {
    DnnOperator op = operatorOf(kind, 1);
    EXPECT_FALSE(move(op, K::NCHW, K::NHWC));
  }
  DnnOperator permute = operatorOf(OperatorKind::Permute, 1);
  // Permute takes a new data kind as long as the layout is kept.
  EXPECT_TRUE(move(permute, K::NCHW, K::NCHW, D::S8));
  EXPECT_FALSE(move(permute, K::NCHW, K::NHWC));
}

TEST(LayoutDimsTest, FourDimsThroughTheLayoutPositions) {
  // The dims are all different, so a swapped position cannot pass. Read as NHWC, {1, 2, 3, 4} has
  // its channel last: c is 4, h is 2 and w is 3.
  const TensorShape shape{1, 2, 3, 4};
  DimsNCHW d;
  ASSERT_TRUE(GetDimsNCHW(K::NCHW, shape, d));
  EXPECT_EQ((std::vector<int32_t>{d.n, d.c, d.h, d.w}), (std::vector<int32_t>{1, 2, 3, 4}));
  ASSERT_TRUE(GetDimsNCHW(K::NHWC, shape, d));
  EXPECT_EQ((std::vector<int32_t>{d.n, d.c, d.h, d.w}), (std::vector<int32_t>{1, 4, 2, 3}));
  TensorShape out{0, 0, 0, 0};
  // The dims go in as n, c, h, w and are stored by layout: 5, 6, 7, 8 become {5, 7, 8, 6} in NHWC.
  ASSERT_TRUE(SetDimsNCHW(K::NHWC, {5, 6, 7, 8}, out));
  EXPECT_EQ(out, (TensorShape{5, 7, 8, 6}));
  for (const K refused : {K::NoLayout, K::NCW, K::NCDHW, K::NCS, K::NHWCc4}) {
    EXPECT_FALSE(GetDimsNCHW(refused, shape, d)) << GetLayoutKindName(refused);
    EXPECT_FALSE(SetDimsNCHW(refused, {5, 6, 7, 8}, out)) << GetLayoutKindName(refused);
  }
  EXPECT_FALSE(GetDimsNCHW(K::NCHW, TensorShape{2, 3}, d)) << "positions past the shape's rank";
  // The check report goes to standard output; the death test reads stderr.
  EXPECT_DEATH(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        GetDimsNCHW(static_cast<K>(20), shape, d);
      },
      "tensorLayoutKind >= 0 && tensorLayoutKind < TensorLayoutKindCount");
}

}  // namespace
}  // namespace drav::test
