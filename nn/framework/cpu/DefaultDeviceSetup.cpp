/*
 * Brings a device to the point where it can run models: the registrations that take no device come
 * first, then the CPU implementation, then the kernels. The implementation is handed over only
 * after its Init succeeded, so a failure returns before any kernel is registered.
 */
#include "nn/framework/cpu/DefaultDeviceSetup.h"

#include <memory>

#include "nn/framework/cpu/KernelRegistry.h"
#include "nn/framework/ops/OperatorDefinitions.h"
#include "nn/framework/ops/passes/BuiltInGraphPasses.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Logging.h"

namespace drav::cpu {

bool SetUpDnnDevice(DnnDevice& device, DnnDevice::KernelFactory priorBox, DnnDevice::SupportCheck priorBoxSupport) {
  RegisterBuiltInOperatorDefinitions();
  RegisterBuiltInGraphPasses();
  DRAV_LOG(Warning) << "Run net with cpu reference implement, this may be very slow!!!";
  auto cpu = std::make_unique<DnnCpuDeviceImpl>();
  DRAV_CHECK(cpu->GetDnnImplKind() == 0);
  if (!cpu->Init()) {
    DRAV_LOG(Error) << "Failed to initialize DnnDeviceDefault (CPURef)";
    return false;
  }
  // `cpu` must not be used below this move.
  device.SetCpuImpl(std::move(cpu));
  if (priorBox != nullptr) device.RegisterKernel(PriorBoxKernelKey, priorBox, priorBoxSupport);
  RegisterNSCKernels(device);
  RegisterNCSKernels(device);
  return true;
}

}  // namespace drav::cpu
