// The own round 2D code's member of the reader family: runs its detector and
// decoder over one bitmap, reports the first symbol that decodes, and
// appends one timing record per call to the caller's list.
#pragma once

#include <string>

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/Reader.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/Result.h"

namespace bcode {
namespace vqcode {

class VQCodeReader : public Reader {
public:
    Ref<Result> decode(Ref<BinaryBitmap> image, ReaderHints hints, TimingList* timings) override;
    Ref<Result> decodeDefault(Ref<BinaryBitmap> image) override;
    std::string name() const override { return "vqcode"; }
};

}  // namespace vqcode
}  // namespace bcode
