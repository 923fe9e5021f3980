// Whether a one-dimensional read came from a row of a two-dimensional symbol.
#pragma once

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/Result.h"

namespace bcode {

// True when the row of the 1D result crosses a PDF417 start or stop pattern,
// or the PDF417 detector finds a symbol in the image whose codeword area
// holds the middle of the 1D result's points. The rows of a PDF417
// symbol are bar-and-space patterns several pixels tall, so a row of one can
// pass a 1D check digit on two scan lines and look confirmed.
bool oneDReadInsidePdf417(Ref<BinaryBitmap> image, const ReaderHints& hints, Ref<Result> oneD);

}  // namespace bcode
