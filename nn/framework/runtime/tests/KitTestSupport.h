// What the compile and kit tests share: a device with the stand-in kit,
// the usual layout requirement, and plans in plan_replay.py's text form.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/testing/TestOperatorKit.h"

namespace drav::test {

// A device with the CPU implementation and the stand-in kit's kernels.
struct KitDevice {
  KitDevice() {
    auto cpu = std::make_unique<DnnCpuDeviceImpl>();
    cpu->Init();
    device.SetCpuImpl(std::move(cpu));
    testing::RegisterTestOperatorKit(device);
  }
  DnnDevice device;
};

// NCHW on the CPU for the graph's inputs and outputs and every operator.
inline DnnLayoutRequirement nchwRequirement() {
  DnnLayoutRequirement requirement;
  requirement.ioLayout = {TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Any};
  requirement.defaultLayout = requirement.ioLayout;
  return requirement;
}

// "pools s:a .. ; operandPool p.."
inline std::string planText(const DnnMemoryPlan& plan) {
  std::ostringstream text;
  text << "pools";
  for (const MemoryRequirement& pool : plan.pools) text << ' ' << pool.size << ':' << pool.alignment;
  text << " ; operandPool";
  for (const int32_t p : plan.operandPool) text << ' ' << p;
  return text.str();
}

}  // namespace drav::test
