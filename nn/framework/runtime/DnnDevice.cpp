/*
 * Keeps the kernels by key and answers two questions from the same lookup: which kernel runs an
 * operator, and whether the operator is supported. It also makes the CPU reference implementation
 * and the default device that owns it.
 */
#include "nn/framework/runtime/DnnDevice.h"

#include "nn/framework/runtime/Compilation.h"

namespace drav {

bool IFnIsSupportOperator::IsSupportOperator(const DnnOperator&, const std::vector<DnnRWOperand>&) const {
  return true;
}

bool DnnDeviceImplBase::Init() {
  mInitialized = true;
  return true;
}

std::unique_ptr<DnnCompilationImplBase> DnnCpuDeviceImpl::CreateCompilationImpl(DnnCompilation&) {
  return std::make_unique<DnnCpuCompilationImpl>(this);
}

void DnnDevice::RegisterKernel(DnnKernelKey key, KernelFactory factory, SupportCheck support) {
  mRegistry[key] = {factory, support};
}

void DnnDevice::UnregisterKernel(DnnKernelKey key) { mRegistry.erase(key); }

const DnnDevice::KernelEntry* DnnDevice::Find(const DnnOperator& op) const {
  // An exact data kind wins over the general entry: an operator whose hash says Fp32 takes an Any
  // entry only if its Fp32 key is absent.
  auto found = mRegistry.find(MakeKernelKey(op, op.physcLayoutsHash.dataKind));
  if (found == mRegistry.end()) found = mRegistry.find(MakeKernelKey(op, StorageDataKind::Any));
  return found == mRegistry.end() ? nullptr : &found->second;
}

DnnKernelBase* DnnDevice::CreateKernel(const DnnOperator& op) const {
  const KernelEntry* entry = Find(op);
  if (entry == nullptr || entry->factory == nullptr) return nullptr;
  return entry->factory();
}

bool DnnDevice::IsSupportOperator(const DnnOperator& op, const std::vector<DnnRWOperand>& readWriteOperands) const {
  const KernelEntry* entry = Find(op);
  // An entry registered without a check counts as unsupported here, although CreateKernel can
  // still make its kernel.
  if (entry == nullptr || entry->support == nullptr) return false;
  return entry->support(op, readWriteOperands);
}

DnnDevice& GetDefaultDnnDevice() {
  // The initialiser runs once even if several threads make the first call; later changes to the
  // registry take no lock.
  static DnnDevice device = [] {
    DnnDevice made;
    auto cpu = std::make_unique<DnnCpuDeviceImpl>();
    cpu->Init();
    made.SetCpuImpl(std::move(cpu));
    return made;
  }();
  return device;
}

}  // namespace drav
