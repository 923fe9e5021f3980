/*
 * Runs the test operators through the whole runtime: load, compile, plan memory, bind a workspace
 * and execute. Python scripts supply the model, its input, the expected outputs and an independent
 * replay of the memory plan, all exchanged through files in a temporary directory. A workspace can
 * be bound only after a successful compile, since it is set up from the compiled model and its
 * plan, and the kernels then run in the compiled order. Further tests cover an alias whose blocks
 * differ, the shape rules with their error texts, and the kernel registry.
 */
#include "nn/framework/runtime/testing/TestOperatorKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/CustomOperator.h"
#include "nn/framework/runtime/ShapeCalculator.h"
#include "nn/framework/runtime/Workspace.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/testing/ModelPrinter.h"
#include "nn/framework/runtime/tests/KitTestSupport.h"
#include "nn/framework/runtime/tests/RuntimeTestSupport.h"
#include "support/testing/TempDir.h"

namespace drav {
namespace {

using logging::LogLevel;
using test::KitDevice;
using test::nchwRequirement;
using test::planText;
using testing::KitType;

// Binary mode keeps the float files byte-exact. A file that cannot be opened gives an empty string
// and no failure, so callers have to check sizes where that matters.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The model drav_kit.py writes, its input, numpy's outputs and the operand
// indices by name.
struct KitFiles {
  KitFiles() : dir("drav-kit-") {
    const auto result = vantel::testing::runProcess(
        {"/usr/bin/python3", std::string(DRAV_RUNTIME_TEST_SCRIPTS) + "/../testing/drav_kit.py", "model", dir.path()});
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // script is only recorded here. The operand map then stays empty and a later at() throws.
    EXPECT_EQ(result.status, 0) << result.describe();
    std::istringstream names(fileBytes(dir.file("kit.txt")));
    std::string name;
    // The file holds pairs of a name and an index; reading ends at the first incomplete pair.
    for (int32_t idx; names >> name >> idx;) operand[name] = idx;
  }
  std::string floats(const std::string& name) const { return fileBytes(dir.file(name + ".f32")); }

