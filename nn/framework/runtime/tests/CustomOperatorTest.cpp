// Custom operators (registry, creation, binding, their forwarding through
// the definition table) and the operator visitors (dispatch, data kinds,
// layout moves, axis conversion, descriptions).
#include "nn/framework/runtime/CustomOperator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"
#include "nn/framework/runtime/testing/BytesCustomOperator.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/tests/RuntimeTestSupport.h"

namespace drav {
namespace {

using K = TensorLayoutKind;
using D = StorageDataKind;

// Sets the data kind alone; every other field keeps its default, which is enough for the data-kind
// rules driven below.
DnnRWOperand operandOf(D kind) {
  DnnRWOperand operand;
  operand.tensorParams.dataKind = kind;
  return operand;
}

// The operator definitions and the custom operator registry are process-wide, so what one test
// registers would be seen by the next. A test that registers a type id other than 101, 102 or 103
// must add it to the list in TearDown.
class CustomOperatorTest : public ::testing::Test {
 protected:
  // Reset before the test as well as after it: DeduceDataKind and ApplyPhyscLayouts first check a
  // Concat without a definition, so one left behind from elsewhere would change their result.
  void SetUp() override { ResetOperatorDefinitions(); }
  void TearDown() override {
    ResetOperatorDefinitions();
    for (int32_t id : {101, 102, 103}) GetCustomOperatorRegistry().erase(id);
  }
};

// Creation has three outcomes here: an unknown id gives null and logs an error, a registered id
// gives an object, and a factory that itself returns null gives null in silence.
TEST_F(CustomOperatorTest, CreationByTypeId) {
  testing::ScopedLogCapture capture;
  EXPECT_EQ(CreateCustomOperator(101), nullptr);
  EXPECT_EQ(capture.texts(logging::LogLevel::Error),
            std::vector<std::string>{"Failed to create custom operator typeID: 101"});
  // Drops the expected error, so that the empty capture at the end covers everything logged after
  // this point.
  capture.clear();

  testing::BytesCustomOperator::Settings settings;
  settings.typeId = 101;
  testing::BytesCustomOperator::Register(settings);
  const auto created = CreateCustomOperator(101);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetTypeID(), 101);
  // A second registration replaces the factory.
  settings.name = "Second";
  testing::BytesCustomOperator::Register(settings);
  std::string name;
  CreateCustomOperator(101)->GetName(name);
  EXPECT_EQ(name, "Second");

