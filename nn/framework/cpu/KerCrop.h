// The Crop kernels: a layout-free one that crops from an axis on with
// per-axis offsets, and the channels-first and channels-last ones that crop
// only the spatial axes of the stored layout. Input 1 only gave the output
// its shape; the kernels never read it.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

enum class CropMode { Axis, ChannelsFirst, ChannelsLast };

// `out` cut from `in` from axis `axis` on: offsets count 0 (all 0), 1 (one
// for every axis from `axis` on) or rank - axis. Element sizes 1, 2 and 4.
// False, with nothing written, for tensors that do not fit each other or a
// window that leaves the input.
bool CropByAxis(CpuBufferTensor& out, const CpuBufferTensor& in, int32_t axis, const DimArray& offsets);
// The spatial crop of a rank 3, 4 or 5 tensor stored channels first (N, C,
// spatial...) or last (N, spatial..., C): offsets count 0, 1 or the
// spatial count (depth, height, width order).
bool CropSpatial(CpuBufferTensor& out, const CpuBufferTensor& in, const DimArray& offsets, bool channelsLast);

template <CropMode Mode>
class KerCropT : public DnnKernelBase {
 public:
  // The layout-free kernel refuses a spatial crop, the layout ones an axis
  // crop.
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;
};

extern template class KerCropT<CropMode::Axis>;
extern template class KerCropT<CropMode::ChannelsFirst>;
extern template class KerCropT<CropMode::ChannelsLast>;

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerCrop = cpu::KerCropT<cpu::CropMode::Axis>;
}
namespace drav::CpuRefNCS {
using KerCrop = cpu::KerCropT<cpu::CropMode::ChannelsFirst>;
}
namespace drav::CpuRefNSC {
using KerCrop = cpu::KerCropT<cpu::CropMode::ChannelsLast>;
}
