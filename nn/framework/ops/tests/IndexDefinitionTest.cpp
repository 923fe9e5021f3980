// The index-mapping, channel-rearranging, resampling, ReLayout and Custom
// definitions: their shape tables, messages, costs and descriptions.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nn/framework/ops/ResizeKinds.h"
#include "nn/framework/ops/tests/DefinitionTestSupport.h"
#include "nn/framework/runtime/CustomOperator.h"
#include "nn/framework/runtime/Device.h"

namespace drav::test {
namespace {

using IndexDefinitionTest = DefinitionTest;
using D = StorageDataKind;
using L = TensorLayoutKind;

// What one shape run leaves behind. An empty error does not by itself mean success, because a rule
// may fail without logging anything, so tests that expect a silent failure look at ok as well.
struct IndexShapeRun {
  bool ok = false;
  std::string error;
  TensorShape output;
  StorageDataKind outputKind = D::Any;
  int64_t macc = 0;
};

// Operands are numbered inputs first, then the single output: with 2 inputs the inputs are
// operands 0 and 1 and the output is operand 2. Any operand list handed to the rules has to follow
// that order.
DnnOperator indexOp(OperatorKind kind, size_t inputs, L layout = L::NoLayout, L outLayout = L::NoLayout) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  for (size_t i = 0; i < inputs; ++i) op.inputs.push_back(static_cast<int32_t>(i));
  op.outputs.push_back(static_cast<int32_t>(inputs));
  op.inLayouts = {DnnPhyscLayout{layout, DeviceKind::CPU, D::Fp32}};
  // An output layout left at NoLayout follows the input layout, so a caller names both only when
  // the operator changes layout between them.
  op.outLayouts = {DnnPhyscLayout{outLayout == L::NoLayout ? layout : outLayout, DeviceKind::CPU, D::Fp32}};
  // The hash starts as a copy of the input layout. ReLayout refuses a concrete layout here, so its
  // tests overwrite this field.
  op.physcLayoutsHash = op.inLayouts[0];
  return op;
}

// Runs the shape rule on inputs of the given shapes (and optional weights
// and current tensors); the output starts as `output`.
IndexShapeRun indexShapes(const DnnOperator& op, const std::vector<TensorShape>& inputs, const TensorShape& output = {},
                          const std::vector<TensorShape>& weights = {},
                          std::vector<CpuBufferTensor>* tensors = nullptr) {
  // Pushed in the order indexOp numbers them, which is why the output can be read back below as
  // rw.back().
  std::vector<DnnRWOperand> rw;
  for (const TensorShape& s : inputs) rw.push_back(operand(s));
  rw.push_back(operand(output));
  // Weights carry only a shape, no data, so a rule that had to read weight values could not be
  // tested through this helper.
  std::vector<DnnROOperand> ro(weights.size());
  for (size_t i = 0; i < weights.size(); ++i) ro[i].tensorParams.logicShape = weights[i];
  DnnOpCounters counters;
  // The capture has to exist before Accept runs, or the messages logged by the rule would be
  // missed.
  drav::testing::ScopedLogCapture capture;
  // The calculator writes its results into rw and counters, so both are read after Accept and not
  // from the calculator.
  DnnShapeCalculator calculator(rw, &ro, counters, true);
  if (tensors != nullptr) {
    // The index passed to the source is the operand number, so the tensors vector needs an entry
    // for each operand a rule may read; tensors[1] is the data of the second input. The lambda
    // keeps only the pointer, so the vector must outlive the run.
    calculator.SetTensorSource(
        [tensors](int32_t idx) -> CpuBufferTensor& { return (*tensors)[static_cast<size_t>(idx)]; });
  }
  IndexShapeRun r;
  r.ok = op.Accept(calculator);
  // Only the first message is kept: tests compare one exact text, and an empty list gives an empty
  // string.
  const auto errors = capture.texts(logging::LogLevel::Error);
  r.error = errors.empty() ? "" : errors[0];
  r.output = rw.back().tensorParams.logicShape;
  r.macc = counters.numMacc;
  return r;
}

// Folds the data kind verdict into one string: empty when the rule passes, the first message when
// it logged one, and the word false when it failed silently. rwCount covers inputs plus the
// output, so one input means 2. All operands have shape {1}, since these cases turn on operand
// counts.
std::string indexDataKindError(const DnnOperator& op, size_t rwCount, size_t roCount = 0) {
  std::vector<DnnRWOperand> rw(rwCount, operand({1}));
  std::vector<DnnROOperand> ro(roCount);
  const RuleResult r = runDataKinds(op, rw, ro);
  return r.ok ? "" : (r.errors.empty() ? "false" : r.errors[0]);
}

// The output is the data shape with the gathered axis replaced by the whole indices shape, so its
// rank is data rank + indices rank - 1. Data {5,4,3} with indices {2,6} on axis 1 drops the 4 and
// gives {5,2,6,3}; rank 0 indices only drop the axis and give {5,3}. A negative axis counts from
// the end of the data shape.
TEST_F(IndexDefinitionTest, GatherOutputRankAndItsRefusal) {
  DnnOperator fromInput = indexOp(OperatorKind::Gather, 2);
  fromInput.params.gather.dataFromInput = 1;
  struct Row {
    TensorShape data, indices;
    int32_t axis;
    TensorShape want;
  } rows[] = {
      {{5, 4, 3}, {2, 6}, 1, {5, 2, 6, 3}},
      {{5, 4, 3}, {2, 6}, -1, {5, 4, 2, 6}},
      {{5, 4, 3}, {2, 6}, 0, {2, 6, 4, 3}},
      {{5, 4, 3}, {}, 1, {5, 3}},
      {{7}, {3}, -1, {3}},
  };
  for (const Row& row : rows) {
    fromInput.params.gather.axis = row.axis;
    const IndexShapeRun r = indexShapes(fromInput, {row.data, row.indices});
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, row.want) << row.axis;
  }
  // Two rank 5 shapes would give 5 + 5 - 1 = 9 dimensions, more than a tensor shape may have.
  fromInput.params.gather.axis = 0;
  EXPECT_EQ(indexShapes(fromInput, {{2, 2, 2, 2, 2}, {1, 1, 1, 1, 1}}).error, "Gather op illegal output dimension");
  // With rank 3 data, -8 + 3 = -5 is still negative, so the axis names no dimension.
  fromInput.params.gather.axis = -8;
  EXPECT_EQ(indexShapes(fromInput, {{5, 4, 3}, {2}}).error, "Gather op illegal axis");

