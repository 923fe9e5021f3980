/*
 * Registers the CPU kernels that rearrange, index or resample tensors with a device, one layout
 * per call. RegisterIndexKernels picks the list for the layout, and add turns each entry into a
 * key plus two function pointers, one that creates the kernel and one that tests whether an
 * operator fits it.
 */
#include "nn/framework/cpu/IndexKernelSet.h"

#include <new>

#include "nn/framework/cpu/KerCropAndResize.h"
#include "nn/framework/cpu/KerDepthToSpace.h"
#include "nn/framework/cpu/KerGather.h"
#include "nn/framework/cpu/KerPermute.h"
#include "nn/framework/cpu/KerReLayout.h"
#include "nn/framework/cpu/KerResize2D.h"
#include "nn/framework/cpu/KerScatterND.h"
#include "nn/framework/cpu/KerShuffleCh.h"
#include "nn/framework/cpu/KerTile.h"
#include "nn/framework/cpu/KernelRegistry.h"

namespace drav::cpu {

namespace {

// Returns null when the allocation fails, so whoever calls the factory has to test the result.
template <class Kernel>
DnnKernelBase* make() {
  return new (std::nothrow) Kernel();
}

// Compares the operator kind only; the operands are ignored, so shapes and data kinds are not
// judged here.
template <OperatorKind Kind>
bool supports(const DnnOperator& op, const std::vector<DnnRWOperand>&) {
  return GetKernelKind(op) == static_cast<int32_t>(Kind);
}

// Kind and Kernel are separate template arguments and nothing ties them together, so each pairing
// has to be right at the call.
template <OperatorKind Kind, class Kernel>
void add(DnnDevice& device, TensorLayoutKind layout, StorageDataKind dataKind) {
  device.RegisterKernel(MakeKernelKey(static_cast<uint32_t>(Kind), layout, DeviceKind::CPU, dataKind), make<Kernel>,
                        supports<Kind>);
}

}  // namespace

// Kernels without a layout are registered for any data kind, the NCHW and NHWC ones for fp32 only.
// DepthToSpace is registered here for NHWC alone.
void RegisterIndexKernels(DnnDevice& device, TensorLayoutKind layout) {
  constexpr StorageDataKind any = StorageDataKind::Any;
  constexpr StorageDataKind fp32 = StorageDataKind::Fp32;
  switch (layout) {
    case TensorLayoutKind::NoLayout:
      add<OperatorKind::Gather, CpuRefB::KerGather>(device, layout, any);
      add<OperatorKind::ScatterND, CpuRefB::KerScatterND>(device, layout, any);
      add<OperatorKind::ReLayout, CpuRefB::KerReLayout>(device, layout, any);
      add<OperatorKind::Tile, CpuRefB::KerTile>(device, layout, any);
      add<OperatorKind::Expand, CpuRefB::KerExpand>(device, layout, any);
      add<OperatorKind::Permute, CpuRefB::KerPermute>(device, layout, any);
      break;
    case TensorLayoutKind::NCHW:
      add<OperatorKind::ShuffleChannel, CpuRefNCS::KerShuffleCh>(device, layout, fp32);
      add<OperatorKind::Resize2D, CpuRefNCS::KerResize2D<float>>(device, layout, fp32);
      add<OperatorKind::CropAndResize, CpuRefNCS::KerCropAndResize<float>>(device, layout, fp32);
      break;
    case TensorLayoutKind::NHWC:
      add<OperatorKind::ShuffleChannel, CpuRefNSC::KerShuffleCh>(device, layout, fp32);
      add<OperatorKind::DepthToSpace, CpuRefNSC::KerDepthToSpace>(device, layout, fp32);
      add<OperatorKind::Resize2D, CpuRefNSC::KerResize2D<float>>(device, layout, fp32);
      add<OperatorKind::CropAndResize, CpuRefNSC::KerCropAndResize<float>>(device, layout, fp32);
      break;
    // Other layouts register nothing and raise no error.
    default: break;
  }
}

}  // namespace drav::cpu
