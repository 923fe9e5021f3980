/*
 * Checks filter windows, zeroes fresh parameter unions and finds the fused activation inside a
 * record. The 1-D, 2-D and 3-D windows share one checker that takes their axes as an array.
 * FusedActivationOf maps a kind to its union member, so the caller must pass the kind the record
 * was filled for.
 */
#include "nn/framework/runtime/OperatorParams.h"

#include <cstring>
#include <type_traits>

#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/ModelLimits.h"

namespace drav {

// The constructor's memset and plain copies of the union rely on this; a member with a copy
// constructor of its own would break them.
static_assert(std::is_trivially_copyable_v<DnnOperatorParams>, "records are plain values");

namespace {

// Each property is checked over all axes before the next one, so a window with a negative padding
// on the first axis and kernel size 0 on the second reports the kernel size.
bool checkFilterAxes(const Filter1DParams* axes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (axes[i].kernelSize < 1) {
      DRAV_LOG(Error) << "Illegal parameter: Kernel size should >= 1";
      return false;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    if (axes[i].paddingBefore < 0 || axes[i].paddingAfter < 0) {
      DRAV_LOG(Error) << "Illegal parameter: Padding should >= 0";
      return false;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    if (axes[i].stride < 1) {
      DRAV_LOG(Error) << "Illegal parameter: Stride should >= 1";
      return false;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    if (axes[i].dilation < 1) {
      DRAV_LOG(Error) << "Illegal parameter: Dilation should >= 1";
      return false;
    }
  }
  // Past the bound, padded and output sizes leave 32 bits or ask for
  // gigabytes of padding around a tiny input.
  for (int32_t i = 0; i < count; ++i) {
    const Filter1DParams& a = axes[i];
    const struct {
      const char* name;
      int64_t value;
    } sizes[] = {
        {"Kernel size", a.kernelSize},     {"Padding before", a.paddingBefore},
        {"Padding after", a.paddingAfter}, {"Stride", a.stride},
        {"Dilation", a.dilation},          {"Dilated kernel extent", int64_t{a.dilation} * (a.kernelSize - 1) + 1}};
    // The extent is the span a dilated kernel covers: kernel 3 with dilation 2 gives 2 * (3 - 1) +
    // 1 = 5. The product is taken in 64 bits because two large 32-bit values would overflow, and
    // kernelSize is at least 1 by now.
    for (const auto& size : sizes) {
      if (size.value > limits::kMaxFilterGeometry) {
        DRAV_LOG(Error) << "Illegal parameter: " << size.name << " " << size.value
                        << " should <= " << limits::kMaxFilterGeometry;
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Clears the full union, not one member, so whichever record is read first starts from zeros.
DnnOperatorParams::DnnOperatorParams() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

bool Filter1DParams::IsValid(const Filter1DParams& filter) { return checkFilterAxes(&filter, 1); }

bool Filter2DParams::IsValid(const Filter2DParams& filter) { return checkFilterAxes(filter.axes, 2); }

bool Filter3DParams::IsValid(const Filter3DParams& filter) { return checkFilterAxes(filter.axes, 3); }

const ActivationParams* FusedActivationOf(int32_t kind, const DnnOperatorParams& params) {
  switch (static_cast<OperatorKind>(kind)) {
    case OperatorKind::Conv1D:
    case OperatorKind::Conv1DTranspose: return &params.conv1D.fusedActivationParams;
    case OperatorKind::Conv2D:
    case OperatorKind::Conv2DTranspose: return &params.conv2D.fusedActivationParams;
    case OperatorKind::Conv3D:
    case OperatorKind::Conv3DTranspose: return &params.conv3D.fusedActivationParams;
    case OperatorKind::Crop: return &params.crop.fusedActivationParams;
    case OperatorKind::ElementWise: return &params.elementWise.fusedActivationParams;
    case OperatorKind::FullyConnected: return &params.fullyConnected.fusedActivationParams;
    case OperatorKind::GlobalPooling: return &params.globalPooling.fusedActivationParams;
    case OperatorKind::MatMul: return &params.matMul.fusedActivationParams;
    case OperatorKind::Pooling1D: return &params.pooling1D.fusedActivationParams;
    case OperatorKind::Pooling2D: return &params.pooling2D.fusedActivationParams;
    case OperatorKind::Pooling3D: return &params.pooling3D.fusedActivationParams;
    default: return nullptr;
  }
}

ActivationParams* FusedActivationOf(int32_t kind, DnnOperatorParams& params) {
  // Casting const away is allowed here because the caller's params is not const.
  return const_cast<ActivationParams*>(FusedActivationOf(kind, static_cast<const DnnOperatorParams&>(params)));
}

}  // namespace drav