  // Flag clear: the indices are weight 0 and there is one input.
  DnnOperator fromWeight = indexOp(OperatorKind::Gather, 1);
  // This 0 indexes the read-only operands, which are numbered apart from the inputs and output, so
  // it does not clash with input 0.
  fromWeight.weights = {0};
  fromWeight.params.gather.axis = 1;
  EXPECT_EQ(indexShapes(fromWeight, {{5, 4, 3}}, {}, {{2, 6}}).output, (TensorShape{5, 2, 6, 3}));
  EXPECT_EQ(indexDataKindError(fromWeight, 2, 1), "");
  // Operand counts are checked by the data kind rule, not the shape rule, so these cases go
  // through indexDataKindError.
  fromWeight.weights.clear();
  EXPECT_EQ(indexDataKindError(fromWeight, 2), "Gather op #weights != 1");
  DnnOperator oneInput = indexOp(OperatorKind::Gather, 1);
  oneInput.params.gather.dataFromInput = 1;
  EXPECT_EQ(indexDataKindError(oneInput, 2), "Gather op #inputs != 2");

  // Parameter validation sees no shapes, so it can only test the axis against the general limit.
  // Whether the axis fits the actual data rank is left to the shape rule, as in the -8 case above.
  DnnOperatorParams params{};
  params.gather.axis = 8;
  EXPECT_EQ(validate(OperatorKind::Gather, params), "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)");
  fromInput.params.gather.axis = -2;
  EXPECT_EQ(describe(fromInput), std::make_pair(std::string("Gather"), std::string("axis=-2")));
}

