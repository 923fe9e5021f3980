#include "nn/framework/cpu/KernelRegistry.h"

#include <new>

#include "nn/framework/cpu/KerActivation.h"
#include "nn/framework/cpu/KerBatchNorm.h"
#include "nn/framework/cpu/KerBias.h"
#include "nn/framework/cpu/KerConvolution.h"
#include "nn/framework/cpu/KerFullCon.h"
#include "nn/framework/cpu/KerGlobalPooling.h"
#include "nn/framework/cpu/KerMatMul.h"
#include "nn/framework/cpu/KerPooling.h"
#include "nn/framework/cpu/KerScale.h"

namespace drav::cpu {

namespace {

template <class Kernel>
DnnKernelBase* make() {
  return new (std::nothrow) Kernel();
}

template <OperatorKind Kind>
bool supports(const DnnOperator& op, const std::vector<DnnRWOperand>&) {
  return GetKernelKind(op) == static_cast<int32_t>(Kind);
}

template <OperatorKind Kind, class Kernel>
void add(DnnDevice& device, TensorLayoutKind layout, StorageDataKind dataKind) {
  device.RegisterKernel(MakeKernelKey(static_cast<uint32_t>(Kind), layout, DeviceKind::CPU, dataKind), make<Kernel>,
                        supports<Kind>);
}

constexpr StorageDataKind kFp32 = StorageDataKind::Fp32;

// The affine kinds name their axes in the record, so one layout-free class
// serves every layout that keeps the axes where the record says.
void addAffine(DnnDevice& device, TensorLayoutKind layout) {
  add<OperatorKind::BatchNorm, CpuRefB::KerBatchNorm<float>>(device, layout, kFp32);
  add<OperatorKind::Bias, CpuRefB::KerBias<float>>(device, layout, kFp32);
  add<OperatorKind::Scale, CpuRefB::KerScale<float>>(device, layout, kFp32);
}

}  // namespace

int32_t GetKernelKind(const DnnOperator& op) {
  if (op.kind == static_cast<int32_t>(OperatorKind::Custom)) {
    return op.params.custom.customOpTypeID + CustomKernelKindBase;
  }
  return op.kind;
}

void RegisterLayoutFreeKernels(DnnDevice&) {}

void RegisterLayoutFreeFloatKernels(DnnDevice& device) {
  RegisterLayoutFreeKernels(device);
  add<OperatorKind::Activation, CpuRefB::KerActivation<float>>(device, TensorLayoutKind::NoLayout, kFp32);
  add<OperatorKind::FullyConnected, CpuRefB::KerFullCon<float>>(device, TensorLayoutKind::NoLayout, kFp32);
  add<OperatorKind::MatMul, CpuRefB::KerMatMul<float>>(device, TensorLayoutKind::NoLayout, kFp32);
  addAffine(device, TensorLayoutKind::NoLayout);
}

void RegisterNCSKernels(DnnDevice& device) {
  RegisterLayoutFreeFloatKernels(device);
  add<OperatorKind::Activation, CpuRefNCS::KerActivation<float>>(device, TensorLayoutKind::NCW, kFp32);
  add<OperatorKind::Conv1D, CpuRefNCS::KerConv1D<float>>(device, TensorLayoutKind::NCW, kFp32);
  add<OperatorKind::Activation, CpuRefNCS::KerActivation<float>>(device, TensorLayoutKind::NCHW, kFp32);
  add<OperatorKind::Conv2D, CpuRefNCS::KerConv2D<float>>(device, TensorLayoutKind::NCHW, kFp32);
  add<OperatorKind::Conv2DTranspose, CpuRefNCS::KerConv2DTrans<float>>(device, TensorLayoutKind::NCHW, kFp32);
  add<OperatorKind::Conv3D, CpuRefNCS::KerConv3D<float>>(device, TensorLayoutKind::NCDHW, kFp32);
  addAffine(device, TensorLayoutKind::NCW);
  addAffine(device, TensorLayoutKind::NCHW);
  add<OperatorKind::GlobalPooling, CpuRefNCS::KerGlobalPooling<float>>(device, TensorLayoutKind::NCHW, kFp32);
  add<OperatorKind::Pooling1D, CpuRefNCS::KerPooling1D<float>>(device, TensorLayoutKind::NCW, kFp32);
  add<OperatorKind::Pooling2D, CpuRefNCS::KerPooling2D<float>>(device, TensorLayoutKind::NCHW, kFp32);
}

void RegisterNSCKernels(DnnDevice& device) {
  RegisterLayoutFreeFloatKernels(device);
  add<OperatorKind::Activation, CpuRefNSC::KerActivation<float>>(device, TensorLayoutKind::NWC, kFp32);
  add<OperatorKind::Conv1D, CpuRefNSC::KerConv1D<float>>(device, TensorLayoutKind::NWC, kFp32);
  add<OperatorKind::Activation, CpuRefNSC::KerActivation<float>>(device, TensorLayoutKind::NHWC, kFp32);
  add<OperatorKind::Conv2D, CpuRefNSC::KerConv2D<float>>(device, TensorLayoutKind::NHWC, kFp32);
  add<OperatorKind::Conv2DTranspose, CpuRefNSC::KerConv2DTrans<float>>(device, TensorLayoutKind::NHWC, kFp32);
  add<OperatorKind::Conv3D, CpuRefNSC::KerConv3D<float>>(device, TensorLayoutKind::NDHWC, kFp32);
  addAffine(device, TensorLayoutKind::NWC);
  addAffine(device, TensorLayoutKind::NHWC);
  add<OperatorKind::GlobalPooling, CpuRefNSC::KerGlobalPooling<float>>(device, TensorLayoutKind::NHWC, kFp32);
  add<OperatorKind::Pooling1D, CpuRefNSC::KerPooling1D<float>>(device, TensorLayoutKind::NWC, kFp32);
  add<OperatorKind::Pooling2D, CpuRefNSC::KerPooling2D<float>>(device, TensorLayoutKind::NHWC, kFp32);
}

}  // namespace drav::cpu
