/*
 * Prepares a compiled model for running and then runs it. Create checks the compilation, sets up
 * the workspace, settles the shapes of operators without inputs and executes the constants; Start
 * brings input shapes up to date and lets the compilation execute its kernels. Both work on the
 * same workspace, so Create must succeed before Start. Failures come back as a Status with a code
 * for the step, and running out of memory in the guarded steps is reported the same way.
 */
#include "nn/framework/runtime/Execution.h"

#include <new>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/ExecuteHook.h"
#include "nn/framework/runtime/FpControl.h"
#include "nn/framework/runtime/OperatorKind.h"

// Returns from the enclosing function. The text is pasted after a stream operator, so it may
// itself chain further values with <<.
#define DRAV_RETURN_FAILURE(code, text) \
  do {                                  \
    ::drav::Status failure(code);       \
    *failure.Stream() << text;          \
    return failure;                     \
  } while (false)

namespace drav {

namespace {

// The calling thread's floating-point state for one run: the execution's
// mode applied, and everything (raised flags included) put back after.
class RunFpMode {
 public:
  explicit RunFpMode(const DnnExecutionOptions& options) : mSaved(FpControl::Save()) {
#if defined(__SSE__)
    // The raw register is kept besides FpControl's word because it also holds the sticky exception
    // flags.
    mSavedCsr = _mm_getcsr();
#endif
    // Only this copy is changed; mSaved must stay as it was for the destructor.
    uint32_t word = mSaved;
    FpControl::SetDenormalsKept(word, options.flushDenormals == 0);
    FpControl::SetExceptionsEnabled(word, options.maskFpExceptions == 0);
    FpControl::Apply(word);
  }
  ~RunFpMode() {
    FpControl::Apply(mSaved);
#if defined(__SSE__)
    // Written last, so the exact register value saved at the start is the one that remains.
    _mm_setcsr(mSavedCsr);
#endif
  }
  // A copy would restore the saved state a second time, at the wrong moment.
  RunFpMode(const RunFpMode&) = delete;
  RunFpMode& operator=(const RunFpMode&) = delete;

