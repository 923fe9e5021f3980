// Kernels: the device code that runs one operator of a compiled model, the
// 32-bit key they are registered under, and what they record for the
// memory planner (bytes per output, outputs that reuse an input's memory).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nn/framework/runtime/CompileOptions.h"
#include "nn/framework/runtime/Device.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Memory.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/Tensor.h"

namespace drav {

class DnnCompilation;
class DnnDevice;
class DnnWorkspace;

// opKind | layoutKind << 16 | deviceKind << 22 | dataKind << 27, where the
// kind of a Custom operator is its type id + 256. Data kind 0 registers a
// kernel for every data kind.
using DnnKernelKey = uint32_t;

inline constexpr int32_t CustomKernelKindBase = 256;

// The fields combined without masking, as keys have always been built.
DnnKernelKey MakeKernelKey(uint32_t opKind, TensorLayoutKind layoutKind, DeviceKind deviceKind,
                           StorageDataKind dataKind);
// The key of an operator's hash (layout and device kind) with `dataKind`.
DnnKernelKey MakeKernelKey(const DnnOperator& op, StorageDataKind dataKind);

struct DnnMemoryRequirements {
  // Per read-write operand; {0, 0}: none.
  std::vector<MemoryRequirement> sizes;
  // Per read-write operand the root of its alias chain (itself at first).
  std::vector<int32_t> aliases;
};

// A kernel's check of the operand lists its operator gives it: a model file
// may list any number, so a list the kernel cannot take is an error line and
// false from the kernel's step (compile or execute), never a failed check.
#define DRAV_KERNEL_EXPECT_OPERANDS(condition)                                                                        \
  do {                                                                                                                \
    if (!(condition)) {                                                                                               \
      DRAV_LOG(Error) << "Operator " << mpOperator->name << " has operand lists its kernel cannot take: " #condition; \
      return false;                                                                                                   \
    }                                                                                                                 \
  } while (false)

// The compilation model's operand lists as kernels see them.
struct DnnModelOperandView {
  std::vector<DnnRWOperand>* readWriteOperands = nullptr;
  std::vector<DnnROOperand>* readOnlyOperands = nullptr;
};

class DnnKernelBase {
 public:
  virtual ~DnnKernelBase() = default;
  virtual DeviceKind GetDeviceKind() const { return DeviceKind::CPU; }
  // Prepares the kernel once, after Bind.
  virtual bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options);
  // Re-derives what depends on the input shapes after they changed.
  virtual bool Reshape(DnnWorkspace& workspace);
  // A kernel's own step before a run, for devices that stage work ahead;
  // the runtime never calls it and the CPU kernels have nothing to stage.
  virtual bool PrepareRun(DnnWorkspace&) { return true; }
  // Runs the operator.
  virtual bool Execute(DnnWorkspace& workspace) = 0;

  // Ties the kernel to its operator and records each output's memory
  // requirement: its physical bytes (256 while a dim is unknown) at
  // alignment 64; a second requirement for one operand replaces the first
  // with a WARNING line. False for a physical shape that cannot be
  // computed, a kind without size, bytes past 32 bits or an output outside
  // the requirement list.
  bool Bind(DnnDevice* device, DnnCompilation* compilation, DnnOperator* op, int32_t opIndex,
            const DnnModelOperandView& view, DnnMemoryRequirements* requirements);

  // Weight `position` of the operator as a tensor of `dataKind` (0: as
  // stored): the stored data shared, or a converted copy for fp16 and fp32.
  bool GetWeight(CpuBufferTensor& tensor, int32_t position, StorageDataKind dataKind) const;
  // Weight `position` as a view of its stored data.
  bool GetWeightView(CpuBufferTensor& tensor, int32_t position) const;
  // Makes read-write operand `idx` use the memory of `reused`'s alias root.
  bool AliasOperandMemory(int32_t idx, int32_t reused);
  // One ERROR line "Op[<index>] Kernel execute error: <text>" (null: none).
  void ReportExecuteError(const char* text) const;

  DnnDevice* Device() const { return mDevice; }
  DnnCompilation* Compilation() const { return mCompilation; }
  DnnOperator* Operator() const { return mpOperator; }
  int32_t OperatorIndex() const { return mOperatorIndex; }
  const std::string& Name() const { return mName; }
  int32_t ThreadCount() const { return mThreadCount; }
  DnnMemoryRequirements* MemoryRequirements() const { return mMemoryRequirements; }

 protected:
  DnnDevice* mDevice = nullptr;
  DnnCompilation* mCompilation = nullptr;
  DnnOperator* mpOperator = nullptr;
  int32_t mOperatorIndex = -1;
  std::string mName;
  std::vector<DnnROOperand>* mReadOnlyOperands = nullptr;
  DnnMemoryRequirements* mMemoryRequirements = nullptr;
  int32_t mThreadCount = 1;
};

// A dense copy of `source` in fp32 (fp16: each value widened) or fp16 (fp32:
// each value narrowed), allocated on `device` at alignment 64. False when
// the source has no data, the hint's first word is not 0, the rank is above
// 8 or the source kind is neither fp16 nor fp32.
bool ConvertTensorToFloat32(CpuBufferTensor& destination, const CpuBufferTensor& source, IDevice* device,
                            const TensorLayoutParams& allocationHint);
bool ConvertTensorToFloat16(CpuBufferTensor& destination, const CpuBufferTensor& source, IDevice* device,
                            const TensorLayoutParams& allocationHint);

}  // namespace drav
