/*
 * Fills a device's kernel table for the CPU: the key of an entry joins an operator kind, a layout,
 * the CPU device kind and a data kind, and the entry holds a factory and a support check. Control
 * runs through nested sets: each layout-family function first calls the fp32 layout-free set,
 * which first calls the any-kind set, and then adds its own layouts. No state is kept here;
 * everything goes into the device passed in. Passing one device to both family functions hands it
 * the layout-free entries twice.
 */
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
#include "nn/framework/cpu/KerArgMaxMin.h"
#include "nn/framework/cpu/KerBinary.h"
#include "nn/framework/cpu/KerCast.h"
#include "nn/framework/cpu/KerDropout.h"
#include "nn/framework/cpu/KerElementWise.h"
#include "nn/framework/cpu/KerFakeQuant.h"
#include "nn/framework/cpu/KerReduce.h"
#include "nn/framework/cpu/KerUnary.h"
#include "nn/framework/cpu/KerWhere.h"
#include "nn/framework/cpu/IndexKernelSet.h"
#include "nn/framework/cpu/KerGroupNorm.h"
#include "nn/framework/cpu/KerInstNorm.h"
#include "nn/framework/cpu/KerLayerNorm.h"
#include "nn/framework/cpu/KerLpNorm.h"
#include "nn/framework/cpu/KerNormalize.h"
#include "nn/framework/cpu/KerSoftmax.h"
#include "nn/framework/cpu/KerRnn.h"
#include "nn/framework/cpu/KerGru.h"
#include "nn/framework/cpu/KerLstm.h"
#include "nn/framework/cpu/KerConstOfShape.h"
#include "nn/framework/cpu/KerRange.h"
#include "nn/framework/cpu/KerReshape.h"
#include "nn/framework/cpu/KerConcat.h"
#include "nn/framework/cpu/KerShape.h"
#include "nn/framework/cpu/KerSlice.h"
#include "nn/framework/cpu/KerConst.h"
#include "nn/framework/cpu/KerCrop.h"
#include "nn/framework/cpu/KerPad.h"
#include "nn/framework/cpu/KerSplit.h"