 private:
  uint32_t mSaved;
#if defined(__SSE__)
  unsigned int mSavedCsr = 0;
#endif
};

}  // namespace

// Drops everything from an earlier Create first, so the object can be reused. Until CreateSteps
// sets mCompilation again, StartSteps answers "Empty compilation".
Status DnnExecution::Create(DnnCompilation* compilation, const DnnExecutionOptions& options) {
  mCpuImpl.reset();
  mOclImpl.reset();
  mCompilation = nullptr;
  mWorkspace.Release();
  mInputs.clear();
  mOutputs.clear();
  mOptions = options;
  // The workspace's lists and the copies allocate; nothing may escape.
  try {
    return CreateSteps(compilation);
  } catch (const std::bad_alloc&) {
    DRAV_RETURN_FAILURE(execution_status::Workspace, "Out of memory");
  }
}

Status DnnExecution::CreateSteps(DnnCompilation* compilation) {
  // The order matters: the null test guards the two calls after it.
  if (compilation == nullptr || !compilation->IsCompiled() || !compilation->Model().IsComplete()) {
    DRAV_RETURN_FAILURE(execution_status::Compilation, "Illegal compilation");
  }
  // Without a CPU implementation mCpuImpl stays null, and its create and start steps are skipped.
  if (compilation->CpuImpl() != nullptr) mCpuImpl = compilation->CpuImpl()->CreateExecutionImpl(*this);
  if (mCpuImpl != nullptr && !mCpuImpl->PreCreate(*compilation, mOptions)) {
    DRAV_RETURN_FAILURE(execution_status::PreCreate, "Failed in Cpu PreCreate()");
  }
  DnnModel& model = compilation->Model();
  DnnDevice* device = compilation->Device();
  if (device == nullptr || !mWorkspace.Setup(device->CpuImpl(), nullptr, static_cast<int32_t>(model.operators.size()),
                                             model.readWriteOperands, this, compilation->MemoryPlan())) {
    return Status(execution_status::Workspace);
  }
  // Set only once the workspace is ready, since StartSteps takes a non-null pointer as leave to
  // use it.
  mCompilation = compilation;
  mInputs = model.inputs;
  mOutputs = model.outputs;
  if (mCpuImpl != nullptr && !mCpuImpl->PostCreate(*compilation)) {
    DRAV_RETURN_FAILURE(execution_status::PostCreate, "Failed in Cpu PostCreate()");
  }
  // Follows the execution order rather than the index order, and stops at the first operator that
  // fails.
  for (const int32_t idx : compilation->ExecutionOrder()) {
    DnnKernelBase* kernel = compilation->KernelAt(idx);
    if (kernel == nullptr) DRAV_RETURN_FAILURE(execution_status::Compilation, "No DnnKernel for Op[" << idx << "]");
    const DnnOperator& op = *kernel->Operator();
    // An operator without inputs has no input shape to wait for, so its reshape can be done now,
    // before the first Start.
    if (op.inputs.empty()) {
      // Guards the index into OperatorCounters just below.
      DRAV_CHECK(mWorkspace.IsOperatorIndexValid(idx));
      if (!compilation->CheckAndProcessReshape(idx, mWorkspace, mWorkspace.OperatorCounters()[static_cast<size_t>(idx)],
                                               true, true)) {
        DRAV_RETURN_FAILURE(execution_status::Reshape, "Failed in CheckAndProcessReshape() for Op[" << idx << "]");
      }
    }
    // Constants are computed into the workspace here, as part of Create. A failure status is
    // passed on unchanged.
    if (op.kind == static_cast<int32_t>(OperatorKind::Const)) {
      Status status = compilation->ExecuteOperator(idx, mWorkspace);
      if (!status.IsOk()) return status;
    }
  }
  return Status();
}

// A null hook selects the process-wide one. The mode object comes first so that PreStart and the
// kernels run under the chosen floating-point mode, and each way out restores the caller's.
Status DnnExecution::Start(bool reshapeInputs, DnnExecuteHook* hook) {
  RunFpMode mode(mOptions);
  if (mCpuImpl != nullptr && !mCpuImpl->PreStart()) {
    DRAV_RETURN_FAILURE(execution_status::PreStart, "Failed in Cpu PreStart()");
  }
  try {
    Profiler& profiler = mWorkspace.GetProfiler();
    // Lives until the return value is ready, so the block spans all of StartSteps.
    ProfilerBlock block(profiler, profiler.IsEnabled() ? "DnnExecution::Start()" : "", 0, 0);
    return StartSteps(reshapeInputs, hook != nullptr ? *hook : GetGlobalExecuteHooks());
  } catch (const std::bad_alloc&) {
    DRAV_RETURN_FAILURE(execution_status::Kernel, "Out of memory");
  }
}

Status DnnExecution::StartSteps(bool reshapeInputs, DnnExecuteHook& hook) {
  if (mCompilation == nullptr) DRAV_RETURN_FAILURE(execution_status::Compilation, "Empty compilation");
  if (!mCompilation->IsCompiled() || !mCompilation->Model().IsComplete())
    DRAV_RETURN_FAILURE(execution_status::Compilation, "Illegal compilation");
  // Must precede Execute, so that the kernels meet the current input shapes.
  if (!ProcessInputReshape(reshapeInputs)) {
    DRAV_RETURN_FAILURE(execution_status::InputReshape, "Failed in ProcessInputReshape()");
  }
  Status status = mCompilation->Execute(mWorkspace, hook, false);
  if (!status.IsOk()) return status;
  // Reached only after a successful run: a failed one leaves the flags set, and the next Start
  // handles those inputs as changed again.
  mWorkspace.ShapeManager().ClearShapeChangedFlags();
  return Status();
}

// Works in two passes so that every input has adopted its new shape before the first
// OnShapeChanged call. With reshapeInputs false only the second pass runs, and it still handles
// inputs already flagged as changed.
bool DnnExecution::ProcessInputReshape(bool reshapeInputs) {
  if (reshapeInputs) {
    for (const int32_t idx : mInputs) {
      if (!mWorkspace.AdoptTensorShape(idx)) return false;
    }
  }
  DnnShapeManager& shapes = mWorkspace.ShapeManager();
  for (const int32_t idx : mInputs) {
    DRAV_CHECK(idx >= 0 && static_cast<size_t>(idx) < shapes.Size());
    if (shapes.IsShapeChanged(idx) && !mWorkspace.OnShapeChanged(idx)) return false;
  }
  return true;
}

}  // namespace drav

#undef DRAV_RETURN_FAILURE
