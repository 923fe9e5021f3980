// The compilation's run over a workspace: operators in execution order,
// each reshaped where its input shapes may have moved, then executed.
#include <cstdio>
#include <string>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/ExecuteHook.h"
#include "nn/framework/runtime/Execution.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorKind.h"
#include "nn/framework/runtime/ShapeCalculator.h"
#include "nn/framework/runtime/Workspace.h"

// The text argument may be a chain joined by <<, since it lands to the right of a stream. The
// enclosing function must return Status.
#define DRAV_RETURN_FAILURE(code, text) \
  do {                                  \
    ::drav::Status failure(code);       \
    *failure.Stream() << text;          \
    return failure;                     \
  } while (false)

namespace drav {

namespace {

bool isConst(const DnnOperator& op) { return op.kind == static_cast<int32_t>(OperatorKind::Const); }

// Operation counts below this are not worth a profile's attention.
constexpr int64_t kProfiledOperationsFloor = 1000;

// Titles shorter than 30 characters are padded on the left so that they line up: a title of 4 gets
// 26 spaces. When Accept fails, the name is the index part alone, such as "Op[   7] ".
std::string blockName(int32_t idx, const DnnOperator& op) {
  char head[32];
  std::snprintf(head, sizeof(head), "Op[%4d] ", idx);
  std::string name = head;
  DnnOpInfoFormatter formatter;
  if (op.Accept(formatter)) {
    const std::string& title = formatter.Title();
    if (title.size() < 30) name.append(30 - title.size(), ' ');
    name += title;
  }
  return name;
}

}  // namespace

std::unique_ptr<DnnExecutionImplBase> DnnCpuCompilationImpl::CreateExecutionImpl(DnnExecution&) {
  return std::make_unique<DnnCpuExecutionImpl>();
}

DnnKernelBase* DnnCompilation::KernelAt(int32_t idx) const {
  using IndexType = int32_t;
  // DRAV_CHECK prints its condition as text, so the local names used here are part of the failure
  // report; renaming them changes its wording.
  const auto& mspDnnKernels = mKernels;
  DRAV_CHECK(idx >= 0 && idx < static_cast<IndexType>(mspDnnKernels.size()));
  DnnKernelBase* kernel = mKernels[static_cast<size_t>(idx)].get();
  if (kernel != nullptr) {
    const DnnOperator* mpOperator = kernel->Operator();
    DRAV_CHECK(mpOperator);
  }
  return kernel;
}

bool DnnCompilation::CheckAndProcessReshape(int32_t idx, DnnWorkspace& workspace, DnnOpCounters& counters,
                                            bool withCounters, bool force) {
  DnnKernelBase* kernel = KernelAt(idx);
  if (kernel == nullptr) return false;
  const DnnOperator& op = *kernel->Operator();
  const uint32_t mode = op.shapeCalcMode;
  DnnShapeManager& shapes = workspace.ShapeManager();
  // One reason is enough: a non-zero mode, a changed input shape, a Const operator or force.
  // Otherwise the counters are left untouched, and ExecuteOperator reads the values already stored
  // there.
  const bool needed = mode != 0 || shapes.AnyShapeChanged(op.inputs) || isConst(op) || force;
  if (!needed) return true;
  counters = DnnOpCounters();
  DnnShapeCalculator calculator(shapes.ReadWriteOperands(), &mModel.readOnlyOperands, counters, withCounters);
  calculator.SetTensorSource(
      [&workspace](int32_t operand) -> CpuBufferTensor& { return workspace.GetRWTensor(operand); });
  if (!op.Accept(calculator)) return false;
  for (const int32_t output : op.outputs) {
    // In mode 2 a failed rebind is tolerated and the loop goes on; in other modes it ends the
    // reshape before the kernel is reached.
    if (!workspace.RebindRWOperand(output, false) && mode != 2) return false;
  }
  // Comes last, so that the kernel reshapes after the shapes are calculated and the outputs
  // rebound.
  return kernel->Reshape(workspace);
}

Status DnnCompilation::ExecuteOperator(int32_t idx, DnnWorkspace& workspace) {
  DnnKernelBase* kernel = KernelAt(idx);
  if (kernel == nullptr) DRAV_RETURN_FAILURE(execution_status::Compilation, "No DnnKernel for Op[" << idx << "]");
  DRAV_CHECK(workspace.IsOperatorIndexValid(idx));
  // A reference into the workspace, so the reshape below updates the stored counters; it must run
  // before they are read for the profile.
  DnnOpCounters& counters = workspace.OperatorCounters()[static_cast<size_t>(idx)];
  if (!CheckAndProcessReshape(idx, workspace, counters, true, false)) {
    DRAV_RETURN_FAILURE(execution_status::Reshape, "Failed in CheckAndProcessReshape() for Op[" << idx << "]");
  }
  int64_t operations = 2 * counters.numMacc;
  const int64_t bytes = counters.numBytes;
  Profiler& profiler = workspace.GetProfiler();
  std::string name;
  // The name is built only when the profiler or the workspace asks for it, which spares other runs
  // the formatting.
  if (profiler.IsEnabled() || workspace.NamesOperators()) {
    const DnnOperator& op = *kernel->Operator();
    name = blockName(idx, op);
    // With two operations per multiply-accumulate, 400 give 800, which is below the floor and
    // becomes 0, while 500 give 1000 and stay. Operators not on the CPU get 0 as well.
    if (op.physcLayoutsHash.deviceKind != DeviceKind::CPU || operations < kProfiledOperationsFloor) operations = 0;
  }
  ProfilerBlock block(profiler, name, operations, bytes);
  if (!kernel->Execute(workspace)) {
    // Ends the timing before the failed status and its message are built.
    block.End();
    DRAV_RETURN_FAILURE(execution_status::Kernel, "Failed to execute kernel for Op[" << idx << "]");
  }
  const double seconds = block.End();
  if (profiler.IsEnabled()) {
    DRAV_CHECK(workspace.IsOperatorIndexValid(idx));
    workspace.OperatorTimes()[static_cast<size_t>(idx)] = seconds;
  }
  return Status();
}

Status DnnCompilation::Execute(DnnWorkspace& workspace, DnnExecuteHook& hook, bool runConst) {
  const bool hooked = hook.IsEnabled();
  for (const int32_t idx : mExecutionOrder) {
    DnnKernelBase* kernel = KernelAt(idx);
    if (kernel == nullptr) DRAV_RETURN_FAILURE(execution_status::Compilation, "No DnnKernel for Op[" << idx << "]");
    // Skipped before either hook call, so the hook sees no Const operator in a run without
    // runConst.
    if (isConst(*kernel->Operator()) && !runConst) continue;
    if (hooked && !hook.BeforeExecute(*kernel, workspace)) {
      DRAV_RETURN_FAILURE(execution_status::Hook, "Hook failed before executing kernel for Op[" << idx << "]");
    }
    Status status = ExecuteOperator(idx, workspace);
    // A failing operator ends the run at once, without its AfterExecute call.
    if (!status.IsOk()) return status;
    if (hooked && !hook.AfterExecute(*kernel, workspace)) {
      DRAV_RETURN_FAILURE(execution_status::Hook, "Hook failed after executing kernel for Op[" << idx << "]");
    }
  }
  return Status();
}

}  // namespace drav

#undef DRAV_RETURN_FAILURE
