// The PDF417 member of the reader family: detector, lines sampler (with one
// retry on the vertically flipped lines matrix) and decoder, retried on up
// to 99 alternative grids the sampler proposes. Every failure ends as an
// empty result.
#pragma once

#include <string>

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/Reader.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/Result.h"
#include "barcode/symbologies/pdf417/Decoder.h"

namespace bcode {
namespace pdf417 {

class PDF417Reader : public Reader {
public:
    static constexpr int MAX_DECODE_ATTEMPTS = 100;

    PDF417Reader() = default;

    // A positive score value in the hints gives the empty result before any
    // work. The timing list is not touched. The result carries the text and
    // the detector's points (codeword area: left bottom, left top, right
    // top, right bottom) with format PDF_417.
    Ref<Result> decode(Ref<BinaryBitmap> image, ReaderHints hints, TimingList* timings) override;
    std::string name() const override { return "pdf417"; }

private:
    Ref<Result> decodeUnguarded(Ref<BinaryBitmap> image, const ReaderHints& hints);

    decoder::Decoder decoder;
};

}  // namespace pdf417
}  // namespace bcode
