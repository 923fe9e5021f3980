#include "barcode/symbologies/datamatrix/DataMatrixReader.h"

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/DecoderResult.h"
#include "barcode/core/common/DetectorResult.h"
#include "barcode/core/common/ExceptionGuard.h"
#include "barcode/symbologies/datamatrix/detector/Detector.h"

namespace bcode {
namespace datamatrix {

Ref<Result> DataMatrixReader::decode(Ref<BinaryBitmap> image, ReaderHints /*hints*/, TimingList* /*timings*/) {
    // Nothing thrown inside (the codeword count check, a failed allocation)
    // leaves the reader: it ends as an empty result like every other failure.
    ErrorHandler ignored;
    return catchToHandler(ignored, Ref<Result>(), [&]() { return decodeUnguarded(image); });
}

Ref<Result> DataMatrixReader::decodeUnguarded(Ref<BinaryBitmap> image) {
    if (!image) {
        return Ref<Result>();
    }
    ErrorHandler err;
    Ref<BitMatrix> matrix = image->getBlackMatrix(err);
    if (err.failed() || !matrix) {
        return Ref<Result>();
    }
    Detector detector(matrix);
    Ref<DetectorResult> detectorResult = detector.detect(err);
    if (err.failed() || !detectorResult) {
        return Ref<Result>();
    }
    ArrayRef<Ref<ResultPoint>> points = detectorResult->getPoints();
    Ref<DecoderResult> decoderResult = decoder.decode(detectorResult->getBits(), err);
    if (err.failed() || !decoderResult) {
        return Ref<Result>();
    }
    return Ref<Result>(new Result(decoderResult->getText(), decoderResult->getRawBytes(), points,
                                  BarcodeFormat::DATA_MATRIX));
}

}  // namespace datamatrix
}  // namespace bcode
