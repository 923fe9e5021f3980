// The data-movement definitions built so far: Concat, Split and Slice with
// the 64-bit slice arithmetic they share with the kernel.
#include <cstring>
#include <limits>
#include <string>

#include "nn/framework/ops/SliceArithmetic.h"
#include "nn/framework/ops/tests/DefinitionTestSupport.h"
#include "nn/framework/runtime/Device.h"

namespace drav::test {
namespace {

using MovementDefinitionTest = DefinitionTest;
using D = StorageDataKind;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

DimArray axisList(std::initializer_list<int32_t> values) {
  DimArray a{};
  for (const int32_t v : values) a.values[a.count++] = v;
  return a;
}

SliceList list(std::initializer_list<int64_t> values) {
  SliceList l;
  for (const int64_t v : values) l.values[l.count++] = v;
  return l;
}

struct MoveRun {
  bool ok = false;
  std::string error;
  std::vector<TensorShape> outputs;
};

MoveRun run(const DnnOperator& op, const std::vector<TensorShape>& inputs,
            std::vector<CpuBufferTensor>* tensors = nullptr) {
  std::vector<DnnRWOperand> rw;
  for (const TensorShape& s : inputs) rw.push_back(operand(s));
  for (size_t i = 0; i < op.outputs.size(); ++i) rw.push_back(operand({}));
  DnnOpCounters counters;
  std::vector<DnnROOperand> ro;
  drav::testing::ScopedLogCapture capture;
  DnnShapeCalculator calculator(rw, &ro, counters, false);
  if (tensors != nullptr) {
    tensors->resize(rw.size());
    calculator.SetTensorSource(
        [tensors](int32_t idx) -> CpuBufferTensor& { return (*tensors)[static_cast<size_t>(idx)]; });
  }
  MoveRun r;
  r.ok = op.Accept(calculator);
  const auto errors = capture.texts(logging::LogLevel::Error);
  r.error = errors.empty() ? "" : errors[0];
  for (size_t i = inputs.size(); i < rw.size(); ++i) r.outputs.push_back(rw[i].tensorParams.logicShape);
  return r;
}

DnnOperator movementOp(OperatorKind kind, size_t inputs, size_t outputs, uint32_t mode = 0) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  for (size_t i = 0; i < inputs; ++i) op.inputs.push_back(static_cast<int32_t>(i));
  for (size_t i = 0; i < outputs; ++i) op.outputs.push_back(static_cast<int32_t>(inputs + i));
  op.shapeCalcMode = mode;
  return op;
}

TEST(SliceArithmeticTest, StartsStepsClampingAndExtremes) {
  struct Row {
    SliceList starts, ends, axes, steps;
    std::vector<int64_t> input;
    bool ok;
    std::vector<int64_t> out;
    int64_t start0, step0;
  } rows[] = {
      {list({2}), list({kMax}), list({}), list({3}), {10}, true, {3}, 2, 3},
      {list({-1}), list({kMin}), list({}), list({-1}), {10}, true, {10}, 9, -1},
      {list({0}), list({kMin}), list({}), list({1}), {10}, false, {}, 0, 0},
      {list({5}), list({2}), list({}), list({1}), {10}, true, {0}, 5, 1},
      {list({-100}), list({100}), list({}), list({}), {10}, true, {10}, 0, 1},
      {list({100}), list({-100}), list({}), list({-2}), {10}, true, {5}, 9, -2},
      {list({1}), list({-1}), list({-1}), list({2}), {4, 9}, true, {4, 4}, 0, 1},
      {list({0, 0}), list({1, 1}), list({0, -1}), list({}), {10}, false, {}, 0, 0},
      {list({0}), list({5}), list({}), list({0}), {10}, false, {}, 0, 0},
      {list({0}), list({kMax}), list({}), list({kMax}), {10}, true, {1}, 0, kMax},
      {list({kMax}), list({kMin}), list({}), list({kMin}), {10}, true, {1}, 9, kMin},
      {list({0, 0}), list({1}), list({}), list({}), {10, 2}, false, {}, 0, 0},
  };
  for (const Row& row : rows) {
    SliceParams64 out;
    const bool ok = ComputeSliceParams(row.starts, row.ends, row.axes, row.steps, row.input.data(),
                                       static_cast<int32_t>(row.input.size()), out);
    EXPECT_EQ(ok, row.ok) << row.starts.values[0] << ":" << row.ends.values[0];
    if (!ok || !row.ok) continue;
    for (size_t i = 0; i < row.out.size(); ++i) EXPECT_EQ(out.outDims[i], row.out[i]) << i;
    EXPECT_EQ(out.starts[0], row.start0);
    EXPECT_EQ(out.steps[0], row.step0);
  }
}

TEST_F(MovementDefinitionTest, SliceShapesAndMessages) {
  DnnOperator op = movementOp(OperatorKind::Slice, 1, 1);
  op.params.slice.starts = axisList({2});
  op.params.slice.ends = axisList({std::numeric_limits<int32_t>::max()});
  op.params.slice.steps = axisList({3});
  MoveRun r = run(op, {{10}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.outputs[0], (TensorShape{3}));
  op.params.slice.steps = axisList({0});
  EXPECT_EQ(run(op, {{10}}).error, "Slice op zero step");
  op.params.slice.starts = axisList({0});
  op.params.slice.ends = axisList({std::numeric_limits<int32_t>::min()});
  op.params.slice.steps = axisList({1});
  EXPECT_EQ(run(op, {{10}}).error, "Slice op step is not negative");
  op.params.slice.starts = axisList({0, 0});
  op.params.slice.ends = axisList({1, 1});
  op.params.slice.axes = axisList({0, -1});
  EXPECT_EQ(run(op, {{10}}).error, "Slice op duplicated axes");

  // Starts from an input, s64 and s32; an fp32 input is refused.
  DnnOperator dynamic = movementOp(OperatorKind::Slice, 2, 1, 1);
  dynamic.params.slice.startsFromInput = 1;
  dynamic.params.slice.ends = axisList({std::numeric_limits<int32_t>::max()});
  std::vector<CpuBufferTensor> tensors(3);
  ASSERT_TRUE(tensors[1].Allocate(GetCpuDevice(), TensorShape({1}), D::S64, TensorLayoutParams{0, 0, 0}, 64));
  const int64_t start = -4;
  std::memcpy(tensors[1].Data(), &start, sizeof(start));
  r = run(dynamic, {{10}, {1}}, &tensors);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.outputs[0], (TensorShape{4}));
  tensors[1] = CpuBufferTensor();
  ASSERT_TRUE(tensors[1].Allocate(GetCpuDevice(), TensorShape({1}), D::Fp32, TensorLayoutParams{0, 0, 0}, 64));
  EXPECT_EQ(run(dynamic, {{10}, {1}}, &tensors).error, "Slice op illegal starts");

  DnnOperatorParams params{};
  EXPECT_EQ(validate(OperatorKind::Slice, params), "Illegal parameter: starts dimension MUST in (0, MaxTensorDim]");
  params.slice.startsFromInput = 1;
  EXPECT_EQ(validate(OperatorKind::Slice, params), "Illegal parameter: ends dimension MUST in (0, MaxTensorDim]");
  op.params.slice.starts = axisList({0, 1});
  op.params.slice.ends = axisList({5, -1});
  op.params.slice.axes = axisList({});
  op.params.slice.steps = axisList({});
  EXPECT_EQ(describe(op).second, "starts=(0,1), ends=(5,-1)");
}

TEST_F(MovementDefinitionTest, ConcatShapes) {
  DnnOperator op = movementOp(OperatorKind::Concat, 2, 1);
  op.params.concat.axis = -1;
  MoveRun r = run(op, {{2, 3}, {2, 5}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.outputs[0], (TensorShape{2, 8}));
  op.params.concat.axis = 1;
  EXPECT_EQ(run(op, {{2, 3}, {4, 3}}).error, "Concat op inputs[1] has different shape");
  op.params.concat.axis = 0;
  r = run(op, {{2, 3, 4}, {5, 3, 4}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.outputs[0], (TensorShape{7, 3, 4}));
  EXPECT_EQ(run(op, {{2, 3, 4}, {5, 3}}).error, "");
  // The first input is the reference: it has no dim 2 for the other to match.
  EXPECT_EQ(run(op, {{2, 3}, {5, 3, 4}}).error, "Concat op inputs[1] has different shape");
  DnnOperator single = movementOp(OperatorKind::Concat, 1, 1);
  std::vector<DnnRWOperand> rw = {operand({2, 3}), operand({})};
  drav::testing::ScopedLogCapture capture;
  EXPECT_TRUE(runDataKinds(single, rw, {}).ok);
}

TEST_F(MovementDefinitionTest, SplitShapesAndRefusals) {
  DnnOperator op = movementOp(OperatorKind::Split, 1, 3);
  MoveRun r = run(op, {{6, 4}});
  ASSERT_TRUE(r.ok);
  for (const TensorShape& s : r.outputs) EXPECT_EQ(s, (TensorShape{2, 4}));
  EXPECT_EQ(run(movementOp(OperatorKind::Split, 1, 4), {{6, 4}}).error, "Split op illegal #outputs");
  op.params.split.splitPoints = axisList({1, 4});
  r = run(op, {{6, 4}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.outputs[0], (TensorShape{1, 4}));
  EXPECT_EQ(r.outputs[1], (TensorShape{3, 4}));
  EXPECT_EQ(r.outputs[2], (TensorShape{2, 4}));

  struct Bad {
    int32_t axis;
    DimArray points;
    size_t outputs;
    const char* error;
  } bads[] = {
      {0, axisList({7}), 2, "Split op illegal splitPoint"},
      {0, axisList({4, 1}), 3, "Split op decreasing splitPoints"},
      {0, axisList({1, 2}), 2, "Split op illegal #splitPoints"},
      {-3, axisList({}), 2, "Split op illegal axis"},
      {2, axisList({}), 2, "Split op illegal axis"},
  };
  for (const Bad& bad : bads) {
    DnnOperator b = movementOp(OperatorKind::Split, 1, bad.outputs);
    b.params.split.axis = bad.axis;
    b.params.split.splitPoints = bad.points;
    r = run(b, {{6, 4}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, bad.error);
    for (const TensorShape& s : r.outputs) EXPECT_EQ(s.Dim(), 0) << "no output written before the refusal";
  }

  DnnOperator lengths = movementOp(OperatorKind::Split, 2, 2, 1);
  lengths.params.split.axis = 1;
  std::vector<CpuBufferTensor> tensors(4);
  auto setLengths = [&tensors](std::initializer_list<int64_t> values) {
    tensors[1] = CpuBufferTensor();
    ASSERT_TRUE(tensors[1].Allocate(GetCpuDevice(), TensorShape({static_cast<int32_t>(values.size())}), D::S64,
                                    TensorLayoutParams{0, 0, 0}, 64));
    std::memcpy(tensors[1].Data(), values.begin(), values.size() * sizeof(int64_t));
  };
  setLengths({1, 3});
  r = run(lengths, {{6, 4}, {2}}, &tensors);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.outputs[0], (TensorShape{6, 1}));
  EXPECT_EQ(r.outputs[1], (TensorShape{6, 3}));
  setLengths({1, 2});
  EXPECT_EQ(run(lengths, {{6, 4}, {2}}, &tensors).error, "Split op illegal sum of splitLength");
  setLengths({1, 1, 2});
  EXPECT_EQ(run(lengths, {{6, 4}, {3}}, &tensors).error, "Split op #splitLengths != #outputs");
  setLengths({0, 4});
  EXPECT_EQ(run(lengths, {{6, 4}, {2}}, &tensors).error, "Split op illegal splitLength");
}

}  // namespace
}  // namespace drav::test
