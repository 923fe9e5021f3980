// Stand-in operators for compiling and running models before the real
// operator library exists: custom operator types with float32 CPU kernels
// under every layout kind, and a Const double for layout fallbacks.
// Their bytes and numpy references are in drav_kit.py beside the model writer.
//
//   7001 TestAffine     own bytes f32 a, f32 b; y = a * x + b (two roundings)
//   7002 TestAdd        y = x0 + x1, equal shapes
//   7003 TestMulWeight  y = x * its fp32 or fp16 weight (same element count,
//                       flat order); the weight's data is released after Compile
//   7004 TestAlias      y = x in the input's memory; copies only when the
//                       two storages differ
//   7005 TestDoubleRows y = x stacked twice along dim 0
//   7006 TestDiv        own bytes f32 d; y = x / d
//   7007 TestFailOnNaN  y = x; Execute fails with "NaN in input"
//   7008 TestNoKernel   registered, no kernel
#pragma once

#include <cstdint>

#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav::testing {

enum class KitType : int32_t {
  TestAffine = 7001,
  TestAdd = 7002,
  TestMulWeight = 7003,
  TestAlias = 7004,
  TestDoubleRows = 7005,
  TestDiv = 7006,
  TestFailOnNaN = 7007,
  TestNoKernel = 7008,
};

// The custom operator types into the process registry and their kernels
// (every type but TestNoKernel) into `device`: key type id + 256, every
// layout kind, the CPU, data kind 0, a support check that accepts. The
// kernels' Compile refuses operators of a data kind other than fp32.
void RegisterTestOperatorKit(DnnDevice& device);
// Removes the kit's kernels from `device`.
void UnregisterTestOperatorKit(DnnDevice& device);

// The Const double: its definition (output kind the weight's, or the
// record's dstDataKind; output shape the weight's; any layout) and a kernel
// copying its weight, registered for `layout` alone (CPU, data kind 0).
void RegisterConstDouble(DnnDevice& device, TensorLayoutKind layout);
// Takes the kernel out of `device` and puts the built-in definitions back.
void UnregisterConstDouble(DnnDevice& device, TensorLayoutKind layout);

}  // namespace drav::testing