  // The directory lives as long as this object, so tests can also put their own files next to the
  // generated ones.
  vantel::testing::TempDir dir;
  std::map<std::string, int32_t> operand;
};

// The tests share these settings and vary just the thread count.
DnnCompileOptions plannedOptions(int32_t threads) {
  DnnCompileOptions options;
  options.calcShapes = 0;
  options.planMemory = 1;
  options.threads = threads;
  return options;
}

// Binds every operand of a compilation into a fresh workspace.
bool setUp(DnnWorkspace& workspace, const DnnCompilation& compilation) {
  const DnnModel& model = compilation.Model();
  // Setup has to come first: it hands the workspace the operands and the memory plan that the
  // rebinding below works from.
  if (!workspace.Setup(compilation.Device()->CpuImpl(), nullptr, static_cast<int32_t>(model.operators.size()),
                       model.readWriteOperands, nullptr, compilation.MemoryPlan())) {
    return false;
  }
  for (size_t i = 0; i < model.readWriteOperands.size(); ++i) {
    // Stops at the first operand that cannot be bound, which leaves the workspace partly bound;
    // the tests give up in that case.
    if (!workspace.RebindRWOperand(static_cast<int32_t>(i), false)) return false;
  }
  return true;
}

bool runKernels(const DnnCompilation& compilation, DnnWorkspace& workspace) {
  for (const int32_t o : compilation.ExecutionOrder()) {
    // The order lists operator indices, and the kernels are stored by operator index, not by
    // position in the order. The first kernel that fails ends the run, so operators after it do
    // not execute.
    if (!compilation.Kernels()[static_cast<size_t>(o)]->Execute(workspace)) return false;
  }
  return true;
}

// The tensor's elements (its storage may be a larger pool block).
std::string tensorBytes(const CpuBufferTensor& t) {
  if (t.Data() == nullptr) return std::string();
  // The length comes from the shape and the element size: a {4} tensor of Fp32 gives 16 bytes even
  // if its block is larger.
  const auto bytes = static_cast<size_t>(t.mShape.Count()) * GetDataKindSize(t.mDataKind);
  return std::string(reinterpret_cast<const char*>(t.Data()), bytes);
}

// The compiled graph in plan_replay.py's form.
std::string replayGraph(const DnnCompilation& compilation) {
  const DnnModel& model = compilation.Model();
  const DnnMemoryRequirements& r = compilation.MemoryRequirements();
  std::ostringstream text;
  // The first number tells how many operands follow, and the size, align and alias lines each
  // carry one value per operand in index order.
  text << "graph " << r.sizes.size() << "\nsize";
  for (const MemoryRequirement& s : r.sizes) text << ' ' << s.size;
  text << "\nalign";
  for (const MemoryRequirement& s : r.sizes) text << ' ' << s.alignment;
  text << "\nalias";
  for (const int32_t a : r.aliases) text << ' ' << a;
  text << "\nin";
  for (const int32_t i : model.inputs) text << ' ' << i;
  text << "\nout";
  for (const int32_t o : model.outputs) text << ' ' << o;
  for (const DnnOperator& op : model.operators) {
    // Each list is preceded by its length so the line can be split again. An operator of kind 7
    // reading operand 0 and writing operand 1 becomes "op 7 1 0 1 1".
    text << "\nop " << op.kind << ' ' << op.inputs.size();
    for (const int32_t i : op.inputs) text << ' ' << i;
    text << ' ' << op.outputs.size();
    for (const int32_t o : op.outputs) text << ' ' << o;
  }
  text << "\norder";
  for (const int32_t o : compilation.ExecutionOrder()) text << ' ' << o;
  text << "\nend\n";
  return text.str();
}

// The kit model from the file: compiled, its plan equal to the replay's,
// run on one and on several threads with numpy's results, bit for bit.
TEST(TestOperatorKitTest, KitModelCompilesPlansAndRunsLikeNumpy) {
  KitFiles files;
  KitDevice kit;
  DnnModel model;
  {
    testing::ScopedLogCapture capture;
    ASSERT_TRUE(model.Load(files.dir.file("kit.drav").c_str(), true))
        << ::testing::PrintToString(capture.lines().size());
  }
  // Taken before the first compile and compared after each one. Both rounds of the loop compile
  // this same model, so a change made by the first would reach the second.
  const std::string before = testing::DescribeModel(model);

  for (const int32_t threads : {1, 4}) {
    DnnCompilation compilation(&kit.device);
    testing::ScopedLogCapture capture;
    const Status status = compilation.Compile(model, nchwRequirement(), plannedOptions(threads));
    ASSERT_TRUE(status.IsOk()) << status.Message(0);
    EXPECT_EQ(testing::DescribeModel(model), before) << "the caller's model is unchanged";

    const std::string graph = files.dir.file("compiled.txt");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the script reads it.
    std::ofstream(graph) << replayGraph(compilation);
    const auto replay = test::runReferenceScript("plan_replay.py", {"replay", graph, files.dir.file("replayed.txt")});
    ASSERT_EQ(replay.status, 0) << replay.describe();
    // The script's plan ends with a newline that planText does not add.
    EXPECT_EQ(planText(compilation.MemoryPlan()) + "\n", fileBytes(files.dir.file("replayed.txt")));
    const int32_t b = files.operand.at("B"), c = files.operand.at("C");
    // C is aliased to B, so both should end up at the same address once the workspace is bound;
    // that is checked after the run.
    EXPECT_EQ(compilation.MemoryRequirements().aliases[static_cast<size_t>(c)], b);

    // The multiply operators gave up their weights' data after Compile.
    compilation.Model().ReleaseUnusedROData();
    // The weights' data is gone from the compiled model while the caller's model still has its
    // own. The kernels run after this point, so correct results also show that they do not read
    // the released data.
    for (const DnnROOperand& weight : compilation.Model().readOnlyOperands) EXPECT_EQ(weight.data.Data(), nullptr);
    for (const DnnROOperand& weight : model.readOnlyOperands) EXPECT_NE(weight.data.Data(), nullptr);

    DnnWorkspace workspace;
    ASSERT_TRUE(setUp(workspace, compilation));
    CpuBufferTensor& x = workspace.GetRWTensor(files.operand.at("X"));
    const std::string input = files.floats("X");
    // Guards the memcpy below: the file must hold exactly as many bytes as the tensor has elements
    // for.
    ASSERT_EQ(tensorBytes(x).size(), input.size());
    std::memcpy(x.Data(), input.data(), input.size());
    ASSERT_TRUE(runKernels(compilation, workspace));
    EXPECT_EQ(workspace.GetRWTensor(c).Data(), workspace.GetRWTensor(b).Data()) << "the alias shares its root's block";
    // Compared as whole strings inside EXPECT_TRUE, so a mismatch reports the thread count instead
    // of dumping raw bytes.
    EXPECT_TRUE(tensorBytes(workspace.GetRWTensor(files.operand.at("D"))) == files.floats("D")) << threads;
    EXPECT_TRUE(tensorBytes(workspace.GetRWTensor(files.operand.at("H"))) == files.floats("H")) << threads;
    // An unbound tensor and a missing file both read as empty strings and would compare equal. The
    // fixed size, 960 bytes or 240 floats, rules that out.
    EXPECT_EQ(files.floats("H").size(), 960u);

    // A NaN stops the run at the operator that refuses it.
    reinterpret_cast<float*>(x.Data())[5] = std::nanf("");
    // Drops what was logged earlier, so that the check below sees only the lines of the failing
    // run and expects exactly one error.
    capture.clear();
    EXPECT_FALSE(runKernels(compilation, workspace));
    EXPECT_EQ(capture.texts(LogLevel::Error), std::vector<std::string>{"Op[6] Kernel execute error: NaN in input"});
  }
}

// After a pool grew, an output aliased to its input can sit in another
// block: the alias kernel then copies.
TEST(TestOperatorKitTest, AliasCopiesWhenTheBlocksDiffer) {
  KitDevice kit;
  DnnModel model;
  // A chain of three operands: an affine operator takes 0 to 1 and an alias operator takes 1 to 2,
  // each with four elements. Only operand 0 gets a data kind by hand.
  model.readWriteOperands.resize(3);
  for (DnnRWOperand& operand : model.readWriteOperands) operand.tensorParams.logicShape = {4};
  model.readWriteOperands[0].tensorParams.dataKind = StorageDataKind::Fp32;
  for (int32_t i = 0; i < 2; ++i) {
    DnnOperator op;
    op.inputs = {i};
    op.outputs = {i + 1};
    DnnOperator::BindCustomOperator(
        op, CreateCustomOperator(static_cast<int32_t>(i == 0 ? KitType::TestAffine : KitType::TestAlias)));
    model.operators.push_back(op);
  }
  model.inputs = {0};
  model.outputs = {2};
  DnnCompilation compilation(&kit.device);
  ASSERT_TRUE(compilation.Compile(model, nchwRequirement(), plannedOptions(1)).IsOk());
  // The planner must have put input and output of the alias in one pool; without that the blocks
  // would differ from the start and the case would prove nothing.
  ASSERT_EQ(compilation.MemoryPlan().operandPool[1], compilation.MemoryPlan().operandPool[2]);

  DnnWorkspace workspace;
  ASSERT_TRUE(setUp(workspace, compilation));
  EXPECT_EQ(workspace.GetRWTensor(1).Data(), workspace.GetRWTensor(2).Data());
  // The output grows the pool, then shrinks back into the grown block;
  // the input keeps the first block.
  ASSERT_TRUE(workspace.ReshapeRWOperand(2, {40}));
  // Going from 4 to 40 floats needs 160 bytes where 16 were enough, so the pool moves to a new
  // block. Shrinking back keeps that block, because it is large enough.
  ASSERT_TRUE(workspace.ReshapeRWOperand(2, {4}));
  const float values[4] = {1.5f, -2.0f, 3.25f, 0.0f};
  std::memcpy(workspace.GetRWTensor(0).Data(), values, sizeof values);
  // Makes sure the blocks really differ now, otherwise the run would take the path without a copy.
  ASSERT_NE(workspace.GetRWTensor(1).Data(), workspace.GetRWTensor(2).Data());
  ASSERT_TRUE(runKernels(compilation, workspace));
  // The affine operator, created without parameters, leaves these values as they are, so the input
  // must arrive unchanged at the end of the chain.
  EXPECT_EQ(std::memcmp(workspace.GetRWTensor(2).Data(), values, sizeof values), 0);
}

// The shape rules: output shapes, cost and "<name>: <why>" failures.
TEST(TestOperatorKitTest, ShapeRules) {
  KitDevice kit;
  struct Row {
    KitType type;
    std::vector<TensorShape> inputs;
    TensorShape weight;
    bool ok;
    TensorShape output;
    std::string error;
  };
  // A dim of -1 passes through doubling as -1. Doubling 1 << 30 would give 2^31, which no int32_t
  // holds, so it is refused. The weight rule compares element counts and not shapes: {6} fits {2,
  // 3}, and {5} does not. Rows with a wrong number of inputs check the arity message.
  const Row rows[] = {
      {KitType::TestAffine, {{2, 3}}, {}, true, {2, 3}, ""},
      {KitType::TestDoubleRows, {{3, 2, 2}}, {}, true, {6, 2, 2}, ""},
      {KitType::TestDoubleRows, {{-1, 2}}, {}, true, {-1, 2}, ""},
      {KitType::TestDoubleRows, {{}}, {}, false, {}, "TestDoubleRows: rank-0 input"},
      {KitType::TestDoubleRows, {{1 << 30, 1}}, {}, false, {}, "TestDoubleRows: dim 0 too large to double"},
      {KitType::TestAdd, {{2, 3}, {2, 3}}, {}, true, {2, 3}, ""},
      {KitType::TestAdd, {{2, 3}, {3, 2}}, {}, false, {}, "TestAdd: input shapes differ"},
      {KitType::TestAdd, {{2, 3}}, {}, false, {}, "TestAdd: expects 2 input(s) and 1 output"},
      {KitType::TestMulWeight, {{2, 3}}, {6}, true, {2, 3}, ""},
      {KitType::TestMulWeight, {{2, 3}}, {5}, false, {}, "TestMulWeight: weight has 5 elements, input 6"},
      {KitType::TestDiv, {{4}, {4}}, {}, false, {}, "TestDiv: expects 1 input(s) and 1 output"},
  };
  for (const Row& row : rows) {
    // One operand per input plus the output in the last place, whose index therefore equals the
    // number of inputs. Each row has at least one input, which the copy of rw[0]'s layout relies
    // on.
    std::vector<DnnRWOperand> rw(row.inputs.size() + 1);
    DnnOperator op;
    for (size_t i = 0; i < row.inputs.size(); ++i) {
      rw[i].tensorParams = {StorageDataKind::Fp32, 0, {}, row.inputs[i]};
      rw[i].physcLayout = {TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Fp32};
      op.inputs.push_back(static_cast<int32_t>(i));
    }
    rw.back().tensorParams.dataKind = StorageDataKind::Fp32;
    rw.back().physcLayout = rw[0].physcLayout;
    op.outputs = {static_cast<int32_t>(row.inputs.size())};
    std::vector<DnnROOperand> ro(1);
    ro[0].tensorParams = {StorageDataKind::Fp32, 0, {}, row.weight};
    // The read-only operand exists in each row, but only the weighted operator refers to it.
    if (row.type == KitType::TestMulWeight) op.weights = {0};
    DnnOperator::BindCustomOperator(op, CreateCustomOperator(static_cast<int32_t>(row.type)));
    DnnOpCounters counters;
    DnnShapeCalculator calculator(rw, &ro, counters, true);
    testing::ScopedLogCapture capture;
    EXPECT_EQ(op.Accept(calculator), row.ok) << row.error;
    if (row.ok) {
      EXPECT_EQ(rw.back().tensorParams.logicShape, row.output);
    } else {
      // The whole list is compared, so a second error line would fail the row as well.
      EXPECT_EQ(capture.texts(LogLevel::Error), std::vector<std::string>{row.error});
    }
    if (row.ok && row.type == KitType::TestAffine) {
      // Six elements give one multiply-accumulate each, and 48 bytes equal the 24 of the input
      // plus the 24 of the output.
      EXPECT_EQ(counters.numMacc, 6);
      EXPECT_EQ(counters.numBytes, 48);
    }
  }
}

TEST(TestOperatorKitTest, RegistrationsAndNames) {
  KitDevice kit;
  // Seven kernels under twenty layout kinds.
  EXPECT_EQ(kit.device.Registry().size(), 7u * 20u);
  // Custom kernels are registered under the type id plus 256. Each layout kind has its own entry,
  // while the data kind is Any.
  EXPECT_EQ(kit.device.Registry().count(
                MakeKernelKey(7001 + 256, TensorLayoutKind::NHWC, DeviceKind::CPU, StorageDataKind::Any)),
            1u);
  EXPECT_EQ(kit.device.Registry().count(
                MakeKernelKey(7008 + 256, TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Any)),
            0u);
  // Eight operator types exist but only seven kernels: 7008 can be created although the registry
  // has no kernel for it.
  for (int32_t id = 7001; id <= 7008; ++id) {
    std::shared_ptr<IDnnCustomOperator> op = CreateCustomOperator(id);
    ASSERT_NE(op, nullptr) << id;
    EXPECT_EQ(op->GetTypeID(), id);
    std::string name;
    op->GetName(name);
    EXPECT_EQ(name.rfind("Test", 0), 0u) << name;
    EXPECT_TRUE(op->SetPhyscLayouts({}, {}));
  }
  testing::UnregisterTestOperatorKit(kit.device);
  // The kit's kernels were the only entries, so removing them must leave nothing behind.
  EXPECT_TRUE(kit.device.Registry().empty());
}

}  // namespace
}  // namespace drav
