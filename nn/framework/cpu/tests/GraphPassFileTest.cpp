// Each graph pass on its own, on a model the model writer wrote and the
// runtime's reader read back: the pass called directly changes the graph as
// it should, and the model before and after, compiled with the optimisation
// flags off, gives the same outputs on the same inputs: the same bytes when
// the pass moves no arithmetic, within a convolution rounding bound when it
// folds weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "nn/framework/cpu/DefaultDeviceSetup.h"
#include "nn/framework/ops/passes/BatchNormFolding.h"
#include "nn/framework/ops/passes/GraphCleanUp.h"
#include "nn/framework/ops/passes/PatternFusion.h"
#include "nn/framework/ops/passes/ReLayoutMerging.h"
#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/Execution.h"
#include "nn/framework/runtime/ModelEditor.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace drav::cpu {
namespace {

std::string kinds(const DnnModel& m) {
  std::string text;
  for (const DnnOperator& op : m.operators)
    text += (text.empty() ? "" : " ") + std::string(GetOperatorKindName(op.kind));
  return text;
}

// The model compiled with both optimisation flags off and run on `input`
// (operand 0): its output, the last read-write operand.
std::vector<float> runUnoptimised(DnnDevice& device, const DnnModel& model, const std::vector<float>& input) {
  drav::testing::ScopedLogCapture capture;
  DnnCompilation compilation(&device);
  DnnCompileOptions options;
  options.planMemory = 1;
  options.calcShapes = 1;
  options.dataKind = StorageDataKind::Fp32;
  options.layoutOptimization = 0;
  options.graphOptimization = 0;
  const Status status = compilation.Compile(model, DnnLayoutRequirement(), options);
  EXPECT_TRUE(status.IsOk()) << status.Message(0) << " "
                             << ::testing::PrintToString(capture.texts(logging::LogLevel::Error));
  if (!status.IsOk()) return {};
  DnnExecution execution;
  EXPECT_TRUE(execution.Create(&compilation, DnnExecutionOptions()).IsOk());
  DnnWorkspace& workspace = execution.Workspace();
  const int32_t in = model.inputs[0];
  EXPECT_TRUE(workspace.ReshapeRWOperand(in, model.readWriteOperands[static_cast<size_t>(in)].tensorParams.logicShape));
  std::memcpy(workspace.GetRWTensor(in).Data(), input.data(), input.size() * sizeof(float));
  EXPECT_TRUE(execution.Start(true, nullptr).IsOk());
  const CpuBufferTensor& out = workspace.GetRWTensor(model.outputs[0]);
  std::vector<float> result(static_cast<size_t>(out.mShape.Count()));
  std::memcpy(result.data(), out.Data(), result.size() * sizeof(float));
  return result;
}

struct PassCase {
  const char* model;  // pass_models.py's file, without ".drav"
  std::function<bool(DnnModel&, const DnnDevice&)> pass;
  const char* before;
  const char* after;
  bool bitEqual;
};

TEST(GraphPassFileTest, EachPassKeepsTheOutputsOfTheWrittenModel) {
  vantel::testing::TempDir dir("drav-pass-models-");
  const auto written = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_CPU_TEST_SCRIPTS) + "/pass_models.py", dir.path()});
  ASSERT_EQ(written.status, 0) << written.describe();
  DnnDevice device;
  ASSERT_TRUE(SetUpDnnDevice(device, nullptr, nullptr));

  const PassCase cases[] = {
      {"dropout", [](DnnModel& m, const DnnDevice&) { return RemoveTrivialOperators(m); }, "Conv2D Dropout Activation",
       "Conv2D Activation", true},
      {"fuse", [](DnnModel& m, const DnnDevice&) { return FuseActivation(m); }, "Conv2D Activation", "Conv2D", true},
      {"shuffle", [](DnnModel& m, const DnnDevice&) { return MatchShuffleCh(m); },
       "Activation Reshape Permute Reshape Activation", "Activation ShuffleChannel Activation", true},
      {"relayout", [](DnnModel& m, const DnnDevice& d) { return MergeReLayout(m, d); },
       "Activation ReLayout ReLayout Activation", "Activation Activation", true},
      {"fold", [](DnnModel& m, const DnnDevice&) { return MergeBN2Conv(m); }, "Conv2D BatchNorm", "Conv2D", false},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.model);
    DnnModel model;
    {
      drav::testing::ScopedLogCapture capture;
      ASSERT_TRUE(model.Load(dir.file(std::string(c.model) + ".drav").c_str(), true))
          << ::testing::PrintToString(capture.texts(logging::LogLevel::Error));
    }
    ASSERT_TRUE(DnnModelEditor(model).LinkWeights());
    EXPECT_EQ(kinds(model), c.before);
    DnnModel passed;
    passed.Assign(model);
    {
      drav::testing::ScopedLogCapture capture;
      ASSERT_TRUE(c.pass(passed, device));
    }
    EXPECT_EQ(kinds(passed), c.after);
    EXPECT_EQ(passed.inputs, model.inputs);

    const int32_t in = model.inputs[0];
    std::vector<float> input(
        static_cast<size_t>(model.readWriteOperands[static_cast<size_t>(in)].tensorParams.logicShape.Count()));
    std::mt19937 rng(96);
    std::normal_distribution<float> normal;
    for (float& v : input) v = normal(rng);
    const std::vector<float> off = runUnoptimised(device, model, input);
    const std::vector<float> on = runUnoptimised(device, passed, input);
    ASSERT_EQ(on.size(), off.size());
    ASSERT_FALSE(off.empty());
    if (c.bitEqual) {
      EXPECT_EQ(std::memcmp(on.data(), off.data(), off.size() * sizeof(float)), 0);
      continue;
    }
    // Folding changes the filter and bias: each output may move by the
    // rounding of both convolutions (K products and the bias summed in
    // float32), of the folded weights and of the normalisation's few steps.
    // The bound per output, from the folded 3x3 SAME filter [O,I,3,3] and
    // the input: (2K + 8) eps (sum |w' x| + |b'|) + 4 eps |y|.
    const DnnOperator& conv = passed.operators[0];
    ASSERT_EQ(conv.weights.size(), 2u);
    const TensorShape& xs = model.readWriteOperands[static_cast<size_t>(in)].tensorParams.logicShape;
    const int32_t inC = xs[1], h = xs[2], w = xs[3], outC = conv.params.conv2D.outC, k = 3 * 3 * inC;
    const auto* filter =
        reinterpret_cast<const float*>(passed.readOnlyOperands[static_cast<size_t>(conv.weights[0])].data.Data());
    const auto* bias =
        reinterpret_cast<const float*>(passed.readOnlyOperands[static_cast<size_t>(conv.weights[1])].data.Data());
    const double eps = std::ldexp(1.0, -24);
    double worstShare = 0.0, worst = 0.0;
    for (int32_t o = 0; o < outC; ++o) {
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          double magnitude = std::fabs(static_cast<double>(bias[o]));
          for (int32_t i = 0; i < inC; ++i) {
            for (int32_t dy = -1; dy <= 1; ++dy) {
              for (int32_t dx = -1; dx <= 1; ++dx) {
                if (y + dy < 0 || y + dy >= h || x + dx < 0 || x + dx >= w) continue;
                magnitude += std::fabs(static_cast<double>(filter[((o * inC + i) * 3 + dy + 1) * 3 + dx + 1]) *
                                       input[static_cast<size_t>((i * h + y + dy) * w + x + dx)]);
              }
            }
          }
          const auto at = static_cast<size_t>((o * h + y) * w + x);
          const double bound = (2.0 * k + 8.0) * eps * magnitude + 4.0 * eps * std::fabs(off[at]);
          const double difference = std::fabs(static_cast<double>(on[at]) - off[at]);
          EXPECT_LE(difference, bound) << "output " << at;
          worst = std::max(worst, difference);
          worstShare = std::max(worstShare, difference / bound);
        }
      }
    }
    EXPECT_GT(worst, 0.0) << "the weights were folded";
    std::printf("folding: largest difference %g, at most %.1f %% of its bound\n", worst, 100.0 * worstShare);
  }
  ResetOperatorDefinitions();
}

}  // namespace
}  // namespace drav::cpu
