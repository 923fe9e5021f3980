// An execution's memory: the current shape of every read-write operand
// (the shape manager) and, per memory device, a workspace implementation
// whose pool storage manager binds operand tensors into the planned pools
// and whose temporary storage manager lends scratch blocks to kernels.
// Kernels fetch operand tensors here; callers set input shapes and read
// outputs here. One execution uses a workspace at a time; it takes no locks.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/runtime/MemoryPlan.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/PoolStorageManager.h"
#include "nn/framework/runtime/Profiler.h"
#include "nn/framework/runtime/ShapeManager.h"
#include "nn/framework/runtime/StorageManager.h"

namespace drav {

class DnnDeviceImplBase;
class DnnWorkspace;

class IDnnWorkspaceImpl {
 public:
  virtual ~IDnnWorkspaceImpl() = default;
  // An operand's storage was bound anew.
  virtual bool OnShapeChanged(int32_t idx) = 0;
  // Makes what device `from` wrote visible to device `to`.
  virtual bool Sync(DeviceKind from, DeviceKind to) = 0;
};

template <DeviceKind kind>
class DnnWorkspaceImpl;

// The CPU's part of a workspace: nothing to synchronise but the CPU with itself.
template <>
class DnnWorkspaceImpl<DeviceKind::CPU> : public IDnnWorkspaceImpl {
 public:
  DnnWorkspaceImpl() {
    mPoolStorage.SetOwner(this);
    mTempStorage.SetOwner(this);
  }
  DnnWorkspaceImpl(const DnnWorkspaceImpl&) = delete;
  DnnWorkspaceImpl& operator=(const DnnWorkspaceImpl&) = delete;

  bool OnShapeChanged(int32_t) override { return true; }
  bool Sync(DeviceKind from, DeviceKind to) override { return from == DeviceKind::CPU && to == DeviceKind::CPU; }

  DnnCpuPoolStorageManager& PoolStorage() { return mPoolStorage; }
  DnnCpuTempStorageManager& TempStorage() { return mTempStorage; }

 private:
  DnnCpuPoolStorageManager mPoolStorage;
  DnnCpuTempStorageManager mTempStorage;
};

using DnnCpuWorkspaceImpl = DnnWorkspaceImpl<DeviceKind::CPU>;

class DnnWorkspace {
 public:
  DnnWorkspace();
  virtual ~DnnWorkspace();
  DnnWorkspace(const DnnWorkspace&) = delete;
  DnnWorkspace& operator=(const DnnWorkspace&) = delete;

  // Prepares for a compilation: per-operator counters zeroed, the shape
  // manager filled (every operand flagged as changed), the CPU storage set
  // up with the plan. `execution` is kept for the execution that owns the
  // workspace. False without operands, when the CPU storage cannot be set
  // up, or with an OpenCL implementation (no OpenCL storage here).
  bool Setup(const DnnDeviceImplBase* cpuImpl, const DnnDeviceImplBase* oclImpl, int32_t operatorCount,
             const std::vector<DnnRWOperand>& readWriteOperands, void* execution, const DnnMemoryPlan& plan);
  // Frees everything Setup made; the workspace can be set up again.
  void Release();

  // A new logical shape for an operand, rebinding its storage (not
  // zero-filled) when its flag is set afterwards.
  bool ReshapeRWOperand(int32_t idx, const TensorShape& shape);
  // Rebinds an operand's storage on its device, zero-filled on request.
  bool RebindRWOperand(int32_t idx, bool zeroFill);
  // Takes the shape of the operand's bound tensor as its current shape.
  bool AdoptTensorShape(int32_t idx);
  // The operand's CPU buffer tensor when it is stored in a canonical layout
  // on the CPU; the shared empty tensor otherwise.
  CpuBufferTensor& GetRWTensor(int32_t idx);
  // Writes the operand as a .npy file, channel blocks unpacked.
  bool DumpRWTensor(int32_t idx, const char* fileName);

  virtual bool OnShapeChanged(int32_t idx);
  // Only between the CPU and a device: two other devices log an ERROR line.
  virtual bool Sync(DeviceKind a, DeviceKind b);

  DnnShapeManager& ShapeManager() { return mShapeManager; }
  DnnCpuWorkspaceImpl& CpuImpl() { return mCpuImpl; }
  DnnCpuTempStorageManager& CpuTempStorage() { return mCpuImpl.TempStorage(); }
  void* Execution() const { return mExecution; }
  int32_t OperatorCount() const { return mOperatorCount; }
  std::vector<DnnOpCounters>& OperatorCounters() { return mOpCounters; }
  // Two timing values per operator (start and duration counts).
  std::vector<int64_t>& OperatorTimings() { return mOpTimings; }
  int64_t CounterFrequency() const { return mFrequency; }
  bool IsOperatorIndexValid(int32_t idx) const { return idx >= 0 && idx < mOperatorCount; }
  // Each operator's last profiled kernel time in seconds (0 until profiled).
  std::vector<double>& OperatorTimes() { return mOpTimes; }
  Profiler& GetProfiler() { return mProfiler; }
  // Names profiler blocks after their operators even while the profiler is off.
  bool NamesOperators() const { return mNameOperators; }
  void SetNamesOperators(bool name) { mNameOperators = name; }

 private:
  bool BindOnDevice(int32_t idx, bool zeroFill);

  DnnCpuWorkspaceImpl mCpuImpl;
  DnnShapeManager mShapeManager;
  void* mExecution = nullptr;
  int32_t mOperatorCount = 0;
  std::vector<DnnOpCounters> mOpCounters;
  std::vector<int64_t> mOpTimings;
  int64_t mFrequency = 0;
  std::vector<double> mOpTimes;
  Profiler mProfiler;
  bool mNameOperators = false;
};

// The process-wide empty CPU buffer tensor, given where no operand tensor
// can be. Nothing may write to it.
CpuBufferTensor& GetEmptyCpuTensor();

}  // namespace drav