  // A registered factory that gives nothing: no object, no message.
  GetCustomOperatorRegistry()[102] = []() -> IDnnCustomOperator* { return nullptr; };
  // The silence matters as much as the null: the error text belongs to an id without a factory,
  // and id 102 has one.
  EXPECT_EQ(CreateCustomOperator(102), nullptr);
  EXPECT_TRUE(capture.lines().empty());
}

// The object lives as long as an operator (or a copy of it) holds it.
TEST_F(CustomOperatorTest, BindingReplacesLayoutsAndSharesTheObject) {
  // The settings leave outLayouts empty and give the hash a data kind, Fp16, that no input layout
  // has. The checks can then tell that binding takes the hash from the object and does not build
  // it from the layout lists.
  testing::BytesCustomOperator::Settings settings;
  settings.typeId = 103;
  settings.layouts.inLayouts = {{K::NHWC, DeviceKind::CPU, D::Fp32}, {K::NoLayout, DeviceKind::Any, D::S8}};
  settings.hash = {K::NHWC, DeviceKind::CPU, D::Fp16};
  testing::BytesCustomOperator::Register(settings);

  // Starts as a filled-in Conv2D, so each field checked after the binding has an old value that
  // must be replaced.
  DnnOperator op;
  op.kind = static_cast<int32_t>(OperatorKind::Conv2D);
  op.inLayouts = {{K::NCHW, DeviceKind::CPU, D::Fp32}};
  op.outLayouts = {{K::NCHW, DeviceKind::CPU, D::Fp32}};
  op.physcLayoutsHash = {K::NCHW, DeviceKind::OpenCL, D::Fp32};
  // A weak pointer observes the object's lifetime without prolonging it.
  std::weak_ptr<IDnnCustomOperator> watch;
  {
    // The local shared pointer ends with this block. From then on the operator's own reference
    // keeps the object alive.
    auto customOp = CreateCustomOperator(103);
    watch = customOp;
    DnnOperator::BindCustomOperator(op, customOp);
  }
  EXPECT_EQ(op.kind, static_cast<int32_t>(OperatorKind::Custom));
  EXPECT_EQ(op.params.custom.customOpTypeID, 103);
  EXPECT_EQ(op.inLayouts, settings.layouts.inLayouts);
  // The NCHW output entry is gone although the object offers no output layouts: binding replaces
  // the lists and does not merge them.
  EXPECT_TRUE(op.outLayouts.empty());
  EXPECT_EQ(op.physcLayoutsHash, settings.hash);
  {
    // Copying an operator copies the reference, not the object. After op lets go, the copy alone
    // keeps it alive, and the end of this block releases it. That the pointer then expires also
    // shows that the registry keeps no reference to objects it made.
    const DnnOperator copy = op;
    EXPECT_EQ(copy.customOp.get(), op.customOp.get());
    op.customOp.reset();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

// A visitor that records what the dispatch calls.
class RecordingVisitor : public DnnOperatorVisitor<1> {
 public:
  // Each callback notes its name first and then returns the matching flag, so a refused step still
  // appears in the list.
  bool BeginVisit(const DnnOperator&) override {
    calls.push_back("begin");
    return begin;
  }
// Expanded once for each entry of DRAV_OPERATOR_KINDS, so a kind added to that list gets its
// override without a change here. The stringized name, such as "LpNorm", shows which Visit method
// was reached; the number is not used.
#define DRAV_RECORDING_OPERATION(number, name)    \
  bool Visit##name(const DnnOperator&) override { \
    calls.push_back(#name);                       \
    return visit;                                 \
  }
  DRAV_OPERATOR_KINDS(DRAV_RECORDING_OPERATION)
#undef DRAV_RECORDING_OPERATION
  bool EndVisit(const DnnOperator&) override {
    calls.push_back("end");
    return end;
  }

  // The results the three steps give back; a test turns one to false to stop the dispatch at that
  // step.
  bool begin = true;
  bool visit = true;
  bool end = true;
  std::vector<std::string> calls;
};

// Accept runs BeginVisit, the Visit method of the kind, then EndVisit, and gives true only if all
// three do. The first false ends the sequence.
TEST_F(CustomOperatorTest, AcceptDispatchesByKind) {
  struct Case {
    int32_t kind;
    bool begin, visit, end;
    bool accepted;
    std::vector<std::string> calls;
  };
  // Kinds 0 and 61 are dispatched, while their neighbours -1 and 62 are refused. The refusal comes
  // after BeginVisit, so "begin" is still recorded, but neither a Visit method nor EndVisit
  // follows.
  const Case cases[] = {
      {0, true, true, true, true, {"begin", "Activation", "end"}},
      {61, true, true, true, true, {"begin", "SpaceToDepth", "end"}},
      {31, true, true, false, false, {"begin", "LpNorm", "end"}},
      {31, true, false, true, false, {"begin", "LpNorm"}},
      {31, false, true, true, false, {"begin"}},
      {62, true, true, true, false, {"begin"}},
      {-1, true, true, true, false, {"begin"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    DnnOperator op;
    op.kind = k.kind;
    RecordingVisitor visitor;
    visitor.begin = k.begin;
    visitor.visit = k.visit;
    visitor.end = k.end;
    EXPECT_EQ(op.Accept(visitor), k.accepted);
    EXPECT_EQ(visitor.calls, k.calls);
  }
  // The base visitor supports no kind.
  DnnOperator op;
  // Kind 4 lies between the accepted 0 and 61, so it is the visitor that refuses here and not the
  // range of kinds.
  op.kind = 4;
  DnnOperatorVisitor<1> none;
  EXPECT_FALSE(op.Accept(none));
}

// A Concat definition for the tests: the first input's kind, and the axis
// carried over on a layout move.
bool concatDataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return calculator.PropagateFirstInputKind(op);
}

bool concatLayouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  // The converted axis goes through a local, so a refused conversion leaves the operator's axis as
  // it was.
  int32_t axis = 0;
  if (!converter.ConvertAxis(op.params.concat.axis, axis)) return false;
  op.params.concat.axis = axis;
  return true;
}

// The outputs start as U8 and S8, two kinds that no step should produce, so a match shows that
// both were written. The second input is Fp32 and must have no influence.
TEST_F(CustomOperatorTest, DeduceDataKind) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(OperatorKind::Concat);
  op.inputs = {0, 1};
  op.outputs = {2, 3};
  std::vector<DnnROOperand> weights(1);
  std::vector<DnnRWOperand> operands = {operandOf(D::AnyFloat), operandOf(D::Fp32), operandOf(D::U8), operandOf(D::S8)};
  // Not registered: the rule answers false.
  EXPECT_FALSE(DnnOperator::DeduceDataKind(op, operands, weights, D::Fp16));

  DnnOperatorDefinition concat;
  concat.calcDataKinds = concatDataKinds;
  RegisterOperatorDefinition(OperatorKind::Concat, concat);
  // "fp*" outputs become the float kind asked for, and so does the operator.
  ASSERT_TRUE(DnnOperator::DeduceDataKind(op, operands, weights, D::Fp16));
  EXPECT_EQ(operands[2].tensorParams.dataKind, D::Fp16);
  EXPECT_EQ(operands[3].tensorParams.dataKind, D::Fp16);
  EXPECT_EQ(op.physcLayoutsHash.dataKind, D::Fp16);
  // Asking for "fp*" leaves them as they are.
  operands = {operandOf(D::AnyFloat), operandOf(D::Fp32), operandOf(D::U8), operandOf(D::S8)};
  // The operands are rebuilt first because the call before overwrote the outputs. The hash still
  // holds Fp16 from that call, so finding "fp*" there proves that it was written again.
  ASSERT_TRUE(DnnOperator::DeduceDataKind(op, operands, weights, D::AnyFloat));
  EXPECT_EQ(operands[2].tensorParams.dataKind, D::AnyFloat);
  EXPECT_EQ(op.physcLayoutsHash.dataKind, D::AnyFloat);
  // A kind past 12 fails.
  operands[0].tensorParams.dataKind = static_cast<D>(13);
  // The kind asked for, Fp32, is a valid one; the failure comes from the kind taken over from the
  // first input.
  EXPECT_FALSE(DnnOperator::DeduceDataKind(op, operands, weights, D::Fp32));
}

// The first entry of the operator's input list counts, not the first operand: inputs {1, 0} take
// S16 from operand 1. Weights are used only when there are no inputs, and an index outside its
// list, 2 of 2 operands or -1, makes the rule fail.
TEST_F(CustomOperatorTest, PropagateFirstInputKind) {
  struct Case {
    const char* what;
    std::vector<int32_t> inputs;
    std::vector<int32_t> weights;
    bool ok;
    int32_t deduced;
  };
  const Case cases[] = {
      {"first input", {1, 0}, {0}, true, static_cast<int32_t>(D::S16)},
      {"first weight without inputs", {}, {0}, true, static_cast<int32_t>(D::U64)},
      {"nothing to take it from", {}, {}, false, DnnDataKindCalculator::NoDataKind},
      {"input past the list", {2}, {}, false, DnnDataKindCalculator::NoDataKind},
      {"negative weight", {}, {-1}, false, DnnDataKindCalculator::NoDataKind},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<DnnRWOperand> operands = {operandOf(D::Fp32), operandOf(D::S16)};
    std::vector<DnnROOperand> weights(1);
    weights[0].tensorParams.dataKind = D::U64;
    DnnOperator op;
    op.inputs = k.inputs;
    op.weights = k.weights;
    op.outputs = {0};
    DnnDataKindCalculator calculator(operands, weights);
    EXPECT_EQ(calculator.PropagateFirstInputKind(op), k.ok);
    // A failed rule leaves the deduced kind at NoDataKind. That is why the table holds plain
    // integers instead of StorageDataKind values.
    EXPECT_EQ(calculator.DeducedDataKind(), k.deduced);
    if (k.ok) {
      EXPECT_EQ(static_cast<int32_t>(operands[0].tensorParams.dataKind), k.deduced);
    }
  }
}

// The steps share one operator and depend on their order: each refusal must leave it untouched,
// since the last step expects to start from axis 1 in NCHW.
TEST_F(CustomOperatorTest, ApplyPhyscLayouts) {
  DnnOperatorDefinition concat;
  concat.convertLayouts = concatLayouts;
  DnnOperator op;
  op.kind = static_cast<int32_t>(OperatorKind::Concat);
  op.params.concat.axis = 1;
  op.inLayouts = {{K::NCHW, DeviceKind::CPU, D::Fp32}};
  op.physcLayoutsHash = {K::NCHW, DeviceKind::CPU, D::Fp32};
  // Two inputs and one output, against one input and none in the operator, so the list sizes alone
  // show whether the lists were replaced.
  DnnPhyscLayouts nhwc;
  nhwc.inLayouts = {{K::NHWC, DeviceKind::CPU, D::Fp32}, {K::NHWC, DeviceKind::CPU, D::Fp32}};
  nhwc.outLayouts = {{K::NHWC, DeviceKind::CPU, D::Fp32}};
  const DnnPhyscLayout nhwcHash{K::NHWC, DeviceKind::CPU, D::Fp32};

  // The current hash: nothing changes, whatever the lists say.
  ASSERT_TRUE(DnnOperator::ApplyPhyscLayouts(op, nhwc, op.physcLayoutsHash, nullptr));
  EXPECT_EQ(op.inLayouts.size(), 1u);
  EXPECT_TRUE(op.outLayouts.empty());
  // A kind without a layout rule refuses; nothing changes.
  EXPECT_FALSE(DnnOperator::ApplyPhyscLayouts(op, nhwc, nhwcHash, nullptr));
  EXPECT_EQ(op.physcLayoutsHash.layoutKind, K::NCHW);
  EXPECT_EQ(op.inLayouts.size(), 1u);
  // A new layout kind past 19 is refused before the rule.
  RegisterOperatorDefinition(OperatorKind::Concat, concat);
  EXPECT_FALSE(DnnOperator::ApplyPhyscLayouts(op, nhwc, {static_cast<K>(20), DeviceKind::CPU, D::Fp32}, nullptr));
  // The rule moves the channel axis; the lists and hash follow.
  ASSERT_TRUE(DnnOperator::ApplyPhyscLayouts(op, nhwc, nhwcHash, nullptr));
  // Axis 1 of NCHW is C, which stands at position 3 in NHWC.
  EXPECT_EQ(op.params.concat.axis, 3);
  EXPECT_EQ(op.inLayouts, nhwc.inLayouts);
  EXPECT_EQ(op.outLayouts, nhwc.outLayouts);
  EXPECT_EQ(op.physcLayoutsHash, nhwcHash);

  // A custom operator refuses by default.
  DnnOperator custom;
  testing::BytesCustomOperator::Settings settings;
  settings.typeId = 101;
  DnnOperator::BindCustomOperator(custom, std::make_shared<testing::BytesCustomOperator>(settings));
  EXPECT_FALSE(DnnOperator::ApplyPhyscLayouts(custom, nhwc, nhwcHash, nullptr));
}

// A negative axis counts from the end, and a real move gives a non-negative result: -1 in NCHW is
// W, which is 2 in NHWC, and -3 in NHWC is H, which is 2 in NCHW. When both layouts share a
// canonical form the axis is handed back as given, so -1 stays -1 and even 7 passes without a
// range check.
TEST_F(CustomOperatorTest, ConvertAxis) {
  struct Case {
    K from, to;
    int32_t axis;
    bool ok;
    int32_t converted;
  };
  const Case cases[] = {
      {K::NCHW, K::NHWC, 1, true, 3},      {K::NCHW, K::NHWC, -1, true, 2},  {K::NCHW, K::NHWC, 0, true, 0},
      {K::NHWC, K::NCHW, 3, true, 1},      {K::NHWC, K::NCHW, -3, true, 2},  {K::NCDHW, K::NDHWC, 2, true, 1},
      {K::NCW, K::NWC, -2, true, 2},       {K::NCHW, K::NCHWcB, 7, true, 7},  // one canonical layout: unchanged
      {K::NHWC, K::NHWCc4, -1, true, -1},  {K::NCHW, K::NCW, 1, false, 0},    // ranks differ
      {K::NoLayout, K::NHWC, 1, false, 0}, {K::NCS, K::NSC, 1, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(GetLayoutKindName(k.from)) + " to " + GetLayoutKindName(k.to) + " axis " +
                 std::to_string(k.axis));
    // The old layout reaches the converter through the operator's hash in BeginVisit and the new
    // one through the constructor. BeginVisit must therefore run before ConvertAxis.
    DnnOperator op;
    op.physcLayoutsHash.layoutKind = k.from;
    DnnPhyscLayouts layouts;
    DnnPhyscLayoutsConverter converter(layouts, {k.to, DeviceKind::CPU, D::Fp32}, nullptr);
    ASSERT_TRUE(converter.BeginVisit(op));
    int32_t converted = 0;
    EXPECT_EQ(converter.ConvertAxis(k.axis, converted), k.ok);
    if (k.ok) {
      EXPECT_EQ(converted, k.converted);
    }
  }
  DnnOperator op;
  op.physcLayoutsHash.layoutKind = static_cast<K>(20);
  DnnPhyscLayouts layouts;
  DnnPhyscLayoutsConverter converter(layouts, {K::NHWC, DeviceKind::CPU, D::Fp32}, nullptr);
  EXPECT_FALSE(converter.BeginVisit(op)) << "an old layout kind past 19";
  int32_t converted = 0;
  // After a refused BeginVisit the converter has no usable old layout, so ConvertAxis fails as
  // well.
  EXPECT_FALSE(converter.ConvertAxis(1, converted));
}

// For kind Custom the answers come from the bound object, not from the definition table, so this
// test registers no definition.
TEST_F(CustomOperatorTest, CustomRulesAskTheBoundOperator) {
  testing::BytesCustomOperator::Settings settings;
  settings.typeId = 101;
  DnnOperator op;
  op.kind = static_cast<int32_t>(OperatorKind::Custom);
  op.inputs = {0};
  op.outputs = {1};
  std::vector<DnnRWOperand> operands = {operandOf(D::S8), operandOf(D::Fp32)};
  std::vector<DnnROOperand> weights;
  // Without a bound object every rule answers false.
  DnnOpInfoFormatter unbound;
  EXPECT_FALSE(op.Accept(unbound));
  EXPECT_FALSE(DnnOperator::DeduceDataKind(op, operands, weights, D::Fp32));

  DnnOperator::BindCustomOperator(op, std::make_shared<testing::BytesCustomOperator>(settings));
  // The default data-kind rule: the first input's.
  ASSERT_TRUE(DnnOperator::DeduceDataKind(op, operands, weights, D::Fp32));
  // The output started as Fp32 and takes the input's S8. The Fp32 asked for has no effect, because
  // it replaces only the "fp*" kind.
  EXPECT_EQ(operands[1].tensorParams.dataKind, D::S8);
  EXPECT_EQ(op.physcLayoutsHash.dataKind, D::S8);
  // Without a name: the type id.
  DnnOpInfoFormatter info;
  ASSERT_TRUE(op.Accept(info));
  EXPECT_EQ(info.Title(), "Custom operator (TypeID = 101)");
  EXPECT_EQ(info.Description(), "");
  settings.name = "PriorBox";
  // Binding again replaces the earlier object; the new name is then read by a fresh formatter that
  // holds no earlier title.
  DnnOperator::BindCustomOperator(op, std::make_shared<testing::BytesCustomOperator>(settings));
  DnnOpInfoFormatter named;
  ASSERT_TRUE(op.Accept(named));
  EXPECT_EQ(named.Title(), "PriorBox");
}

// The "threadsafe" style runs the test binary again for each death check instead of only forking,
// which matters once other threads exist. The expected texts are regular expressions, hence the
// escaped parentheses.
TEST(CustomOperatorDeathTest, BrokenInvariants) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DnnOperator op;
  EXPECT_DRAV_CHECK_FAILS(DnnOperator::BindCustomOperator(op, nullptr), "spCustomOp.get\\(\\)");
  std::vector<DnnRWOperand> operands(1);
  std::vector<DnnROOperand> weights;
  DnnDataKindCalculator calculator(operands, weights);
  // An input without any output is a broken invariant and stops the process, unlike a bad index,
  // for which the same rule answers false.
  op.inputs = {0};
  EXPECT_DRAV_CHECK_FAILS(calculator.PropagateFirstInputKind(op), "outputs.size\\(\\) >= 1");
}

}  // namespace
}  // namespace drav
