// Shape inference over a whole model: static models by their shape rules
// in order; models with run-time shapes by one run on zero-filled inputs.
#include <memory>
#include <new>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/ExecuteHook.h"
#include "nn/framework/runtime/Execution.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/ModelVisitor.h"
#include "nn/framework/runtime/ShapeCalculator.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav {

namespace impl {

// Applies the shape rule of one operator per visit. The rules work on the workspace's operand
// table, while the model is only read, so an operator sees the shapes computed by those visited
// before it; the visiting order must therefore put producers ahead of their consumers. Model and
// workspace are held by reference and must outlive the visitor.
class StaticShapeCalculator : public DnnModelVisitor {
 public:
  StaticShapeCalculator(const DnnModel& model, DnnWorkspace& workspace, bool withCounters)
      : mModel(model), mWorkspace(workspace), mWithCounters(withCounters) {}

  bool Visit(int32_t idx) override {
    DRAV_CHECK(mWorkspace.IsOperatorIndexValid(idx));
    // Made anew for each operator, because it is tied to that operator's counter slot.
    DnnShapeCalculator calculator(mWorkspace.ShapeManager().ReadWriteOperands(), &mModel.readOnlyOperands,
                                  mWorkspace.OperatorCounters()[static_cast<size_t>(idx)], mWithCounters);
    DnnWorkspace& workspace = mWorkspace;
    calculator.SetTensorSource(
        [&workspace](int32_t operand) -> CpuBufferTensor& { return workspace.GetRWTensor(operand); });
    return mModel.operators[static_cast<size_t>(idx)].Accept(calculator);
  }

 private:
  const DnnModel& mModel;
  DnnWorkspace& mWorkspace;
  bool mWithCounters;
};

}  // namespace impl

namespace {

// The execution and the compilation belong to the caller, which reads the resulting shapes and
// counters from the execution's workspace after this returns.
bool runDynamic(DnnModel& model, DnnDevice* device, DnnExecution& execution, DnnCompilation& compilation) {
  DnnCompileOptions options;
  options.dataKind = StorageDataKind::Fp32;
  options.layoutOptimization = 0;
  // The caller copies the shapes back by operand index, so the compiled model has to keep the
  // operands' number and order. A pass that dropped or renumbered them would break that match.
  options.graphOptimization = 0;
  options.planMemory = 1;
  options.calcShapes = 0;
  if (device == nullptr || !compilation.Compile(model, DnnLayoutRequirement(), options).IsOk()) {
    DRAV_LOG(Error) << "Failed to compile model for dynamic shape inference";
    return false;
  }
  compilation.Model().ReleaseUnusedROData();
  DnnExecutionOptions executionOptions;
  executionOptions.flushDenormals = 1;
  executionOptions.maskFpExceptions = 1;
  executionOptions.implFlags[0] = 1;
  executionOptions.implFlags[1] = 0;
  executionOptions.implFlags[2] = 0;
  executionOptions.implValue = 0;
  if (!execution.Create(&compilation, executionOptions).IsOk()) {
    DRAV_LOG(Error) << "Failed to create execution for dynamic shape inference";
    return false;
  }
  const std::vector<int32_t>& mInputs = execution.Inputs();
  for (size_t i = 0; i < compilation.Model().inputs.size(); ++i) {
    DRAV_CHECK(i < mInputs.size());
    if (!execution.Workspace().RebindRWOperand(mInputs[i], true)) return false;
  }
  DnnDebugDumpHook hook("DyShape");
  // The steps depend on each other and the chain stops at the first failure. Shapes found while
  // the model runs can be read only after Wait has returned.
  if (!execution.Start(true, &hook).IsOk() || !execution.Submit() || !execution.Wait()) {
    DRAV_LOG(Error) << "Failed during execution for dynamic shape inference";
    return false;
  }
  return true;
}

}  // namespace

bool DnnModel::CalculateShapes(const std::vector<int32_t>& order, const IFnIsSupportOperator& device,
                               bool withCounters) {
  if (withCounters) opCounters = DnnOpCounters();
  if (!IsComplete() || operators.empty()) return false;
  // Checked before anything else uses the order, because the loop below indexes the operators with
  // these values unchecked.
  for (const int32_t idx : order) {
    if (!IsOperatorIndexValid(idx)) return false;
  }
  DnnExecution execution;
  DnnWorkspace& workspace = execution.Workspace();
  std::unique_ptr<DnnCompilation> compilation;
  bool dynamic = false;
  // One operator with a non-zero mode sends the whole model through a run: modes 0, 0, 1 are
  // dynamic, 0, 0, 0 static. Operators left out of the order have no say.
  for (const int32_t idx : order) dynamic = dynamic || operators[static_cast<size_t>(idx)].shapeCalcMode != 0;
  // The shape rules' operand and storage tables allocate.
  try {
    if (!dynamic) {
      // The static path accepts any implementation of the interface; one that is not a DnnDevice
      // just means that the workspace is set up without a CPU implementation.
      const DnnDevice* dnnDevice = dynamic_cast<const DnnDevice*>(&device);
      if (!workspace.Setup(dnnDevice != nullptr ? dnnDevice->CpuImpl() : nullptr, nullptr,
                           static_cast<int32_t>(operators.size()), readWriteOperands, nullptr, DnnMemoryPlan())) {
        return false;
      }
      impl::StaticShapeCalculator calculator(*this, workspace, withCounters);
      if (!VisitOperators(calculator, order)) return false;
    } else {
      // Running the model needs a real DnnDevice. For any other implementation the cast gives
      // null, which runDynamic turns into a logged failure.
      DnnDevice* dnnDevice = const_cast<DnnDevice*>(dynamic_cast<const DnnDevice*>(&device));
      compilation = std::make_unique<DnnCompilation>(dnnDevice);
      if (!runDynamic(*this, dnnDevice, execution, *compilation)) {
        execution.Workspace().Release();
        return false;
      }
    }
    if (withCounters) {
      for (size_t i = 0; i < operators.size(); ++i) {
        if (!workspace.IsOperatorIndexValid(static_cast<int32_t>(i))) break;
        // Slot i of the workspace belongs to operator i of this model; each is copied to its
        // operator and added once to the model's total, which was reset on entry.
        operators[i].opCounters = workspace.OperatorCounters()[i];
        opCounters.AddScaled(operators[i].opCounters, 1);
      }
    }
    const std::vector<DnnRWOperand>& current = workspace.ShapeManager().ReadWriteOperands();
    if (current.size() != readWriteOperands.size()) return false;
    for (size_t i = 0; i < current.size(); ++i) {
      // Shapes are copied back only after the whole pass has succeeded, matched by index, hence
      // the size check above. Just the logical shape is taken; the operand's other tensor
      // parameters stay as they were.
      readWriteOperands[i].tensorParams.logicShape = current[i].tensorParams.logicShape;
    }
  } catch (const std::bad_alloc&) {
    DRAV_LOG(Error) << "Out of memory in shape calculation";
    return false;
  }
  execution.Workspace().Release();
  return true;
}

}  // namespace drav