// Both operators pass the data kind rule, yet their shape rule returns false with no message. Both
// halves are asserted because an empty error alone would look like success.
TEST_F(IndexDefinitionTest, GatherNDAndSpaceToDepthNeverShape) {
  DnnOperator gather = indexOp(OperatorKind::GatherND, 1);
  gather.weights = {0};
  EXPECT_EQ(indexDataKindError(gather, 2, 1), "");
  IndexShapeRun r = indexShapes(gather, {{4, 3}}, {}, {{2, 1}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "");
  DnnOperator space = indexOp(OperatorKind::SpaceToDepth, 1, L::NHWC);
  EXPECT_EQ(indexDataKindError(space, 2), "");
  r = indexShapes(space, {{1, 4, 4, 2}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "");
}

TEST_F(IndexDefinitionTest, ScatterNDTakesTheDataShape) {
  const DnnOperator op = indexOp(OperatorKind::ScatterND, 3);
  // The output copies input 0; the shapes of the other two inputs leave no trace in it.
  EXPECT_EQ(indexShapes(op, {{4, 3}, {2, 1}, {2, 3}}).output, (TensorShape{4, 3}));
  // A single zero dimension makes the data count as empty, even with 4 rows.
  EXPECT_EQ(indexShapes(op, {{4, 0}, {2, 1}, {2, 3}}).error, "ScatterND op empty input");
  EXPECT_EQ(indexDataKindError(indexOp(OperatorKind::ScatterND, 2), 3), "ScatterND op #inputs != 3");
}

// The shape passes through unchanged, even with 6 channels and 4 groups, which do not divide
// evenly.
TEST_F(IndexDefinitionTest, ShuffleChannelGroups) {
  DnnOperator op = indexOp(OperatorKind::ShuffleChannel, 1, L::NCHW);
  op.params.shuffleChannel.groups = 4;
  // Divisibility is the kernel's test.
  const IndexShapeRun r = indexShapes(op, {{1, 6, 4, 4}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.output, (TensorShape{1, 6, 4, 4}));
  op.params.shuffleChannel.groups = 3;
  // The group count is part of the operator's name, not of its description.
  EXPECT_EQ(describe(op).first, "ShuffleChannelg3");
  DnnOperatorParams params{};
  EXPECT_EQ(validate(OperatorKind::ShuffleChannel, params), "Illegal parameter: Groups should >= 1");
  // The count 2^31 would be negative as a signed 32-bit value; it is refused with the same message
  // as 0.
  params.shuffleChannel.groups = 0x80000000u;
  EXPECT_EQ(validate(OperatorKind::ShuffleChannel, params), "Illegal parameter: Groups should >= 1");
}

// Height and width grow by the block size and the depth shrinks by its square. For {1,8,3,4} in
// NCHW with block size 2, the depth is 8 / 4 = 2 and the plane is 6 x 8. A depth of 6 is refused
// since 6 / 4 is not whole. When the two layouts differ, the input layout says where to find the
// depth and the output layout where to put it.
TEST_F(IndexDefinitionTest, DepthToSpaceBlockSizes) {
  struct Row {
    L in, out;
    TensorShape shape;
    int32_t bs;
    TensorShape want;
    const char* error;
  } rows[] = {
      {L::NCHW, L::NCHW, {1, 8, 3, 4}, 2, {1, 2, 6, 8}, ""},
      {L::NHWC, L::NHWC, {1, 3, 4, 8}, 2, {1, 6, 8, 2}, ""},
      {L::NHWC, L::NHWC, {2, 1, 2, 18}, 3, {2, 3, 6, 2}, ""},
      {L::NHWC, L::NCHW, {1, 3, 4, 8}, 2, {1, 2, 6, 8}, ""},
      {L::NCHW, L::NCHW, {1, 6, 3, 4}, 2, {}, "DepthToSpace op illegal depth"},
      {L::NCW, L::NCW, {1, 8, 3}, 2, {}, "DepthToSpace op illegal input layout"},
  };
  for (const Row& row : rows) {
    DnnOperator op = indexOp(OperatorKind::DepthToSpace, 1, row.in, row.out);
    op.params.depthToSpace.blockSize = row.bs;
    const IndexShapeRun r = indexShapes(op, {row.shape});
    EXPECT_EQ(r.error, row.error);
    // The wanted shape is compared only for rows that should pass; refused rows leave it empty and
    // promise nothing about the output.
    if (row.error[0] == '\0') {
      EXPECT_EQ(r.output, row.want);
    }
  }
  DnnOperator op = indexOp(OperatorKind::DepthToSpace, 1, L::NHWC);
  op.params.depthToSpace.blockSize = 3;
  op.params.depthToSpace.depthToSpaceKind = 1;
  EXPECT_EQ(describe(op), std::make_pair(std::string("DepthToSpaceCRD"), std::string("blockSize=3")));
  // Kind 2 is out of range. The description still gives a title for it, so a bad operator can be
  // printed, while the shape rule and the validation both refuse it.
  op.params.depthToSpace.depthToSpaceKind = 2;
  EXPECT_EQ(describe(op).first, "DepthToSpaceInvalid");
  // Depth 9 divides evenly by 3 * 3, so the kind is the only thing left to refuse.
  EXPECT_EQ(indexShapes(op, {{1, 2, 2, 9}}).error, "DepthToSpace op illegal depthToSpaceKind");
  DnnOperatorParams params{};
  EXPECT_EQ(validate(OperatorKind::DepthToSpace, params), "Illegal parameter: blockSize should > 0");
  // The block size is made valid first, so that the message about the kind is the one reported.
  params.depthToSpace.blockSize = 2;
  params.depthToSpace.depthToSpaceKind = 2;
  EXPECT_EQ(validate(OperatorKind::DepthToSpace, params),
            "Illegal parameter: depthToSpaceKind MUST in [0, DepthToSpaceKindCount)");
}

// The scaled size is rounded up: 10 * 0.33 = 3.3 gives 4.
TEST(ScaleDimTest, CeilingInSinglePrecision) {
  EXPECT_EQ(ScaleDim(10, 0.33f), 4);
  EXPECT_EQ(ScaleDim(10, 1.5f), 15);
  EXPECT_EQ(ScaleDim(20, 2.0f), 40);
  // Single precision matters here. The float nearest to 1/3 is slightly above it, and its product
  // with 3 rounds back to exactly 1 as a float. Computed in double, the product would stay just
  // above 1 and the ceiling would give 2.
  EXPECT_EQ(ScaleDim(3, 1.0f / 3.0f), 1);
  // 2^30 * 4 = 2^32 does not fit, so -1 is the failure value and callers must test for it before
  // using the size.
  EXPECT_EQ(ScaleDim(1 << 30, 4.0f), -1) << "past 32 bits";
  EXPECT_EQ(GetResizeKindName(1), std::string("Bilinear"));
  EXPECT_EQ(GetResizeKindName(0xffffffffu), std::string("Invalid"));
}

TEST_F(IndexDefinitionTest, Resize2DFixedZoomAndDynamicSizes) {
  DnnOperator op = indexOp(OperatorKind::Resize2D, 1, L::NCHW);
  // A reference into op, so each edit below changes the next run and the fields not mentioned keep
  // their earlier values.
  Resize2DParams& p = op.params.resize2D;
  p.resizeKind = 1;
  p.outH = 5, p.outW = 7;
  IndexShapeRun r = indexShapes(op, {{1, 3, 10, 20}});
  EXPECT_EQ(r.output, (TensorShape{1, 3, 5, 7}));
  // Bilinear costs 4 per output element: 4 * 3 * 5 * 7 = 420. Resize kind 0 is counted as free
  // further down.
  EXPECT_EQ(r.macc, 420);
  // outW is still 7 here, yet the width becomes 20 * 2 = 40: fixed sizes apply only when both are
  // set, otherwise both axes use the zoom factors.
  p.outH = 0, p.zoomH = 1.5f, p.zoomW = 2.0f;
  EXPECT_EQ(indexShapes(op, {{1, 3, 10, 20}}).output, (TensorShape{1, 3, 15, 40}));
  p.zoomH = 0.33f;
  EXPECT_EQ(indexShapes(op, {{1, 3, 10, 20}}).output, (TensorShape{1, 3, 4, 40}));
  p.resizeKind = 0;
  EXPECT_EQ(indexShapes(op, {{1, 3, 10, 20}}).macc, 0);
  DnnOperator nhwc = indexOp(OperatorKind::Resize2D, 1, L::NHWC);
  nhwc.params.resize2D.zoomH = nhwc.params.resize2D.zoomW = 2.0f;
  EXPECT_EQ(indexShapes(nhwc, {{1, 10, 20, 3}}).output, (TensorShape{1, 20, 40, 3}));
  // One fixed size without the other and no zoom factors leaves nothing to compute the output
  // from.
  p.outH = 5, p.outW = 0, p.zoomH = 0, p.zoomW = 0;
  EXPECT_EQ(indexShapes(op, {{1, 3, 10, 20}}).error, "Resize2D op illegal parameters");
  p.outW = 7;
  EXPECT_EQ(indexShapes(op, {{1, 3, 10, 20, 2}}).error, "Resize2D op unsupported tensor dim: 5");
  EXPECT_EQ(indexShapes(op, {{1, 3, 0, 20}}).error, "Resize2D op empty input");

  // Sizes from an s64 input (NCHW-ordered); an s32 one has no data to read.
  DnnOperator dynamic = indexOp(OperatorKind::Resize2D, 2, L::NCHW);
  // Lets the shape rule read the second input's data. With mode 0 the same operator and tensors
  // fail, as the last check of this test shows.
  dynamic.shapeCalcMode = 1;
  // Sizes of -1 say that the output size comes from the second input; zoom factors of -1 say the
  // same for factors.
  dynamic.params.resize2D.outH = dynamic.params.resize2D.outW = -1;
  // One slot per operand: image, sizes, output. Only slot 1 gets storage, as the image and the
  // output take part by shape alone.
  std::vector<CpuBufferTensor> tensors(3);
  ASSERT_TRUE(tensors[1].Allocate(GetCpuDevice(), TensorShape({4}), D::S64, TensorLayoutParams{0, 0, 0}, 64));
  const int64_t sizes[4] = {1, 3, 32, 48};
  std::memcpy(tensors[1].Data(), sizes, sizeof sizes);
  r = indexShapes(dynamic, {{1, 3, 10, 20}, {4}}, {}, {}, &tensors);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.output, (TensorShape{1, 3, 32, 48}));
  // Sizes past the tensor bounds are refused, not narrowed to 32 bits (where
  // 2^32 + 2 would run as 2, and -2^32 + 2 too).
  const int64_t pastBounds[][2] = {{(int64_t{1} << 32) + 2, 3},
                                   {3, (int64_t{1} << 32) + 5},
                                   {int64_t{1} << 31, 2},
                                   {-(int64_t{1} << 32) + 2, 3},
                                   {INT64_MIN, INT64_MAX}};
  for (const auto& hw : pastBounds) {
    // Height and width sit in entries 2 and 3. One bad size is enough for refusal, so some pairs
    // keep the other one small; 2^31 is the first value past the largest allowed.
    const int64_t values[4] = {1, 3, hw[0], hw[1]};
    std::memcpy(tensors[1].Data(), values, sizeof values);
    r = indexShapes(dynamic, {{1, 3, 10, 20}, {4}}, {}, {}, &tensors);
    EXPECT_FALSE(r.ok) << hw[0] << " x " << hw[1];
    EXPECT_EQ(r.error, "Resize2D op sizes " + std::to_string(hw[0]) + " x " + std::to_string(hw[1]) +
                           " are outside the tensor bounds (at most 2147483647)");
  }
  tensors[1] = CpuBufferTensor();
  ASSERT_TRUE(tensors[1].Allocate(GetCpuDevice(), TensorShape({4}), D::S32, TensorLayoutParams{0, 0, 0}, 64));
  // Unlike sizes out of bounds, this failure is silent. The buffer is left unfilled because its
  // values do not affect the outcome.
  r = indexShapes(dynamic, {{1, 3, 10, 20}, {4}}, {}, {}, &tensors);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "");
  // Factors from an fp32 input.
  dynamic.params.resize2D.outH = dynamic.params.resize2D.outW = 0;
  dynamic.params.resize2D.zoomH = dynamic.params.resize2D.zoomW = -1.0f;
  tensors[1] = CpuBufferTensor();
  ASSERT_TRUE(tensors[1].Allocate(GetCpuDevice(), TensorShape({4}), D::Fp32, TensorLayoutParams{0, 0, 0}, 64));
  const float factors[4] = {1.0f, 1.0f, 0.5f, 1.5f};
  std::memcpy(tensors[1].Data(), factors, sizeof factors);
  EXPECT_EQ(indexShapes(dynamic, {{1, 3, 10, 20}, {4}}, {}, {}, &tensors).output, (TensorShape{1, 3, 5, 30}));
  dynamic.shapeCalcMode = 0;
  EXPECT_FALSE(indexShapes(dynamic, {{1, 3, 10, 20}, {4}}, {}, {}, &tensors).ok);
}

// The name ends in A with aligned corners and NA without.
TEST_F(IndexDefinitionTest, Resize2DDescriptions) {
  DnnOperator op = indexOp(OperatorKind::Resize2D, 1, L::NCHW);
  Resize2DParams& p = op.params.resize2D;
  p.alignCorners = 1;
  p.zoomH = p.zoomW = 2.0f;
  EXPECT_EQ(describe(op), std::make_pair(std::string("Resize2DNearestA"), std::string("zoomH=2.0, zoomW=2.0")));
  // The zoom factors are still 2.0 here, so this also shows that fixed sizes win in the
  // description as they do in the shape rule.
  p.resizeKind = 1, p.alignCorners = 0, p.outH = 5, p.outW = 7;
  EXPECT_EQ(describe(op), std::make_pair(std::string("Resize2DBilinearNA"), std::string("outH=5, outW=7")));
  p.outH = p.outW = -1, p.zoomH = p.zoomW = 0;
  EXPECT_EQ(describe(op).second, "dynamic outH/W");
  p.outH = p.outW = 0, p.zoomH = p.zoomW = -1;
  EXPECT_EQ(describe(op).second, "dynamic zoomH/W");
  DnnOperatorParams params{};
  params.resize2D.resizeKind = 2;
  EXPECT_EQ(validate(OperatorKind::Resize2D, params), "Illegal parameter: resizeKind MUST in [0, ResizeKindCount)");
}

// The output has one entry per box, not per image: 1 image with 5 boxes gives a first dimension of
// 5. Channels come from the image and the plane from the crop size.
TEST_F(IndexDefinitionTest, CropAndResizeCropSizes) {
  DnnOperator op = indexOp(OperatorKind::CropAndResize, 3, L::NHWC);
  op.params.cropAndResize.resizeKind = 1;
  op.params.cropAndResize.cropH = op.params.cropAndResize.cropW = 7;
  IndexShapeRun r = indexShapes(op, {{1, 100, 100, 3}, {5, 4}, {5}});
  EXPECT_EQ(r.output, (TensorShape{5, 7, 7, 3}));
  EXPECT_EQ(r.macc, 4 * 5 * 7 * 7 * 3);
  DnnOperator nchw = indexOp(OperatorKind::CropAndResize, 3, L::NCHW);
  // Height and width differ so that swapping them would show in the NCHW result.
  nchw.params.cropAndResize.cropH = 2, nchw.params.cropAndResize.cropW = 5;
  EXPECT_EQ(indexShapes(nchw, {{2, 3, 10, 10}, {4, 4}, {4}}).output, (TensorShape{4, 3, 2, 5}));
  // Each box needs exactly 4 values, and there must be one box index per box; the next case breaks
  // the second condition with 5 boxes and 4 indices.
  EXPECT_EQ(indexShapes(op, {{1, 100, 100, 3}, {5, 3}, {5}}).error, "CropAndResize op illegal boxes/boxIdxs");
  EXPECT_EQ(indexShapes(op, {{1, 100, 100, 3}, {5, 4}, {4}}).error, "CropAndResize op illegal boxes/boxIdxs");
  EXPECT_EQ(indexShapes(op, {{100, 100, 3}, {5, 4}, {5}}).error, "CropAndResize op unsupported tensor dim: 3");
  // The crop size from a fourth input: a size the output already has stays.
  DnnOperator dynamic = indexOp(OperatorKind::CropAndResize, 4, L::NHWC);
  // This option is what makes a fourth input legal; without it the data kind rule insists on 3.
  dynamic.params.cropAndResize.cropResizeOption1 = 1;
  dynamic.params.cropAndResize.cropH = dynamic.params.cropAndResize.cropW = 7;
  // The output starts with a 4 x 9 plane and keeps it, although cropH and cropW say 7.
  EXPECT_EQ(indexShapes(dynamic, {{1, 100, 100, 3}, {5, 4}, {5}, {2}}, {5, 4, 9, 3}).output, (TensorShape{5, 4, 9, 3}));
  // The crop size input must hold exactly 2 values, one for height and one for width.
  EXPECT_EQ(indexShapes(dynamic, {{1, 100, 100, 3}, {5, 4}, {5}, {3}}).error, "CropAndResize op illegal cropSize");
  EXPECT_EQ(indexDataKindError(dynamic, 5), "");
  EXPECT_EQ(indexDataKindError(indexOp(OperatorKind::CropAndResize, 4, L::NHWC), 5), "CropAndResize op #inputs != 3");
  EXPECT_EQ(describe(op), std::make_pair(std::string("CropAndResizeBilinear"), std::string("cropH=7, cropW=7")));
  DnnOperatorParams params{};
  // The width is valid and the height is still 0, so the message has to name cropH.
  params.cropAndResize.cropW = 1;
  EXPECT_EQ(validate(OperatorKind::CropAndResize, params), "Illegal parameter: cropH MUST > 0");
}

// Only the channel dimension moves; the spatial ones keep their order. Within most rows the sizes
// are distinct, so a wrong permutation cannot pass by chance.
TEST_F(IndexDefinitionTest, ReLayoutShapesKindsAndTitles) {
  struct Row {
    L in, out;
    TensorShape shape, want;
  } rows[] = {
      {L::NCHW, L::NHWC, {1, 3, 4, 5}, {1, 4, 5, 3}},
      {L::NHWC, L::NCHW, {1, 4, 5, 3}, {1, 3, 4, 5}},
      {L::NCW, L::NWC, {2, 3, 7}, {2, 7, 3}},
      {L::NCDHW, L::NDHWC, {1, 3, 2, 4, 5}, {1, 2, 4, 5, 3}},
      {L::NDHWC, L::NCDHW, {1, 2, 4, 5, 3}, {1, 3, 2, 4, 5}},
      {L::NCHW, L::NCHW, {1, 3, 4, 5}, {1, 3, 4, 5}},
  };
  for (const Row& row : rows) {
    DnnOperator op = indexOp(OperatorKind::ReLayout, 1, row.in, row.out);
    // Replaces the concrete layout that indexOp put here, which the shape rule would refuse, as
    // the check after the loop shows.
    op.physcLayoutsHash = DnnPhyscLayout{L::NoLayout, DeviceKind::CPU, D::Any};
    const IndexShapeRun r = indexShapes(op, {row.shape});
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, row.want);
  }
  DnnOperator op = indexOp(OperatorKind::ReLayout, 1, L::NCHW, L::NHWC);
  op.physcLayoutsHash = DnnPhyscLayout{L::NCHW, DeviceKind::CPU, D::Fp32};
  EXPECT_EQ(indexShapes(op, {{1, 3, 4, 5}}).error, "ReLayout op illegal layoutKind in physcLayoutsHash");
  op.physcLayoutsHash = DnnPhyscLayout{};
  op.inLayouts.push_back(op.inLayouts[0]);
  EXPECT_EQ(indexShapes(op, {{1, 3, 4, 5}}).error, "ReLayout op #inLayouts != 1");
  // Back to a single input layout, because the same operator is used for the data kinds and
  // descriptions below.
  op.inLayouts.pop_back();

  // Data kinds: dstDataKind, or the input's when it is 0.
  std::vector<DnnRWOperand> rw{operand({1, 3, 4, 5}, D::Fp32), operand({})};
  std::vector<DnnROOperand> ro;
  op.params.reLayout.srcDataKind = static_cast<uint32_t>(D::Fp32);
  op.params.reLayout.dstDataKind = static_cast<uint32_t>(D::S8);
  ASSERT_TRUE(runDataKinds(op, rw, ro).ok);
  EXPECT_EQ(rw[1].tensorParams.dataKind, D::S8);
  // The title follows the data kinds in the parameters: fp32 to s8 is Quantize, s8 to fp16 is
  // Dequantize, and a destination of 0 stays plain ReLayout. The kinds inside the layouts are both
  // fp32 and do not decide it.
  EXPECT_EQ(describe(op),
            std::make_pair(std::string("Quantize"), std::string("[NCHW (CPU, fp32), fp32] to [NHWC (CPU, fp32), s8]")));
  op.params.reLayout.dstDataKind = 0;
  // rw[1] still holds s8 from the previous run, so finding fp32 afterwards proves the rule wrote
  // it again.
  ASSERT_TRUE(runDataKinds(op, rw, ro).ok);
  EXPECT_EQ(rw[1].tensorParams.dataKind, D::Fp32);
  EXPECT_EQ(describe(op).first, "ReLayout");
  op.params.reLayout.srcDataKind = static_cast<uint32_t>(D::S8);
  op.params.reLayout.dstDataKind = static_cast<uint32_t>(D::Fp16);
  EXPECT_EQ(describe(op).first, "Dequantize");
  DnnOperatorParams params{};
  params.reLayout.dstDataKind = 13;
  EXPECT_EQ(validate(OperatorKind::ReLayout, params),
            "Illegal parameter: dstDataKind MUST in [0, StorageDataKindCount)");
}

