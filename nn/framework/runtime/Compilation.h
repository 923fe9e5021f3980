// A loaded model made executable on one device: the compilation takes a
// private copy of the model, orders and types it, may rewrite it with the
// graph passes, fixes every operator's and operand's physical layout,
// infers shapes and cost, creates, binds and compiles one kernel per
// operator and plans the read-write operands' memory. Steps log their
// progress at INFO level; a failure is a Status with a 0x8002xxxx code.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nn/framework/runtime/CompileOptions.h"
#include "nn/framework/runtime/Kernel.h"
#include "nn/framework/runtime/MemoryPlan.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/Status.h"
#include "nn/framework/runtime/TuningTable.h"

namespace drav {

class DnnDevice;
class DnnDeviceImplBase;
class DnnExecuteHook;
class DnnExecution;
class DnnExecutionImplBase;
class DnnWorkspace;
struct DnnOpCounters;

// Status codes of a failed compilation.
namespace compile_status {
inline constexpr uint32_t BadIndex = 0x80020006;  // operand or operator index, nothing to compile, block size
inline constexpr uint32_t OrderOrLayout = 0x80020008;
inline constexpr uint32_t DataKinds = 0x80020009;
inline constexpr uint32_t Shapes = 0x8002000A;
inline constexpr uint32_t GraphPass = 0x8002000B;
inline constexpr uint32_t FakeQuantization = 0x8002000C;
inline constexpr uint32_t TuningTable = 0x8002000D;
inline constexpr uint32_t KernelCreation = 0x8002000E;
inline constexpr uint32_t KernelCompilation = 0x8002000F;
inline constexpr uint32_t MemoryPlan = 0x80020010;
}  // namespace compile_status

// What a device implementation does around a compilation.
class DnnCompilationImplBase {
 public:
  virtual ~DnnCompilationImplBase() = default;
  virtual int32_t GetDnnImplKind() const = 0;
  virtual bool PreCreate(const DnnCompileOptions& options) = 0;
  virtual bool PostCreate() = 0;
  // The implementation's part of an execution on this compilation.
  virtual std::unique_ptr<DnnExecutionImplBase> CreateExecutionImpl(DnnExecution& execution) = 0;
};

// The CPU reference implementation's: nothing to prepare.
class DnnCpuCompilationImpl : public DnnCompilationImplBase {
 public:
  explicit DnnCpuCompilationImpl(DnnDeviceImplBase* deviceImpl) : mDeviceImpl(deviceImpl) {}
  int32_t GetDnnImplKind() const override { return 0; }
  bool PreCreate(const DnnCompileOptions&) override { return true; }
  bool PostCreate() override { return true; }
  std::unique_ptr<DnnExecutionImplBase> CreateExecutionImpl(DnnExecution& execution) override;
  DnnDeviceImplBase* DeviceImpl() const { return mDeviceImpl; }

 private:
  DnnDeviceImplBase* mDeviceImpl;
};

class DnnCompilation {
 public:
  // Empty, with the default options, for `device` (not owned).
  explicit DnnCompilation(DnnDevice* device) : mDevice(device) {}
  DnnCompilation(const DnnCompilation&) = delete;
  DnnCompilation& operator=(const DnnCompilation&) = delete;

  // Resets the compilation and compiles `model` (which stays unchanged).
  // After a failure the compilation holds what the failing step left.
  Status Compile(const DnnModel& model, const DnnLayoutRequirement& requirement, const DnnCompileOptions& options);

  // The steps from copying the model to planning its memory (Compile's core).
  Status CompileModel(const DnnModel& model, const DnnLayoutRequirement& requirement, int32_t channelBlockWidth,
                      const DnnDevice& device, StorageDataKind defaultDataKind, bool planMemory);
  // Creates, binds and compiles the kernel of the model copy's operator
  // `index`: the kernel's index, -1 when none can be created, -2 when
  // binding or compiling fails (each with its ERROR line).
  int32_t AddKernel(DnnOperator& op, int32_t index, const DnnModelOperandView& view);

  // Runs the kernels in execution order against `workspace`, the hook
  // around each when it is enabled; Const operators only with `runConst`.
  Status Execute(DnnWorkspace& workspace, DnnExecuteHook& hook, bool runConst);
  // Reshapes operator `idx` where needed, then runs its kernel in a
  // profiler block.
  Status ExecuteOperator(int32_t idx, DnnWorkspace& workspace);
  // Re-runs the operator's shape rule, rebinds its outputs and reshapes its
  // kernel when its shape may have moved (or `force`).
  bool CheckAndProcessReshape(int32_t idx, DnnWorkspace& workspace, DnnOpCounters& counters, bool withCounters,
                              bool force);
  // The kernel of operator `idx`: an index outside the kernels is a failed
  // check; null when there is none.
  DnnKernelBase* KernelAt(int32_t idx) const;

  DnnDevice* Device() const { return mDevice; }
  const DnnCompileOptions& Options() const { return mOptions; }
  DnnModel& Model() { return mModel; }
  const DnnModel& Model() const { return mModel; }
  const std::vector<std::shared_ptr<DnnKernelBase>>& Kernels() const { return mKernels; }
  const DnnMemoryRequirements& MemoryRequirements() const { return mMemoryRequirements; }
  const DnnMemoryPlan& MemoryPlan() const { return mMemoryPlan; }
  const std::vector<int32_t>& ExecutionOrder() const { return mExecutionOrder; }
  const DnnNamedTuningTable& TuningTable() const { return mTuningTable; }
  DnnCompilationImplBase* CpuImpl() const { return mCpuImpl.get(); }
  // The last Compile succeeded: a failed one may leave a complete model
  // copy with kernels missing, which no execution may run.
  bool IsCompiled() const { return mCompiled; }

 private:
  std::unique_ptr<DnnCompilationImplBase> mCpuImpl;
  std::vector<std::shared_ptr<DnnKernelBase>> mKernels;
  DnnDevice* mDevice;
  DnnCompileOptions mOptions;
  DnnMemoryRequirements mMemoryRequirements;
  DnnMemoryPlan mMemoryPlan;
  DnnNamedTuningTable mTuningTable;
  std::vector<int32_t> mExecutionOrder;
  DnnModel mModel;
  // Handed to the relayout pass; nothing changes them.
  int32_t mRelayoutLimit = 0;
  uint8_t mRelayoutFlag = 0;
  bool mCompiled = false;
};

// Fills perOperator (unless already resolved): int8Layout for operators
// running in s8, defaultLayout for the others, each moved to the rank of
// the operator's own layout kind.
bool ResolveOperatorLayouts(DnnLayoutRequirement& requirement, const std::vector<DnnOperator>& operators);
// Moves a layout to the member of its family with the rank of `target`'s
// canonical kind; an ERROR line "No layout defined for dimension: <r>"
// when the family has none.
bool AdaptLayoutKindToRank(DnnPhyscLayout& layout, TensorLayoutKind target);
// Fake-quantizes every quantized fp32 read-only operand in place.
bool FakeQuantizeROOperands(DnnModel& model);

}  // namespace drav