namespace drav::cpu {

namespace {

// Builds one kernel with the nothrow form of new, so a failed allocation comes back as a null
// pointer and whoever calls the stored factory has to test the result. The pointer is raw and no
// copy is kept, so ownership passes to that caller.
template <class Kernel>
DnnKernelBase* make() {
  return new (std::nothrow) Kernel();
}

// Accepts an operator when its kernel kind equals the one this instance was made for. The operand
// list is ignored, so acceptance says nothing about shapes or operand counts.
template <OperatorKind Kind>
bool supports(const DnnOperator& op, const std::vector<DnnRWOperand>&) {
  return GetKernelKind(op) == static_cast<int32_t>(Kind);
}

// Enters Kernel under one key without constructing it. Kind goes into both the key and the support
// check from a single template argument, so the two cannot disagree. For example Binary with
// KerBinary, NCHW and kFp32 gives the key (Binary, NCHW, CPU, Fp32) with make<KerBinary> and
// supports<Binary>.
template <OperatorKind Kind, class Kernel>
void add(DnnDevice& device, TensorLayoutKind layout, StorageDataKind dataKind) {
  device.RegisterKernel(MakeKernelKey(static_cast<uint32_t>(Kind), layout, DeviceKind::CPU, dataKind), make<Kernel>,
                        supports<Kind>);
}

// Kernels instantiated with float go under this kind; under kAnyKind they would be keyed for data
// that does not match their element type.
constexpr StorageDataKind kFp32 = StorageDataKind::Fp32;
// The classes entered under this kind take no element type argument, so one class has to cope with
// whatever data kind the operands bring.
constexpr StorageDataKind kAnyKind = StorageDataKind::Any;

// The element-wise and reduction kernels of one family's layouts: Binary,
// Unary and Dropout for fp32, FakeQuantize, and ElementWise at rank 4.
template <class ElementWiseKernel>
void addElementKernels(DnnDevice& device, TensorLayoutKind rank3, TensorLayoutKind rank4) {
  // Both layouts get the same four classes, which makes eight entries; the line after the loop
  // adds a ninth.
  for (const TensorLayoutKind layout : {rank3, rank4}) {
    add<OperatorKind::Binary, CpuRefB::KerBinary>(device, layout, kFp32);
    add<OperatorKind::Unary, CpuRefB::KerUnary>(device, layout, kFp32);
    add<OperatorKind::Dropout, CpuRefB::KerDropout<float>>(device, layout, kFp32);
    add<OperatorKind::FakeQuantize, CpuRefB::KerFakeQuant<float>>(device, layout, kFp32);
  }
  // The class comes from the caller because each family has its own element-wise kernel, unlike
  // the shared CpuRefB classes in the loop.
  add<OperatorKind::ElementWise, ElementWiseKernel>(device, rank4, kFp32);
}

// The affine kinds name their axes in the record, so one layout-free class
// serves every layout that keeps the axes where the record says.
void addAffine(DnnDevice& device, TensorLayoutKind layout) {
  // Called for NoLayout and for a family's rank-3 and rank-4 layouts, so a family ends up with
  // nine affine entries.
  add<OperatorKind::BatchNorm, CpuRefB::KerBatchNorm<float>>(device, layout, kFp32);
  add<OperatorKind::Bias, CpuRefB::KerBias<float>>(device, layout, kFp32);
  add<OperatorKind::Scale, CpuRefB::KerScale<float>>(device, layout, kFp32);
}

// Softmax, LayerNorm and LpNorm name their axes in the record: one
// layout-free class each serves every layout it is registered for.
void addAxisNormKernels(DnnDevice& device, TensorLayoutKind layout) {
  // A further layout may be added here only if the operator's recorded axis is moved along with
  // it, since the class finds its axis by that record.
  add<OperatorKind::Softmax, CpuRefB::KerSoftmax<float>>(device, layout, kFp32);
  add<OperatorKind::LayerNorm, CpuRefB::KerLayerNorm<float>>(device, layout, kFp32);
  add<OperatorKind::LpNorm, CpuRefB::KerLpNorm<float>>(device, layout, kFp32);
}

// Concat and Split copy bytes along the stored axis, which the layout move
// of the operator already rewrote: one class serves every layout. Pad's
// pads were moved the same way.
void addMovementKernels(DnnDevice& device, TensorLayoutKind rank3, TensorLayoutKind rank4) {
  for (const TensorLayoutKind layout : {rank3, rank4}) {
    add<OperatorKind::Concat, CpuRefB::KerConcat>(device, layout, kFp32);
    add<OperatorKind::Split, CpuRefB::KerSplit>(device, layout, kFp32);
  }
  // Concat at rank4 now sits under two keys, fp32 from the loop and Any from here, both with the
  // same class. Pad gets just the Any key and Split just the fp32 ones.
  add<OperatorKind::Concat, CpuRefB::KerConcat>(device, rank4, kAnyKind);
  add<OperatorKind::Pad, CpuRefB::KerPad>(device, rank4, kAnyKind);
}

}  // namespace

// Maps an operator to the number its support check compares. Built-in kinds pass through
// unchanged. A Custom operator yields its own type id shifted by the base, so with a base of 256
// an id of 3 gives 259, which keeps non-negative custom ids apart from built-in kinds that lie
// below the base.
int32_t GetKernelKind(const DnnOperator& op) {
  // The custom parameters are read only once the kind says Custom; for another kind they carry no
  // type id.
  if (op.kind == static_cast<int32_t>(OperatorKind::Custom)) {
    return op.params.custom.customOpTypeID + CustomKernelKindBase;
  }
  return op.kind;
}

// The base of the nested sets: an entry added here reaches a device of either family. Apart from
// the index kernels, which are entered by a function of their own, the entries are all keyed
// NoLayout and Any.
void RegisterLayoutFreeKernels(DnnDevice& device) {
  add<OperatorKind::ArgMaxMin, CpuRefB::KerArgMaxMin>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::Binary, CpuRefB::KerBinary>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::Cast, CpuRefB::KerCast>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::Reduce, CpuRefB::KerReduce>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::Unary, CpuRefB::KerUnary>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::Where, CpuRefB::KerWhere>(device, TensorLayoutKind::NoLayout, kAnyKind);
  // Takes only the device and a layout; the family functions call it again for NCHW or NHWC.
  RegisterIndexKernels(device, TensorLayoutKind::NoLayout);
  add<OperatorKind::Reshape, CpuRefB::KerReshape>(device, TensorLayoutKind::NoLayout, kAnyKind);
  // Flatten, Squeeze and Unsqueeze need entries beside Reshape because a support check matches a
  // single kind: the Reshape entry would turn a Flatten operator down.
  add<OperatorKind::Flatten, CpuRefB::KerFlatten>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::Squeeze, CpuRefB::KerSqueeze>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::Unsqueeze, CpuRefB::KerUnsqueeze>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::Shape, CpuRefB::KerShape>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::ConstOfShape, CpuRefB::KerConstOfShape>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::Range, CpuRefB::KerRange>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::Slice, CpuRefB::KerSlice>(device, TensorLayoutKind::NoLayout, kAnyKind);
  // Concat, Split, Crop and Pad are entered here for operators without a layout. The family
  // functions enter them again for their own layouts, with these same classes except for Crop.
  add<OperatorKind::Concat, CpuRefB::KerConcat>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::Const, CpuRefB::KerConst>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::Split, CpuRefB::KerSplit>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::Crop, CpuRefB::KerCrop>(device, TensorLayoutKind::NoLayout, kAnyKind);
  add<OperatorKind::Pad, CpuRefB::KerPad>(device, TensorLayoutKind::NoLayout, kAnyKind);
}

// Adds fp32 kernels on top of the any-kind set, so one call gives a device both. Binary and Unary
// are not repeated for fp32, since the first call has already entered them under Any.
void RegisterLayoutFreeFloatKernels(DnnDevice& device) {
  RegisterLayoutFreeKernels(device);
  add<OperatorKind::Activation, CpuRefB::KerActivation<float>>(device, TensorLayoutKind::NoLayout, kFp32);
  // FullyConnected and MatMul, like the three recurrent kinds below, get no entry of their own
  // from the family functions and rely on these.
  add<OperatorKind::FullyConnected, CpuRefB::KerFullCon<float>>(device, TensorLayoutKind::NoLayout, kFp32);
  add<OperatorKind::MatMul, CpuRefB::KerMatMul<float>>(device, TensorLayoutKind::NoLayout, kFp32);
  addAffine(device, TensorLayoutKind::NoLayout);
  add<OperatorKind::Dropout, CpuRefB::KerDropout<float>>(device, TensorLayoutKind::NoLayout, kFp32);
  add<OperatorKind::ElementWise, CpuRefB::KerElementWise<float>>(device, TensorLayoutKind::NoLayout, kFp32);
  add<OperatorKind::FakeQuantize, CpuRefB::KerFakeQuant<float>>(device, TensorLayoutKind::NoLayout, kFp32);
  addAxisNormKernels(device, TensorLayoutKind::NoLayout);
  add<OperatorKind::Rnn, CpuRefB::KerRnn<float>>(device, TensorLayoutKind::NoLayout, kFp32);
  add<OperatorKind::Gru, CpuRefB::KerGru<float>>(device, TensorLayoutKind::NoLayout, kFp32);
  add<OperatorKind::Lstm, CpuRefB::KerLstm<float>>(device, TensorLayoutKind::NoLayout, kFp32);
}

// Registers the family with channels ahead of the spatial axes. The CpuRefNCS classes depend on
// that axis order, while the CpuRefB ones are shared with the other family. RegisterNSCKernels
// lists the same kinds in the same order, so a kind added to one alone would be missing from
// devices of the other.
void RegisterNCSKernels(DnnDevice& device) {
  RegisterLayoutFreeFloatKernels(device);
  add<OperatorKind::Activation, CpuRefNCS::KerActivation<float>>(device, TensorLayoutKind::NCW, kFp32);
  add<OperatorKind::Conv1D, CpuRefNCS::KerConv1D<float>>(device, TensorLayoutKind::NCW, kFp32);
  add<OperatorKind::Activation, CpuRefNCS::KerActivation<float>>(device, TensorLayoutKind::NCHW, kFp32);
  add<OperatorKind::Conv2D, CpuRefNCS::KerConv2D<float>>(device, TensorLayoutKind::NCHW, kFp32);
  add<OperatorKind::Conv2DTranspose, CpuRefNCS::KerConv2DTrans<float>>(device, TensorLayoutKind::NCHW, kFp32);
  // The one rank-5 entry: NCDHW gets no activation, affine, pooling or normalization kernel here.
  add<OperatorKind::Conv3D, CpuRefNCS::KerConv3D<float>>(device, TensorLayoutKind::NCDHW, kFp32);
  addAffine(device, TensorLayoutKind::NCW);
  addAffine(device, TensorLayoutKind::NCHW);
  // Global pooling is entered at rank 4 alone, as are GroupNorm, InstanceNorm and Normalize below.
  add<OperatorKind::GlobalPooling, CpuRefNCS::KerGlobalPooling<float>>(device, TensorLayoutKind::NCHW, kFp32);
  add<OperatorKind::Pooling1D, CpuRefNCS::KerPooling1D<float>>(device, TensorLayoutKind::NCW, kFp32);
  add<OperatorKind::Pooling2D, CpuRefNCS::KerPooling2D<float>>(device, TensorLayoutKind::NCHW, kFp32);
  // Rank 3 has to come first: with the two swapped, the element-wise kernel would be entered for
  // NCW instead of NCHW.
  addElementKernels<CpuRefNCS::KerElementWise<float>>(device, TensorLayoutKind::NCW, TensorLayoutKind::NCHW);
  RegisterIndexKernels(device, TensorLayoutKind::NCHW);
  addAxisNormKernels(device, TensorLayoutKind::NCW);
  addAxisNormKernels(device, TensorLayoutKind::NCHW);
  add<OperatorKind::GroupNorm, CpuRefNCS::KerGroupNorm<float>>(device, TensorLayoutKind::NCHW, kFp32);
  add<OperatorKind::InstanceNorm, CpuRefNCS::KerInstNorm<float>>(device, TensorLayoutKind::NCHW, kFp32);
  add<OperatorKind::Normalize, CpuRefNCS::KerNormalize<float>>(device, TensorLayoutKind::NCHW, kFp32);
  addMovementKernels(device, TensorLayoutKind::NCW, TensorLayoutKind::NCHW);
  // This Crop is the family's own class and fp32 only, whereas the NoLayout entry is CpuRefB's for
  // any data kind.
  add<OperatorKind::Crop, CpuRefNCS::KerCrop>(device, TensorLayoutKind::NCHW, kFp32);
}

// The counterpart with channels after the spatial axes: NWC, NHWC and NDHWC take the places of
// NCW, NCHW and NCDHW, and CpuRefNSC classes those of CpuRefNCS.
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
  addElementKernels<CpuRefNSC::KerElementWise<float>>(device, TensorLayoutKind::NWC, TensorLayoutKind::NHWC);
  RegisterIndexKernels(device, TensorLayoutKind::NHWC);
  addAxisNormKernels(device, TensorLayoutKind::NWC);
  addAxisNormKernels(device, TensorLayoutKind::NHWC);
  add<OperatorKind::GroupNorm, CpuRefNSC::KerGroupNorm<float>>(device, TensorLayoutKind::NHWC, kFp32);
  add<OperatorKind::InstanceNorm, CpuRefNSC::KerInstNorm<float>>(device, TensorLayoutKind::NHWC, kFp32);
  add<OperatorKind::Normalize, CpuRefNSC::KerNormalize<float>>(device, TensorLayoutKind::NHWC, kFp32);
  // Rank order matters here too, because the Any entries for Concat and Pad go to the second
  // layout.
  addMovementKernels(device, TensorLayoutKind::NWC, TensorLayoutKind::NHWC);
  add<OperatorKind::Crop, CpuRefNSC::KerCrop>(device, TensorLayoutKind::NHWC, kFp32);
}

}  // namespace drav::cpu