// A host's custom operator: its output is its input with dim 0 doubled,
// its data kind s32, its name and description its own.
class DoublingOperator : public DnnCustomOperator<4242> {
 public:
  // Switched off by the test to make GetName return an empty string and bring out the fallback
  // title.
  bool named = true;
  bool CalcDataKinds(const DnnOperator& op, DnnDataKindCalculator& calculator) override {
    calculator.ReadWriteOperands()[static_cast<size_t>(op.outputs[0])].tensorParams.dataKind = StorageDataKind::S32;
    return true;
  }
  // Works on a copy of the input shape, so doubling dim 0 leaves the input operand as it was:
  // {3,2} gives {6,2}. The input needs at least one dimension.
  bool CalcShapes(const DnnOperator& op, DnnShapeCalculator& calculator) override {
    TensorShape shape = calculator.Operand(op.inputs[0]).tensorParams.logicShape;
    shape[0] *= 2;
    calculator.Operand(op.outputs[0]).tensorParams.logicShape = shape;
    return true;
  }
  // Accepts NHWC only, which lets the test see both answers come back through ApplyPhyscLayouts.
  bool SetPhyscLayouts(const DnnPhyscLayouts&, const DnnPhyscLayout& hash) override {
    return hash.layoutKind == TensorLayoutKind::NHWC;
  }
  void GetName(std::string& name) const override { name = named ? "Doubling" : ""; }
  void GetDesc(std::string& desc) const override { desc = "rows x2"; }
};

