/*
 * Keeps the shape manager and the CPU pool storage in step. An operand's shape is recorded in the
 * manager, synced into its tensor parameters, and then its storage is bound from that record;
 * AdoptTensorShape carries a shape the other way. Setup has to succeed first, since the operand
 * list it fills is what indices are tested against. GetRWTensor and DumpRWTensor then read the
 * tensors that binding left in the pool, under the same index. Operands on other devices end in
 * false or in the shared empty tensor.
 */
#include "nn/framework/runtime/Workspace.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/PerformanceCounter.h"
#include "nn/framework/runtime/TensorCopy.h"

namespace drav {

// Built on the first call, an initialisation C++ makes thread-safe. The reference is mutable and
// shared, so a change through it would show up for later callers.
CpuBufferTensor& GetEmptyCpuTensor() {
  static CpuBufferTensor empty;
  return empty;
}

// The frequency is read once here; neither Setup nor Release touches it.
DnnWorkspace::DnnWorkspace() : mFrequency(GetPerformanceCounter().Frequency()) {}

DnnWorkspace::~DnnWorkspace() { Release(); }

// Stops at the first step that fails and undoes nothing, so after false the counters and shape
// records may already be filled until Release or another Setup. The OpenCL test comes last, so the
// CPU part is set up even when that test gives false.
bool DnnWorkspace::Setup(const DnnDeviceImplBase* cpuImpl, const DnnDeviceImplBase* oclImpl, int32_t operatorCount,
                         const std::vector<DnnRWOperand>& readWriteOperands, void* execution,
                         const DnnMemoryPlan& plan) {
  (void)cpuImpl;
  // A negative count becomes 0, as the casts to size_t below would turn it into a huge size.
  mOperatorCount = operatorCount < 0 ? 0 : operatorCount;
  mOpCounters.assign(static_cast<size_t>(mOperatorCount), DnnOpCounters());
  mOpTimings.assign(static_cast<size_t>(mOperatorCount) * 2, 0);
  mOpTimes.assign(static_cast<size_t>(mOperatorCount), 0.0);
  if (!mShapeManager.Init(readWriteOperands)) return false;
  mExecution = execution;
  CpuDevice* cpu = GetCpuDevice();
  // The pool gets its operand count from the list that filled the shape manager, so one index
  // serves both.
  if (!mCpuImpl.PoolStorage().Setup(cpu, static_cast<int32_t>(readWriteOperands.size()), plan)) return false;
  mCpuImpl.TempStorage().Reset();
  if (!cpu->IsReady()) return false;
  mCpuImpl.TempStorage().Setup(cpu);
  // No OpenCL storage exists on this system.
  return oclImpl == nullptr;
}

// With the count at 0, IsOperatorIndexValid refuses every index. mExecution keeps its value until
// the next Setup replaces it.
void DnnWorkspace::Release() {
  mOpCounters.clear();
  mOpTimings.clear();
  mOpTimes.clear();
  mOperatorCount = 0;
  mCpuImpl.PoolStorage().Release();
  mCpuImpl.TempStorage().Reset();
  mShapeManager.Clear();
}

// Both callers sync the operand's tensor parameters first, because the storage is bound from the
// operand record read here.
bool DnnWorkspace::BindOnDevice(int32_t idx, bool zeroFill) {
  const std::vector<DnnRWOperand>& operands = mShapeManager.ReadWriteOperands();
  DRAV_CHECK(idx >= 0 && static_cast<size_t>(idx) < operands.size());
  const DnnRWOperand& operand = operands[static_cast<size_t>(idx)];
  switch (operand.physcLayout.deviceKind) {
    case DeviceKind::CPU:
      return mCpuImpl.PoolStorage().BindRWTensor(static_cast<int32_t>(operands.size()), idx, operand, zeroFill);
    default: return false;
  }
}

bool DnnWorkspace::ReshapeRWOperand(int32_t idx, const TensorShape& shape) {
  if (idx < 0 || static_cast<size_t>(idx) >= mShapeManager.Size()) return false;
  if (!mShapeManager.SetShape(idx, shape)) return false;
  // This asks for the flag and compares no shapes. Setup leaves every operand flagged, so the
  // first reshape binds storage even when the shape equals the model's.
  if (!mShapeManager.IsShapeChanged(idx)) return true;
  if (!mShapeManager.SyncTensorParams(idx)) return false;
  // Values belong in the tensor after this call, not before: the storage may be new and is not
  // cleared.
  return BindOnDevice(idx, false);
}

// Unlike ReshapeRWOperand, this binds whether or not the operand is flagged as changed.
bool DnnWorkspace::RebindRWOperand(int32_t idx, bool zeroFill) {
  if (!mShapeManager.SyncTensorParams(idx)) return false;
  return BindOnDevice(idx, zeroFill);
}

// False means a bad index or an operand off the CPU. A shape the manager refuses still gives true.
bool DnnWorkspace::AdoptTensorShape(int32_t idx) {
  if (idx < 0 || static_cast<size_t>(idx) >= mShapeManager.Size()) return false;
  const DnnRWOperand& operand = mShapeManager.ReadWriteOperands()[static_cast<size_t>(idx)];
  if (operand.physcLayout.deviceKind != DeviceKind::CPU) return false;
  DnnCpuPoolStorageManager& storage = mCpuImpl.PoolStorage();
  const TensorShape* bound = nullptr;
  // Image and buffer tensors sit in two vectors, both indexed by operand, so the layout kind
  // decides which entry is the bound one.
  if (IsImageLayoutKind(operand.physcLayout.layoutKind)) {
    DRAV_CHECK(static_cast<size_t>(idx) < storage.ImageTensors().size());
    bound = &storage.ImageTensors()[static_cast<size_t>(idx)].mShape;
  } else {
    DRAV_CHECK(static_cast<size_t>(idx) < storage.BufferTensors().size());
    bound = &storage.BufferTensors()[static_cast<size_t>(idx)].mShape;
  }
  // A shape the manager cannot hold is not stored, but the operand still
  // counts as changed.
  if (!mShapeManager.SetShape(idx, *bound)) mShapeManager.MarkShapeChanged(idx);
  return true;
}

CpuBufferTensor& DnnWorkspace::GetRWTensor(int32_t idx) {
  const std::vector<DnnRWOperand>& operands = mShapeManager.ReadWriteOperands();
  DRAV_CHECK(idx >= 0 && static_cast<size_t>(idx) < operands.size());
  const DnnRWOperand& operand = operands[static_cast<size_t>(idx)];
  const auto layoutKind = static_cast<int32_t>(operand.physcLayout.layoutKind);
  // The kind is range-tested as an integer first, so a value outside the enumeration never reaches
  // IsCanonicalLayoutKind.
  if (layoutKind >= 0 && layoutKind < TensorLayoutKindCount && IsCanonicalLayoutKind(operand.physcLayout.layoutKind) &&
      operand.physcLayout.deviceKind == DeviceKind::CPU) {
    std::vector<CpuBufferTensor>& tensors = mCpuImpl.PoolStorage().BufferTensors();
    DRAV_CHECK(static_cast<size_t>(idx) < tensors.size());
    return tensors[static_cast<size_t>(idx)];
  }
  return GetEmptyCpuTensor();
}

bool DnnWorkspace::DumpRWTensor(int32_t idx, const char* fileName) {
  const std::vector<DnnRWOperand>& operands = mShapeManager.ReadWriteOperands();
  DRAV_CHECK(idx >= 0 && static_cast<size_t>(idx) < operands.size());
  const DnnRWOperand& operand = operands[static_cast<size_t>(idx)];
  if (operand.physcLayout.deviceKind != DeviceKind::CPU) return false;
  DnnCpuPoolStorageManager& storage = mCpuImpl.PoolStorage();
  if (!mCpuImpl.Sync(DeviceKind::CPU, DeviceKind::CPU)) return false;
  const TensorLayoutKind layout = operand.physcLayout.layoutKind;
  if (IsImageLayoutKind(layout)) return false;
  DRAV_CHECK(static_cast<size_t>(idx) < storage.BufferTensors().size());
  const CpuBufferTensor& tensor = storage.BufferTensors()[static_cast<size_t>(idx)];
  if (!IsBlockedLayoutKind(layout)) return tensor.SaveToNpy(fileName);

  // Channel blocks back to the canonical layout, padding dropped.
  const bool planar = layout == TensorLayoutKind::NCHWcB;
  // Two blocked layouts can be unpacked: NCHWcB, stored as {n, blocks, h, w, block}, and NHWCc4,
  // stored as {n, h, w, blocks, block}.
  if (!planar && layout != TensorLayoutKind::NHWCc4) return false;
  const TensorShape& physical = tensor.mShape;
  if (physical.Dim() != 5) return false;
  // The physical shape only tells the channel count rounded up to whole blocks; the true count
  // comes from the layout parameters.
  const int32_t channels = tensor.mLayoutParams[2];
  const int32_t block = physical[4];
  const int32_t blocks = planar ? physical[1] : physical[3];
  // The block count must be the channel count divided by the block size, rounded up: 10 channels
  // in blocks of 8 need (10 + 7) / 8 = 2 blocks, the last with 6 padding channels. Testing block
  // first keeps the division from seeing zero.
  if (channels < 1 || block < 1 || blocks != (channels + block - 1) / block) return false;
  CpuBufferTensor unpacked;
  const TensorShape logical = planar ? TensorShape{physical[0], channels, physical[2], physical[3]}
                                     : TensorShape{physical[0], physical[1], physical[2], channels};
  if (!unpacked.Allocate(GetCpuDevice(), logical, tensor.mDataKind, {0, 0, 0}, 64)) return false;
  if (tensor.Data() == nullptr) return false;
  const uint32_t elementSize = GetDataKindSize(tensor.mDataKind);
  const bool unpackedOk = planar ? UnpackChannelBlocks(block, unpacked.Data(), tensor.Data(), physical[0], channels,
                                                       physical[2], physical[3], elementSize)
                                 : UnpackChannelBlocksNHWC(block, unpacked.Data(), tensor.Data(), physical[0],
                                                           physical[1], physical[2], channels, elementSize);
  // A failed unpacking skips the save, so no file is written from a half-filled tensor.
  return unpackedOk && unpacked.SaveToNpy(fileName);
}

// A bad index gives false here, where BindOnDevice and GetRWTensor use DRAV_CHECK.
bool DnnWorkspace::OnShapeChanged(int32_t idx) {
  const std::vector<DnnRWOperand>& operands = mShapeManager.ReadWriteOperands();
  if (idx < 0 || static_cast<size_t>(idx) >= operands.size()) return false;
  switch (operands[static_cast<size_t>(idx)].physcLayout.deviceKind) {
    case DeviceKind::CPU: return mCpuImpl.OnShapeChanged(idx);
    default: return false;
  }
}

// Past the first test at least one side is the CPU, so a == b holds just for CPU with CPU. A CPU
// and OpenCL pair gives false without a log line.
bool DnnWorkspace::Sync(DeviceKind a, DeviceKind b) {
  if (a != DeviceKind::CPU && b != DeviceKind::CPU) {
    DRAV_LOG(Error) << "Sync between non-CPU devices not supported currently!";
    return false;
  }
  // Both CPU; the OpenCL storage that a (CPU, OpenCL) pair needs does not
  // exist on this system.
  return a == b;
}

}  // namespace drav
