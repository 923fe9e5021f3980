// The NN device: its implementations, the registry of kernels by key, and
// the operator-support question the compile pipeline and the graph passes
// ask. The process has one default device; the kernel registrations fill
// its registry before the first compilation, which only reads it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "nn/framework/runtime/Kernel.h"

namespace drav {

class DnnCompilation;
class DnnCompilationImplBase;

// Whether an operator can run as its hash says. On its own it accepts every
// operator.
class IFnIsSupportOperator {
 public:
  virtual bool IsSupportOperator(const DnnOperator& op, const std::vector<DnnRWOperand>& readWriteOperands) const;
  virtual ~IFnIsSupportOperator() = default;
};

// A device implementation: what a device kind does for compilations.
class DnnDeviceImplBase {
 public:
  virtual ~DnnDeviceImplBase() = default;
  virtual bool Init();
  // 0: the CPU reference implementation.
  virtual int32_t GetDnnImplKind() const = 0;
  virtual std::unique_ptr<DnnCompilationImplBase> CreateCompilationImpl(DnnCompilation& compilation) = 0;
  bool IsInitialized() const { return mInitialized; }

 protected:
  bool mInitialized = false;
};

// The CPU reference implementation (kind 0).
class DnnCpuDeviceImpl : public DnnDeviceImplBase {
 public:
  int32_t GetDnnImplKind() const override { return 0; }
  std::unique_ptr<DnnCompilationImplBase> CreateCompilationImpl(DnnCompilation& compilation) override;
};

class DnnDevice : public IFnIsSupportOperator {
 public:
  // Returns a new kernel (owned by the caller).
  using KernelFactory = DnnKernelBase* (*)();
  using SupportCheck = bool (*)(const DnnOperator& op, const std::vector<DnnRWOperand>& readWriteOperands);
  struct KernelEntry {
    KernelFactory factory = nullptr;
    SupportCheck support = nullptr;
  };

  // No implementations, an empty registry, channel-block width 0.
  DnnDevice() = default;

  // Replaces the CPU implementation (null: none).
  void SetCpuImpl(std::unique_ptr<DnnDeviceImplBase> impl) { mCpuImpl = std::move(impl); }
  DnnDeviceImplBase* CpuImpl() const { return mCpuImpl.get(); }
  // No OpenCL implementation exists on this system.
  DnnDeviceImplBase* OclImpl() const { return nullptr; }
  int32_t ChannelBlockWidth() const { return mChannelBlockWidth; }

  // Adds or replaces the entry of a key.
  void RegisterKernel(DnnKernelKey key, KernelFactory factory, SupportCheck support);
  void UnregisterKernel(DnnKernelKey key);
  const std::map<DnnKernelKey, KernelEntry>& Registry() const { return mRegistry; }

  // The operator's key with its own data kind, else with data kind 0: a
  // new kernel from that entry's factory, or null.
  DnnKernelBase* CreateKernel(const DnnOperator& op) const;
  // The same lookup: false without an entry or without a support check.
  bool IsSupportOperator(const DnnOperator& op, const std::vector<DnnRWOperand>& readWriteOperands) const override;

 private:
  const KernelEntry* Find(const DnnOperator& op) const;

  std::unique_ptr<DnnDeviceImplBase> mCpuImpl;
  std::map<DnnKernelKey, KernelEntry> mRegistry;
  int32_t mChannelBlockWidth = 0;
};

// The process-wide default device: made on first use with an initialised
// CPU reference implementation and an empty registry.
DnnDevice& GetDefaultDnnDevice();

}  // namespace drav
