#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/symbologies/vqcode/Version.h"

namespace bcode {
namespace vqcode {

constexpr int kDataMaskCount = 32;

// Whether mask t flips module (sector, ring). t outside 0 .. 31 flips nothing.
bool dataMaskBit(int t, int sector, int ring);

// Walks the data modules of a version in reading order (sector 0 to 71, ring
// 0 to 15 where the sector's mask has the ring's bit) and writes each bit of
// dataBits XOR the mask into out, position by position. Both arrays hold the
// version's bit count.
void unmaskDataBits(ArrayRef<int> dataBits, int maskNumber, ArrayRef<int> out, const Version::SectorMasks& masks);

}  // namespace vqcode
}  // namespace bcode
