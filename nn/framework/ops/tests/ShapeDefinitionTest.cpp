// The shape operators' definitions: Reshape, Flatten, Squeeze, Unsqueeze,
// Shape, Range, Const and ConstOfShape, with shapes read from weights and
// from inputs' current data, and the shape-value helpers they share.
#include <cstring>
#include <limits>
#include <string>

#include "nn/framework/ops/RangeCount.h"
#include "nn/framework/ops/ShapeValues.h"
#include "nn/framework/ops/tests/DefinitionTestSupport.h"
#include "nn/framework/runtime/Device.h"
#include "nn/framework/runtime/HalfFloat.h"

namespace drav::test {
namespace {

using ShapeDefinitionTest = DefinitionTest;
using D = StorageDataKind;

// The output takes the number after the last input, which is where runWithTensors puts it, so
// inputs must be numbered from 0 without gaps. Reshape, Squeeze, Unsqueeze and ConstOfShape need
// mode 1 to read a shape or axes from an input and refuse mode 0.
DnnOperator makeOp(OperatorKind kind, std::vector<int32_t> inputs, uint32_t shapeCalcMode = 0) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  op.inputs = std::move(inputs);
  op.outputs = {static_cast<int32_t>(op.inputs.size())};
  op.shapeCalcMode = shapeCalcMode;
  return op;
}

DimArray dims(std::initializer_list<int32_t> values) {
  DimArray a{};
  for (const int32_t v : values) a.values[a.count++] = v;
  return a;
}

// Bytes are copied without conversion, so T has to match the kind: int64_t with S64, int32_t with
// S32, float with Fp32.
template <class T>
CpuBufferTensor tensorOf(D kind, std::initializer_list<T> values) {
  CpuBufferTensor t;
  EXPECT_TRUE(t.Allocate(GetCpuDevice(), TensorShape({static_cast<int32_t>(values.size())}), kind,
                         TensorLayoutParams{0, 0, 0}, 64));
  std::memcpy(t.Data(), values.begin(), values.size() * sizeof(T));
  return t;
}

// Runs the shape rule with operands 0..n-1 as inputs (shapes in `shapes`),
// the current tensors in `tensors` (by operand index) and one output.
struct ShapeRun {
  RuleResult result;
  TensorShape output;
};

// The operand table is the inputs followed by one blank output, all of the same kind. The caller's
// tensor list is resized to match, so an operand without data yields an empty tensor instead of a
// read past the end. Log capture has to start before Accept, or the rule's errors would be missed.
ShapeRun runWithTensors(const DnnOperator& op, std::vector<TensorShape> shapes, std::vector<CpuBufferTensor>& tensors,
                        D kind = D::Fp32, const std::vector<DnnROOperand>& ro = {}) {
  std::vector<DnnRWOperand> rw;
  for (const TensorShape& s : shapes) rw.push_back(operand(s, kind));
  rw.push_back(operand({}, kind));
  tensors.resize(rw.size());
  DnnOpCounters counters;
  drav::testing::ScopedLogCapture capture;
  DnnShapeCalculator calculator(rw, &ro, counters, false);
  calculator.SetTensorSource([&tensors](int32_t idx) -> CpuBufferTensor& { return tensors[static_cast<size_t>(idx)]; });
  ShapeRun run;
  run.result.ok = op.Accept(calculator);
  run.result.errors = capture.texts(logging::LogLevel::Error);
  run.output = rw.back().tensorParams.logicShape;
  return run;
}

ShapeRun runStatic(const DnnOperator& op, std::vector<TensorShape> shapes) {
  std::vector<CpuBufferTensor> none;
  return runWithTensors(op, std::move(shapes), none);
}

// An empty result means either success or a refusal without a message, so result.ok has to be
// checked as well.
std::string firstError(const ShapeRun& run) { return run.result.errors.empty() ? "" : run.result.errors[0]; }

// In a shape list 0 copies the input dimension at the same position and -1 takes what is left: {0,
// -1} on {2, 3, 4} gives 2 and 24 / 2 = 12. {4, 0, 2, 0} fails on its last 0, since the input has
// no dimension 3. An empty list is a scalar of one element, which fits {1, 1} but not {2, 3}.
TEST_F(ShapeDefinitionTest, ReshapeTable) {
  struct Row {
    TensorShape input;
    uint16_t useOrders;
    // With useOrders set the same field is a permutation: {2, 0, 1} on {2, 3, 4} gives {4, 2, 3}.
    // It must then name as many axes as the input has.
    DimArray list;
    TensorShape out;
    const char* error;  // "" for success
  } rows[] = {
      {{2, 3, 4}, 0, dims({0, -1}), {2, 12}, ""},
      {{2, 3, 4}, 0, dims({-1, -1}), {}, "Reshape op shape has multiple -1 dims"},
      {{2, 3, 4}, 0, dims({5, -1}), {}, "Reshape op non-divisible inferred shape"},
      {{2, 3, 4}, 0, dims({4, 0, 2, 0}), {}, "Reshape op out of input dim"},
      {{2, 3, 4}, 0, dims({4, 7}), {}, "Reshape op output count mismatch input"},
      {{2, 3, 4}, 1, dims({2, 0, 1}), {4, 2, 3}, ""},
      {{2, 3, 4}, 1, dims({2, 0}), {}, "Reshape op illegal dim"},
      {{2, 3, 4}, 1, dims({3, 0, 1}), {}, "Reshape op illegal order"},
      {{1, 1}, 0, dims({}), {}, ""},
      {{2, 3}, 0, dims({}), {}, "Reshape op output count mismatch input"},
      // Negative dims other than -1 would pass the count check in pairs.
      {{2, 3}, 0, dims({-2, -3}), {}, "Reshape op illegal dim"},
      {{0, 3}, 0, dims({3, 0}), {}, "Reshape op empty input"},
      // Products past 32 bits stop early instead of wrapping into a match.
      {{2, 3, 4}, 0, dims({65536, 65536, 65536, 65536, -1}), {}, "Reshape op output count mismatch input"},
      {{1, 1}, 0, dims({65536, 65536, 65536, 65536}), {}, "Reshape op output count mismatch input"},
  };
  for (const Row& row : rows) {
    DnnOperator op = makeOp(OperatorKind::Reshape, {0});
    op.params.reshape.useOrders = row.useOrders;
    op.params.reshape.shapeOrOrders = row.list;
    const ShapeRun run = runStatic(op, {row.input});
    SCOPED_TRACE(row.error);
    EXPECT_EQ(run.result.ok, std::string(row.error).empty());
    EXPECT_EQ(firstError(run), row.error);
    if (run.result.ok) {
      EXPECT_EQ(run.output, row.out);
    }
  }
}

TEST_F(ShapeDefinitionTest, ReshapeFromInputData) {
  DnnOperator op = makeOp(OperatorKind::Reshape, {0, 1}, 1);
  op.params.reshape.useDynamicShapeOrOrders = 1;
  // Slot 0, the data to be reshaped, stays empty because the rule needs its shape and not its
  // contents. With {-1, 4} the free dimension becomes 24 / 4 = 6.
  std::vector<CpuBufferTensor> tensors(3);
  tensors[1] = tensorOf<int64_t>(D::S64, {-1, 4});
  ShapeRun run = runWithTensors(op, {{2, 3, 4}, {2}}, tensors);
  ASSERT_TRUE(run.result.ok);
  EXPECT_EQ(run.output, (TensorShape{6, 4}));

  tensors[1] = tensorOf<int32_t>(D::S32, {-1, 4});
  EXPECT_EQ(firstError(runWithTensors(op, {{2, 3, 4}, {2}}, tensors)), "Reshape op shape input MUST BE of type int64");
  tensors[1] = CpuBufferTensor();
  EXPECT_EQ(firstError(runWithTensors(op, {{2, 3, 4}, {2}}, tensors)), "Reshape op illegal shape input");
  // The nine values still multiply to 24, so their number is the sole fault; eight dimensions are
  // the limit.
  tensors[1] = tensorOf<int64_t>(D::S64, {1, 1, 1, 1, 1, 1, 1, 1, 24});
  EXPECT_EQ(firstError(runWithTensors(op, {{2, 3, 4}, {9}}, tensors)), "Reshape op dim too large");
  // The nine-value list is still in place, so this text shows that the mode is checked before the
  // list.
  op.shapeCalcMode = 0;
  EXPECT_EQ(firstError(runWithTensors(op, {{2, 3, 4}, {2}}, tensors)), "Reshape op illegal shapeCalcMode");
}

// Both ends are inclusive, and negative axes count from the back. On {2, 3, 4, 5} the range -3 to
// 3 becomes 1 to 3 and merges 3 x 4 x 5 = 60. Order is judged after that step: at rank 3, -1
// becomes 2 and lies behind an end of 0, so it is refused.
TEST_F(ShapeDefinitionTest, FlattenAxes) {
  struct Row {
    TensorShape input;
    int32_t start, end;
    TensorShape out;
    bool ok;
  } rows[] = {
      {{2, 3, 4, 5}, 1, 2, {2, 12, 5}, true},
      {{2, 3, 4, 5}, 0, -1, {120}, true},
      {{2, 3, 4, 5}, 1, 1, {2, 3, 4, 5}, true},
      {{2, 3, 4, 5}, -3, 3, {2, 60}, true},
      {{7}, 0, 0, {7}, true},
      {{}, 0, 0, {}, false},
      {{2, 3}, -3, 1, {}, false},
      {{2, 3, 4}, 2, 1, {}, false},
      {{2, 3, 4}, -1, 0, {}, false},
  };
  for (const Row& row : rows) {
    DnnOperator op = makeOp(OperatorKind::Flatten, {0});
    op.params.flatten = {row.start, row.end};
    const ShapeRun run = runStatic(op, {row.input});
    EXPECT_EQ(run.result.ok, row.ok) << row.start << " " << row.end;
    if (row.ok) {
      EXPECT_EQ(run.output, row.out);
    } else {
      EXPECT_EQ(run.result.errors.size(), 1u) << "a refused Flatten says why";
    }
  }
  DnnOperatorParams params{};
  // Validation sees no input rank, so it tests fixed bounds; -9 and 8 are the nearest values
  // outside them. The shape rule tests against the real rank.
  params.flatten = {-9, 0};
  EXPECT_EQ(validate(OperatorKind::Flatten, params),
            "Illegal parameter: startAxis MUST in [-MaxTensorDim, MaxTensorDim)");
  params.flatten = {0, 8};
  EXPECT_EQ(validate(OperatorKind::Flatten, params),
            "Illegal parameter: endAxis MUST in [-MaxTensorDim, MaxTensorDim)");
}

// Without axes, Squeeze removes each dimension of 1. Unsqueeze axes are positions in the output:
// {0, 3} on {3, 5} yields rank 4 with a 1 at both ends. A repeated axis counts once, but 1 and -2,
// the same place in a rank-3 output, are refused without a message. Seven dimensions plus two
// exceed the limit of eight.
TEST_F(ShapeDefinitionTest, SqueezeAndUnsqueezeAxes) {
  struct Row {
    OperatorKind kind;
    TensorShape input;
    DimArray axes;
    TensorShape out;
    const char* error;
    bool ok;
  } rows[] = {
      {OperatorKind::Squeeze, {1, 3, 1, 5}, dims({}), {3, 5}, "", true},
      {OperatorKind::Squeeze, {1, 3, 1, 5}, dims({0}), {3, 1, 5}, "", true},
      {OperatorKind::Squeeze, {1, 3, 1, 5}, dims({1}), {}, "Squeeze op input shape[1] must be 1", false},
      {OperatorKind::Squeeze, {1, 3, 1, 5}, dims({-2}), {1, 3, 5}, "", true},
      {OperatorKind::Squeeze, {1, 3, 1, 5}, dims({4}), {}, "Squeeze op illegal axis", false},
      {OperatorKind::Squeeze, {1, 1}, dims({}), {}, "", true},
      {OperatorKind::Unsqueeze, {3, 5}, dims({0, 3}), {1, 3, 5, 1}, "", true},
      {OperatorKind::Unsqueeze, {3, 5}, dims({-1}), {3, 5, 1}, "", true},
      {OperatorKind::Unsqueeze, {3, 5}, dims({1, 1}), {3, 1, 5}, "", true},
      {OperatorKind::Unsqueeze, {3}, dims({1, -2}), {}, "", false},
      {OperatorKind::Unsqueeze, {3}, dims({3}), {}, "Unsqueeze op illegal axis", false},
      {OperatorKind::Unsqueeze,
       {2, 2, 2, 2, 2, 2, 2},
       dims({0, 1}),
       {},
       "Unsqueeze op illetal output dimension",
       false},
  };
  for (const Row& row : rows) {
    DnnOperator op = makeOp(row.kind, {0});
    // Unsqueeze rows set the squeeze member too, since that operator's axes are read through it as
    // well.
    op.params.squeeze.axes = row.axes;
    const ShapeRun run = runStatic(op, {row.input});
    SCOPED_TRACE(row.error);
    EXPECT_EQ(run.result.ok, row.ok);
    EXPECT_EQ(firstError(run), row.error);
    if (row.ok) {
      EXPECT_EQ(run.output, row.out);
    }
  }
}

TEST_F(ShapeDefinitionTest, SqueezeAndUnsqueezeAxesFromInput) {
  std::vector<CpuBufferTensor> tensors(3);
  tensors[1] = tensorOf<int64_t>(D::S64, {-1});
  DnnOperator unsqueeze = makeOp(OperatorKind::Unsqueeze, {0, 1}, 1);
  ShapeRun run = runWithTensors(unsqueeze, {{3, 5}, {1}}, tensors);
  ASSERT_TRUE(run.result.ok);
  EXPECT_EQ(run.output, (TensorShape{3, 5, 1}));
  DnnOperator squeeze = makeOp(OperatorKind::Squeeze, {0, 1}, 1);
  run = runWithTensors(squeeze, {{3, 5, 1}, {1}}, tensors);
  ASSERT_TRUE(run.result.ok);
  EXPECT_EQ(run.output, (TensorShape{3, 5}));

  tensors[1] = tensorOf<float>(D::Fp32, {1.0f});
  EXPECT_EQ(firstError(runWithTensors(squeeze, {{3, 5, 1}, {1}}, tensors)), "Squeeze op illegal axes");
  EXPECT_EQ(firstError(runWithTensors(unsqueeze, {{3, 5}, {1}}, tensors)), "Unsqueeze op illegal axes");
  // The float axes are still in place, so getting the mode's text shows that the mode is checked
  // first.
  squeeze.shapeCalcMode = 0;
  unsqueeze.shapeCalcMode = 0;
  EXPECT_EQ(firstError(runWithTensors(squeeze, {{3, 5, 1}, {1}}, tensors)), "Squeeze op illegal shapeCalcMode");
  EXPECT_EQ(firstError(runWithTensors(unsqueeze, {{3, 5}, {1}}, tensors)), "Unsqueeze op illegal shapeCalcMode");
}

// The count is (limit - start) / delta rounded up: 0 to 10 by 3 gives 4, and 1 to 0 by -0.3 gives
// 3.33, so 4. An empty range, or one that runs the wrong way, is refused without a message, while
// a zero delta is logged.
TEST_F(ShapeDefinitionTest, RangeCounts) {
  struct Row {
    D kind;
    double start, limit, delta;
    int32_t count;  // 0: refused
    const char* error;
  } rows[] = {
      {D::S32, 0, 10, 3, 4, ""},
      {D::S32, 10, 1, -3, 3, ""},
      {D::S32, 10, 0, -5, 2, ""},
      {D::S32, 0, 0, 1, 0, ""},
      {D::S32, 0, 10, -1, 0, ""},
      {D::S32, 0, 10, 0, 0, "Range op delta is 0"},
      {D::S64, 5, -5, -2, 5, ""},
      {D::S64, 0, 10, 0, 0, "Range op delta is 0"},
      {D::Fp32, 0, 1, 0.25, 4, ""},
      {D::Fp32, 1, 0, -0.3, 4, ""},
      {D::Fp32, 0, 1, 0, 0, "Range op delta is 0"},
  };
  for (const Row& row : rows) {
    std::vector<CpuBufferTensor> tensors(4);
    const double values[3] = {row.start, row.limit, row.delta};
    for (size_t i = 0; i < 3; ++i) {
      if (row.kind == D::S32) tensors[i] = tensorOf<int32_t>(row.kind, {static_cast<int32_t>(values[i])});
      if (row.kind == D::S64) tensors[i] = tensorOf<int64_t>(row.kind, {static_cast<int64_t>(values[i])});
      if (row.kind == D::Fp32) tensors[i] = tensorOf<float>(row.kind, {static_cast<float>(values[i])});
    }
    // The mode stays 0: Range reads its inputs' data without it, unlike Reshape or Squeeze.
    const ShapeRun run = runWithTensors(makeOp(OperatorKind::Range, {0, 1, 2}), {{1}, {1}, {1}}, tensors, row.kind);
    SCOPED_TRACE(std::to_string(row.start) + " " + std::to_string(row.limit) + " " + std::to_string(row.delta));
    EXPECT_EQ(run.result.ok, row.count > 0);
    EXPECT_EQ(firstError(run), row.error);
    if (row.count > 0) {
      EXPECT_EQ(run.output, (TensorShape{row.count}));
    }
  }
}

// The integer distances do not fit their own signed type, so a plain subtraction would overflow.
// From the lowest to the highest int32 by 1 there are 2^32 - 1 elements, too many for an int32
// count.
TEST_F(ShapeDefinitionTest, RangeCountOverflowFails) {
  int32_t n = 0;
  const int64_t lo = std::numeric_limits<int64_t>::min();
  const int64_t hi = std::numeric_limits<int64_t>::max();
  const int64_t one = 1;
  EXPECT_EQ(ComputeRangeCount(D::S64, &lo, &hi, &one, n), RangeCountStatus::Overflow);
  const int32_t lo32 = std::numeric_limits<int32_t>::min();
  const int32_t hi32 = std::numeric_limits<int32_t>::max();
  const int32_t one32 = 1;
  EXPECT_EQ(ComputeRangeCount(D::S32, &lo32, &hi32, &one32, n), RangeCountStatus::Overflow);
  const int32_t minus = -1;
  EXPECT_EQ(ComputeRangeCount(D::S32, &hi32, &lo32, &minus, n), RangeCountStatus::Overflow);
  const int32_t two = 2;
  const int32_t below = hi32 - 1;
  // This is the largest count that fits: the distance is 2^32 - 2, and half of it is 2^31 - 1.
  EXPECT_EQ(ComputeRangeCount(D::S32, &lo32, &below, &two, n), RangeCountStatus::Ok);
  EXPECT_EQ(n, std::numeric_limits<int32_t>::max());
  const float zero = 0.0f;
  const float big = 3e38f;
  const float tiny = 1e-38f;
  EXPECT_EQ(ComputeRangeCount(D::Fp32, &zero, &big, &tiny, n), RangeCountStatus::Overflow);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN limit has no count and gets the same status as a quotient that is too large.
  EXPECT_EQ(ComputeRangeCount(D::Fp32, &zero, &nan, &tiny, n), RangeCountStatus::Overflow);
}

// Shape yields a one-dimensional output whose length is the input's rank, so a scalar gives {0}.
// ConstOfShape takes its shape from the values of a weight or, in mode 1, of an input; with
// neither it produces a scalar.
TEST_F(ShapeDefinitionTest, ShapeConstAndConstOfShape) {
  DnnOperator shape = makeOp(OperatorKind::Shape, {0});
  shape.params.shape.dstDataKind = static_cast<uint32_t>(D::S64);
  ShapeRun run = runStatic(shape, {{2, 3, 4}});
  ASSERT_TRUE(run.result.ok);
  EXPECT_EQ(run.output, (TensorShape{3}));
  run = runStatic(shape, {{}});
  ASSERT_TRUE(run.result.ok);
  EXPECT_EQ(run.output, (TensorShape{0}));
  DnnOperatorParams params{};
  params.shape.dstDataKind = static_cast<uint32_t>(D::Fp32);
  EXPECT_EQ(validate(OperatorKind::Shape, params), "Illegal parameter: dstDataKind MUST BE StorageDataKindInt32/64");

  DnnOperator fill = makeOp(OperatorKind::ConstOfShape, {});
  run = runStatic(fill, {});
  ASSERT_TRUE(run.result.ok);
  EXPECT_EQ(run.output.Dim(), 0);
  std::vector<DnnROOperand> ro(1);
  ASSERT_TRUE(ro[0].AssignFromTensor(tensorOf<int64_t>(D::S64, {2, 3})));
  fill.weights = {0};
  std::vector<CpuBufferTensor> none;
  run = runWithTensors(fill, {}, none, D::Fp32, ro);
  ASSERT_TRUE(run.result.ok);
  EXPECT_EQ(run.output, (TensorShape{2, 3}));
  ASSERT_TRUE(ro[0].AssignFromTensor(tensorOf<float>(D::Fp32, {2, 3})));
  EXPECT_EQ(firstError(runWithTensors(fill, {}, none, D::Fp32, ro)), "ConstOfShape op illegal shape");

  DnnOperator fromInput = makeOp(OperatorKind::ConstOfShape, {0}, 1);
  std::vector<CpuBufferTensor> tensors(2);
  // Int32 values are accepted here, while Reshape insists on int64.
  tensors[0] = tensorOf<int32_t>(D::S32, {4, 1, 2});
  run = runWithTensors(fromInput, {{3}}, tensors);
  ASSERT_TRUE(run.result.ok);
  EXPECT_EQ(run.output, (TensorShape{4, 1, 2}));
  fromInput.shapeCalcMode = 0;
  EXPECT_EQ(firstError(runWithTensors(fromInput, {{3}}, tensors)), "ConstOfShape op illegal shapeCalcMode");

  // The float member must be finite for a float kind. For S32 the same infinity passes, because
  // integer fills use the third member instead.
  params.constOfShape = {static_cast<uint32_t>(D::Fp16), std::numeric_limits<float>::infinity(), 0};
  EXPECT_EQ(validate(OperatorKind::ConstOfShape, params), "Illegal parameter: value MUST BE finite");
  params.constOfShape = {static_cast<uint32_t>(D::S32), std::numeric_limits<float>::infinity(), 0};
  EXPECT_EQ(validate(OperatorKind::ConstOfShape, params), "");
  params.constOfShape = {static_cast<uint32_t>(D::Fp32), 0.5f, 0};
  DnnOperator described = makeOp(OperatorKind::ConstOfShape, {});
  described.params = params;
  EXPECT_EQ(describe(described).second, "value=0.5(fp32)");

  DnnOperator constant = makeOp(OperatorKind::Const, {});
  constant.weights = {0};
  // Only the recorded shape is replaced; the weight was filled with two floats, and Const goes by
  // the shape.
  ro[0].tensorParams.logicShape = TensorShape({2, 5});
  run = runWithTensors(constant, {}, none, D::Fp32, ro);
  ASSERT_TRUE(run.result.ok);
  EXPECT_EQ(run.output, (TensorShape{2, 5}));
}

TEST(ShapeValuesTest, ConvertAndFill) {
  TensorShape shape;
  const int64_t wide[] = {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), 0x100000005LL};
  // With the last argument true, the int64 extremes become the int32 extremes, yet 2^32 + 5 is
  // still cut to its low 32 bits, 5. With false every value is cut: the maximum ends in 32 one
  // bits, giving -1, and the minimum in zeros.
  ASSERT_TRUE(ConvertShapeValues(shape, wide, 3, D::S64, true));
  EXPECT_EQ(shape, (TensorShape{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 5}));
  ASSERT_TRUE(ConvertShapeValues(shape, wide, 3, D::S64, false));
  EXPECT_EQ(shape, (TensorShape{-1, 0, 5}));
  EXPECT_FALSE(ConvertShapeValues(shape, wide, 9, D::S64, false));
  EXPECT_FALSE(ConvertShapeValues(shape, wide, 1, D::Fp32, false));
  EXPECT_FALSE(ConvertShapeValues(shape, nullptr, 1, D::S32, false));

