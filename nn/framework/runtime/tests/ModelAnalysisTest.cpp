// What compilation derives from a model (execution order, data kinds,
// layouts, data still needed, tuning entries) and the model's own checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/ModelEditor.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/tests/ModelGraphSupport.h"

namespace drav {
namespace {

using logging::LogLevel;
using test::makeGraph;
using V = std::vector<int32_t>;
using S = std::vector<std::string>;

// Records an index before deciding whether to go on, so the index that fails is itself in visited.
// A test can then see both the order of the calls and how far the walk got.
class RecordingModelVisitor : public DnnModelVisitor {
 public:
  bool Visit(int32_t i) override {
    visited.push_back(i);
    return i != failAt;
  }
  V visited;
  // No operator index is negative, so with -1 Visit keeps returning true.
  int32_t failAt = -1;
};

// With producers and consumers filled in.
DnnModel linked(DnnModel model) {
  // The editor changes the by-value parameter in place, so the model the caller passed stays
  // unlinked.
  DnnModelEditor editor(model);
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
  // returning DnnModel does not allow. False leaves the graph inputs and outputs as the case lists
  // them.
  EXPECT_TRUE(editor.LinkOperands(false));
  return model;
}

// A stored order that passes is kept whole, including an operator no output needs. With force set,
// or when the stored order fails, the order comes from walking back from the outputs through the
// producers, which is why the graphs are linked first. In the swapped case output 2 leads to
// operator 0, whose input 1 leads to operator 1, giving {1, 0}; operator 2 is never reached and
// drops out.
TEST(ModelAnalysisTest, ExecutionOrder) {
  struct Case {
    const char* what;
    DnnModel model;
    bool force;
    bool ok;
    V order;
  };
  // 0 -> a -> 1 -> b -> 2, and c: 0 -> 3 which no output needs.
  const std::vector<test::OpSpec> stored = {{{0}, {1}}, {{1}, {2}}, {{0}, {3}}};
  // b stored before a, which writes what b reads.
  const std::vector<test::OpSpec> swapped = {{{1}, {2}}, {{0}, {1}}, {{0}, {3}}};
  // The inputs {0, 0} make the stored order fail its check, so the unneeded operator 2 disappears
  // as if the walk had been forced. With outputs {3, 2} the walk finishes operator 2 before
  // operator 1, so the order of the outputs list shows in the result. The case without operators
  // is not linked, because LinkOperands fails on such a model.
  std::vector<Case> cases = {
      {"stored in data-flow order: every operator", linked(makeGraph(4, 0, stored, {0}, {2})), false, true, {0, 1, 2}},
      {"forced: the walk from the outputs", linked(makeGraph(4, 0, stored, {0}, {2})), true, true, {0, 1}},
      {"a read before its write", linked(makeGraph(4, 0, swapped, {0}, {2})), false, true, {1, 0}},
      {"an input listed twice", linked(makeGraph(4, 0, stored, {0, 0}, {2})), false, true, {0, 1}},
      // d writes both outputs 2 and 3 from 1; a writes 1: d once.
      {"one operator writing two outputs",
       linked(makeGraph(4, 0, {{{0}, {1}}, {{1}, {2, 3}}}, {0}, {2, 3})),
       true,
       true,
       {0, 1}},
      {"two outputs sharing a producer chain",
       linked(makeGraph(4, 0, {{{0}, {1}}, {{1}, {2}}, {{1}, {3}}}, {0}, {3, 2})),
       true,
       true,
       {0, 2, 1}},
      {"two operators feeding each other",
       linked(makeGraph(3, 0, {{{0, 2}, {1}}, {{1}, {2}}}, {0}, {2})),
       false,
       false,
       {}},
      {"an operator reading its own output", linked(makeGraph(2, 0, {{{0, 1}, {1}}}, {0}, {1})), true, false, {}},
      {"no operators", makeGraph(2, 0, {}, {0}, {1}), false, false, {}},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The stale 99 must be gone after a successful call: the result replaces the list instead of
    // being appended to it.
    V order = {99};
    EXPECT_EQ(k.model.FillExecutionOrder(order, k.force), k.ok);
    // After a failure the contents of the list are left unspecified, so a caller has to look at
    // the return value first.
    if (k.ok) {
      EXPECT_EQ(order, k.order);
    }
  }
}

// These graphs do not go through linked(), so the answer has to come from the operators' own lists
// and the graph inputs and outputs. An operand counts as available once it is a graph input or an
// earlier operator wrote it.
TEST(ModelAnalysisTest, DataflowOrderCheck) {
  const std::vector<test::OpSpec> stored = {{{0}, {1}}, {{1}, {2}}};
  EXPECT_TRUE(makeGraph(3, 0, stored, {0}, {2}).CheckDataflowOrder());
  EXPECT_FALSE(makeGraph(3, 0, stored, {0, 0}, {2}).CheckDataflowOrder()) << "an input listed twice";
  // Operator 1 reads operand 1 and writes it again. Each read has an earlier write here, so it is
  // the second write that fails the check.
  EXPECT_FALSE(makeGraph(3, 0, {{{0}, {1}}, {{1}, {1}}}, {0}, {1}).CheckDataflowOrder()) << "written twice";
  // Operand 3 exists, so the index is valid; the check fails because no operator writes it.
  EXPECT_FALSE(makeGraph(4, 0, stored, {0}, {3}).CheckDataflowOrder()) << "an output never written";
  EXPECT_FALSE(makeGraph(3, 0, stored, {}, {2}).CheckDataflowOrder()) << "incomplete";
}

// An empty order means every operator as stored, while a given order is followed literally and may
// leave operators out.
TEST(ModelAnalysisTest, VisitOperators) {
  const DnnModel model = makeGraph(4, 0, {{{0}, {1}}, {{1}, {2}}, {{2}, {3}}}, {0}, {3});
  RecordingModelVisitor all;
  ASSERT_TRUE(model.VisitOperators(all, {}));
  EXPECT_EQ(all.visited, (V{0, 1, 2}));
  RecordingModelVisitor some;
  ASSERT_TRUE(model.VisitOperators(some, {2, 0}));
  EXPECT_EQ(some.visited, (V{2, 0}));
  RecordingModelVisitor bad;
  // There are three operators, so 3 is out of range. Indices are checked as the walk reaches them:
  // 1 has already been visited when the call fails, and 0 is never reached. A visitor with side
  // effects may therefore have done part of its work.
  EXPECT_FALSE(model.VisitOperators(bad, {1, 3, 0}));
  EXPECT_EQ(bad.visited, (V{1}));
  RecordingModelVisitor stops;
  // Operator 1 is recorded and then refused, which ends the walk before operator 2 and makes
  // VisitOperators return false.
  stops.failAt = 1;
  EXPECT_FALSE(model.VisitOperators(stops, {}));
  EXPECT_EQ(stops.visited, (V{0, 1}));
}

// Two negative answers must be kept apart: -1 means the operand has no producer, which is normal
// for a graph input, and -2 means that the operand index or the stored producer is invalid.
TEST(ModelAnalysisTest, ProducerLookup) {
  DnnModel model = makeGraph(3, 0, {{{0}, {1}}, {{1}, {2}}}, {0}, {2});
  model.readWriteOperands[1].producer = 0;
  model.readWriteOperands[2].producer = 2;  // the operator count
  testing::ScopedLogCapture capture;
  EXPECT_EQ(model.GetProducingOperator(0), -1);
  EXPECT_EQ(model.GetProducingOperator(1), 0);
  // Having no producer is not an error, so neither lookup may log anything.
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(model.GetProducingOperator(2), -2);
  EXPECT_EQ(capture.texts(LogLevel::Error), (S{"Illegal producing operator for operand: 2"}));
  EXPECT_EQ(model.GetProducingOperator(3), -2);
  EXPECT_EQ(model.GetProducingOperator(-1), -2);
  // Operand 1 still names operator 0 as its producer, but that index is now past the empty list,
  // so the earlier answer 0 turns into -2.
  model.operators.clear();
  EXPECT_EQ(model.GetProducingOperator(1), -2);
}

// Input layouts come from the model and output layouts from the operator that writes them, one
// entry per output. The argument is the execution order whose operators are to be applied.
TEST(ModelAnalysisTest, PhysicalLayoutsOfOperands) {
  const DnnPhyscLayout nchw{TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Fp32};
  const DnnPhyscLayout nhwc{TensorLayoutKind::NHWC, DeviceKind::CPU, StorageDataKind::Fp16};
  // Three inputs, one operator writing 3 and 4.
  DnnModel model = makeGraph(5, 0, {{{0, 1, 2}, {3, 4}}}, {0, 1, 2}, {3, 4});
  model.inLayouts = {nchw};  // one entry applies to every input
  model.operators[0].outLayouts = {nchw, nhwc};
  ASSERT_TRUE(model.DeducePhyscLayouts({0}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(model.readWriteOperands[static_cast<size_t>(i)].physcLayout, nchw) << i;
  EXPECT_EQ(model.readWriteOperands[3].physcLayout, nchw);
  EXPECT_EQ(model.readWriteOperands[4].physcLayout, nhwc);
  // Empty lists are valid and put the default layout back, so the layouts set by the previous call
  // must not survive.
  model.inLayouts.clear();
  model.operators[0].outLayouts.clear();
  ASSERT_TRUE(model.DeducePhyscLayouts({0}));
  EXPECT_EQ(model.readWriteOperands[0].physcLayout, DnnPhyscLayout());
  EXPECT_EQ(model.readWriteOperands[4].physcLayout, DnnPhyscLayout());

  // A single entry is spread over the inputs, but any other non-empty list has to match their
  // number.
  model.inLayouts = {nchw, nhwc};  // two for three inputs
  EXPECT_FALSE(model.DeducePhyscLayouts({0}));
  // Cleared again so that the three entries for two outputs are the one reason left for the next
  // failure.
  model.inLayouts.clear();
  model.operators[0].outLayouts = {nchw, nhwc, nchw};
  EXPECT_FALSE(model.DeducePhyscLayouts({0}));
  model.operators[0].outLayouts.clear();
  EXPECT_FALSE(model.DeducePhyscLayouts({1})) << "an order past the operators";
}

// Operator definitions live in a table shared by the whole process, so the test resets it before
// relying on Gemm having no rule.
TEST(ModelAnalysisTest, DataKindsFollowTheOrder) {
  ResetOperatorDefinitions();
  DnnModel model = makeGraph(3, 0, {{{0}, {1}}, {{1}, {2}}}, {0}, {2});
  model.readWriteOperands[0].tensorParams.dataKind = StorageDataKind::AnyFloat;
  EXPECT_FALSE(model.CalculateDataKinds({}, StorageDataKind::Fp16)) << "Gemm has no rule yet";
  DnnOperatorDefinition gemm;
  // The rule handles one operator at a time, so a kind reaches operand 2 only after operator 0 has
  // passed it to operand 1.
  gemm.calcDataKinds = [](DnnDataKindCalculator& calculator, const DnnOperator& op) {
    return calculator.PropagateFirstInputKind(op);
  };
  RegisterOperatorDefinition(OperatorKind::Gemm, gemm);
  // AnyFloat on operand 0 is settled as the requested Fp16, and the two operators then carry it on
  // to operand 2. The kind is also written into each operator's physcLayoutsHash.
  ASSERT_TRUE(model.CalculateDataKinds({}, StorageDataKind::Fp16));
  EXPECT_EQ(model.readWriteOperands[2].tensorParams.dataKind, StorageDataKind::Fp16);
  EXPECT_EQ(model.operators[1].physcLayoutsHash.dataKind, StorageDataKind::Fp16);
  model.inputs.clear();
  EXPECT_FALSE(model.CalculateDataKinds({}, StorageDataKind::Fp32)) << "incomplete";
  // Takes the Gemm rule out again for later tests. A failed ASSERT above returns before this line,
  // so tests that depend on the table also reset it at their start.
  ResetOperatorDefinitions();
}

TEST(ModelAnalysisTest, ReleaseUnusedROData) {
  // Weight 0: read by op0 only, which no longer needs it; weight 1: shared by
  // op0 and op1, which still reads it; weight 2: no consumer.
  DnnModel model = makeGraph(3, 3, {{{0}, {1}, {0, 1}}, {{1}, {2}, {1}}}, {0}, {2});
  for (DnnROOperand& operand : model.readOnlyOperands) ASSERT_TRUE(operand.data.Allocate(16, 64));
  // Operator 1 keeps the default false. That one reader is enough to hold weight 1, although
  // operator 0 has given it up.
  model.operators[0].mCanReleaseWeightsData = true;
  model.readOnlyOperands[2].consumers = {0};  // stale: rebuilt first
  model.ReleaseUnusedROData();
  EXPECT_EQ(model.readOnlyOperands[0].data.Data(), nullptr);
  EXPECT_NE(model.readOnlyOperands[1].data.Data(), nullptr);
  EXPECT_EQ(model.readOnlyOperands[2].data.Data(), nullptr);
  // Removing entries would shift the list and make the weight indices stored in the operators
  // point at other operands.
  EXPECT_EQ(model.readOnlyOperands.size(), 3u) << "the operands stay";

  // A weight index past the list: nothing is released.
  DnnModel broken = makeGraph(2, 1, {{{0}, {1}, {0, 4}}}, {0}, {1});
  ASSERT_TRUE(broken.readOnlyOperands[0].data.Allocate(16, 64));
  // With the flag set, weight 0 would qualify for release, so its data surviving shows that the
  // bad index 4 stopped the whole pass.
  broken.operators[0].mCanReleaseWeightsData = true;
  testing::ScopedLogCapture capture;
  broken.ReleaseUnusedROData();
  EXPECT_NE(broken.readOnlyOperands[0].data.Data(), nullptr);
}

// A tuning key holds the architecture in the upper 32 bits, then 16 bits of major and 16 bits of
// minor. The lookup takes the first key not below the requested one, with the requested minor left
// out, and accepts it if the architecture is the same.
TEST(ModelAnalysisTest, LoadTuningTable) {
  DnnModel model;
  const auto tree = std::make_shared<TuningParamsTree>();
  tree->values = "\x01\x02";
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
  const uint64_t adreno6 = uint64_t{71004} << 32;
  model.tuningTablesForOcl[adreno6 | (2 << 16) | 7] = {{"conv", tree}};
  model.tuningTablesForOcl[adreno6 | (5 << 16)] = {{"pool", tree}};
  // The next architecture in key order. A search for 71004 past major 5 lands here, so the lookup
  // has to compare architectures before it takes the entry.
  model.tuningTablesForOcl[uint64_t{71005} << 32] = {{"other", tree}};
  struct Case {
    const char* what;
    DeviceKind device;
    DnnGpuArch gpu;
    const char* name;  // the one entry expected; null: empty
    S verbose;
  };
  // Asking for 71004 2.9 must find the entry stored as 2.7: the search starts at minor 0. If the 9
  // were kept, the search would skip 2.7 and end at major 5.
  const Case cases[] = {
      {"the CPU", DeviceKind::CPU, {71004, 2, 0}, nullptr, {}},
      {"the smallest key at or above the major",
       DeviceKind::OpenCL,
       {71004, 2, 9},
       "conv",
       {"Load tuning table for Adreno6XX: 2"}},
      {"a later major of the same GPU",
       DeviceKind::OpenCL,
       {71004, 3, 0},
       "pool",
       {"Load tuning table for Adreno6XX: 5"}},
      {"past every major of that GPU", DeviceKind::OpenCL, {71004, 6, 0}, nullptr, {}},
      {"another architecture only", DeviceKind::OpenCL, {31003, 1, 0}, nullptr, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Whatever the caller's table held must be gone afterwards, also when no entry matches and on
    // the CPU.
    DnnNamedTuningTable table = {{"stale", tree}};
    testing::ScopedLogCapture capture;
    // Finding no table is not a failure: the call returns true and leaves the table empty.
    ASSERT_TRUE(model.LoadTuningTable(table, k.device, k.gpu));
    if (k.name == nullptr) {
      EXPECT_TRUE(table.empty());
    } else {
      ASSERT_EQ(table.size(), 1u);
      EXPECT_EQ(table.begin()->first, k.name);
      EXPECT_EQ(table.begin()->second, tree) << "shared, not copied";
    }
    // The logged number is the major that was found, not the one asked for: a request for 3 logs
    // 5.
    EXPECT_EQ(capture.texts(LogLevel::Verbose), k.verbose);
  }
  EXPECT_STREQ(GetGpuFamilyName(60009), "Unknown");
  EXPECT_STREQ(GetGpuFamilyName(60010), "NvidiaHopper");
  DnnGpuArch arch;
  // The low half of a key splits into 0x0002 for the major and 0x0007 for the minor; the
  // architecture is passed on its own.
  arch.SetFromTuningKey(0x00020007, 71004);
  EXPECT_EQ(arch.architecture, 71004u);
  EXPECT_EQ(arch.major, 2);
  EXPECT_EQ(arch.minor, 7);
  EXPECT_EQ(arch.GetTuningKey(true), adreno6 | 0x00020007);
  // False zeroes the minor, which is the form a lookup needs to match any minor of that major.
  EXPECT_EQ(arch.GetTuningKey(false), adreno6 | 0x00020000);
}

TEST(ModelAnalysisTest, ModelBasics) {
  DnnModel model = makeGraph(2, 0, {{{0}, {1}}}, {0}, {1});
  EXPECT_TRUE(model.IsComplete());
  // The return value is the index of the new operand, which is what an operator stores in its
  // weights.
  EXPECT_EQ(model.AddReadOnlyOperand(DnnROOperand()), 0) << "on an empty list";
  DnnROOperand weight;
  ASSERT_TRUE(weight.data.Allocate(8, 64));
  EXPECT_EQ(model.AddReadOnlyOperand(weight), 1);
  model.metaData = "text";
  model.inLayouts = {{TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Fp32}};
  model.opCounters.numAdd = 5;

  DnnModel copy;
  copy.Assign(model);
  // Equal pointers mean that Assign does not duplicate weight data, so writing through one model's
  // blob would show in the other.
  EXPECT_EQ(copy.readOnlyOperands[1].data.Data(), model.readOnlyOperands[1].data.Data()) << "data is shared";
  EXPECT_EQ(copy.metaData, "text");
  EXPECT_EQ(copy.opCounters.numAdd, 5);

  // A wrong header value shows that Clear restores magic and version as well as emptying the
  // lists.
  copy.magic = 1;
  copy.Clear();
  EXPECT_EQ(copy.magic, DnnModel::Magic);
  EXPECT_EQ(copy.version, DnnModel::Version);
  EXPECT_TRUE(copy.metaData.empty() && copy.operators.empty() && copy.readOnlyOperands.empty());
  EXPECT_FALSE(copy.IsComplete());
  EXPECT_EQ(copy.inLayouts.size(), 1u) << "layouts stay";
  EXPECT_EQ(copy.opCounters.numAdd, 5) << "counters stay";
  EXPECT_FALSE(copy.IsRWOperandIndexValid(0));
  // Clearing the copy must leave the source alone: its two read-write operands are still there.
  EXPECT_TRUE(model.IsRWOperandIndexValid(1));
  EXPECT_FALSE(model.IsOperatorIndexValid(-1));
  EXPECT_TRUE(model.IsROOperandIndexValid(1));
}

// Validation: a failed link says only its own line; a later failure adds
// "Invalid model".
TEST(ModelAnalysisTest, Validate) {
  // Drops rules an earlier test may have registered, so they cannot change what validation says.
  ResetOperatorDefinitions();
  DnnModel good = makeGraph(3, 0, {{{0}, {1}}, {{1}, {2}}}, {0}, {2});
  testing::ScopedLogCapture capture;
  ASSERT_TRUE(good.Validate(false));
  // The model came in unlinked, so validation itself fills in the producers and consumers.
  EXPECT_EQ(good.readWriteOperands[1].producer, 0);

  DnnModel twice = makeGraph(3, 0, {{{0}, {1}}, {{0}, {1}}}, {0}, {1});
  EXPECT_FALSE(twice.Validate(false));
  EXPECT_EQ(capture.texts(LogLevel::Error), (S{"Operand: 1 is being produced by two operators: 0 and 1"}));
  // The captured lines add up across calls and are compared as a whole list, so each case starts
  // from an empty capture.
  capture.clear();

  DnnModel badHeader = makeGraph(3, 0, {{{0}, {1}}, {{1}, {2}}}, {0}, {2});
  // One below the current version 26. The graph links without trouble, so the failure comes after
  // linking and adds the second line.
  badHeader.version = 25;
  EXPECT_FALSE(badHeader.Validate(false));
  EXPECT_EQ(capture.texts(LogLevel::Error), (S{"Illegal parameter: Incorrect model format version", "Invalid model"}));
  capture.clear();

  // Rebuilt inputs and outputs: operand 3 unused (a warning only).
  DnnModel rebuilt = makeGraph(4, 0, {{{0}, {1}}, {{1}, {2}}}, {}, {});
  ASSERT_TRUE(rebuilt.Validate(true));
  // Inputs become the operands that are read but never written, outputs those that are written but
  // never read. Operand 3 is neither and ends up in neither list.
  EXPECT_EQ(rebuilt.inputs, (V{0}));
  EXPECT_EQ(rebuilt.outputs, (V{2}));

  DnnModel badOperand = makeGraph(3, 0, {{{0}, {1}}, {{1}, {2}}}, {0}, {2});
  // One below the lowest axis, -8. The preceding model logged a warning at most, so the error list
  // needs no clearing here.
  badOperand.readWriteOperands[2].tensorParams.quant.axis = -9;
  EXPECT_FALSE(badOperand.Validate(false));
  EXPECT_EQ(capture.texts(LogLevel::Error),
            (S{"Illegal parameter: Quantize axis MUST in [-MaxTensorDim, MaxTensorDim)", "Invalid model"}));
}

}  // namespace
}  // namespace drav