TEST_F(IndexDefinitionTest, CustomForwardsToTheHostsObject) {
  DnnOperator op = indexOp(OperatorKind::Custom, 1);
  auto custom = std::make_shared<DoublingOperator>();
  // The operator and the test share the object, so changing named later through custom is seen by
  // the operator.
  op.customOp = custom;
  std::vector<DnnRWOperand> rw{operand({3, 2}), operand({})};
  std::vector<DnnROOperand> ro;
  ASSERT_TRUE(runDataKinds(op, rw, ro).ok);
  EXPECT_EQ(rw[1].tensorParams.dataKind, D::S32);
  EXPECT_EQ(indexShapes(op, {{3, 2}}).output, (TensorShape{6, 2}));
  EXPECT_EQ(describe(op), std::make_pair(std::string("Doubling"), std::string("rows x2")));
  custom->named = false;
  // An empty name falls back to a title built from the type ID, the template argument of
  // DoublingOperator.
  EXPECT_EQ(describe(op).first, "Custom operator (TypeID = 4242)");
  DnnPhyscLayouts layouts;
  EXPECT_TRUE(DnnOperator::ApplyPhyscLayouts(op, layouts, DnnPhyscLayout{L::NHWC, DeviceKind::CPU, D::Fp32}, &rw));
  EXPECT_FALSE(DnnOperator::ApplyPhyscLayouts(op, layouts, DnnPhyscLayout{L::NCHW, DeviceKind::CPU, D::Fp32}, &rw));

  // Without its object every rule fails, the description included.
  op.customOp.reset();
  // Here false is the helper's word for a rule that failed without logging a message.
  EXPECT_EQ(indexDataKindError(op, 2), "false");
  EXPECT_FALSE(indexShapes(op, {{3, 2}}).ok);
  // The formatter is run directly because the verdict of Accept is what matters here, not the
  // text.
  DnnOpInfoFormatter formatter;
  EXPECT_FALSE(op.Accept(formatter));
  DnnOperatorParams params{};
  params.custom.customOpTypeID = -1;
  EXPECT_EQ(validate(OperatorKind::Custom, params), "Illegal parameter: customOpTypeID should be >= 0");
}

}  // namespace
}  // namespace drav::test