  CpuBufferTensor t;
  ASSERT_TRUE(t.Allocate(GetCpuDevice(), TensorShape({2, 3}), D::Fp16, TensorLayoutParams{0, 0, 0}, 64));
  ConstOfShapeParams p{static_cast<uint32_t>(D::Fp16), 1.5f, 0};
  ASSERT_TRUE(FillConstOfShape(p, t));
  const auto* half = reinterpret_cast<const uint16_t*>(t.Data());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Float16ToFloat32(half[i]), 1.5f);
  CpuBufferTensor s8;
  ASSERT_TRUE(s8.Allocate(GetCpuDevice(), TensorShape({4}), D::S8, TensorLayoutParams{0, 0, 0}, 64));
  // An integer kind ignores the float and keeps the low byte of 0x1FF, which is 0xFF and reads as
  // -1 in int8.
  p = {static_cast<uint32_t>(D::S8), 0.0f, 0x1FF};
  ASSERT_TRUE(FillConstOfShape(p, s8));
  EXPECT_EQ(reinterpret_cast<const int8_t*>(s8.Data())[3], -1);
  CpuBufferTensor u8;
  ASSERT_TRUE(u8.Allocate(GetCpuDevice(), TensorShape({4}), D::U8, TensorLayoutParams{0, 0, 0}, 64));
  // Record and tensor agree on U8 here, so it is the kind itself that is refused.
  p.valueDataKind = static_cast<uint32_t>(D::U8);
  EXPECT_FALSE(FillConstOfShape(p, u8));
  p.valueDataKind = static_cast<uint32_t>(D::S32);
  EXPECT_FALSE(FillConstOfShape(p, s8)) << "the tensor's kind must be the record's";
}

}  // namespace
}  // namespace drav::test
