// The Data Matrix member of the reader family: detector, then decoder, over
// the black matrix of the bitmap. A failed attempt is just an empty result.
#pragma once

#include <string>

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/Reader.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/Result.h"
#include "barcode/symbologies/datamatrix/decoder/Decoder.h"

namespace bcode {
namespace datamatrix {

class DataMatrixReader : public Reader {
public:
    DataMatrixReader() = default;

    // The hints and the timing list are not consulted. The result carries
    // the text, the corrected data codewords as raw bytes, and the points
    // topLeft, bottomLeft, topRight, bottomRight.
    Ref<Result> decode(Ref<BinaryBitmap> image, ReaderHints hints, TimingList* timings) override;
    std::string name() const override { return "datamatrix"; }

private:
    Ref<Result> decodeUnguarded(Ref<BinaryBitmap> image);

    Decoder decoder;
};

}  // namespace datamatrix
}  // namespace bcode
