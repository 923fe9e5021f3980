/*
 * Chains detection, line sampling and decoding into one read of a PDF417 symbol, each stage
 * handing its matrix to the next. The sampler is kept alive through the decode loop because it
 * supplies the alternative grids. An error at any stage, like a missing intermediate result, ends
 * in an empty Result, so callers learn that the read failed but not why.
 */
#include "barcode/symbologies/pdf417/PDF417Reader.h"

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/DecoderResult.h"
#include "barcode/core/common/DetectorResult.h"
#include "barcode/core/common/ExceptionGuard.h"
#include "barcode/core/common/ResultPointObserver.h"
#include "barcode/symbologies/pdf417/Detector.h"
#include "barcode/symbologies/pdf417/LinesSampler.h"

namespace bcode {
namespace pdf417 {

namespace {

// The lines matrix upside down: line y becomes line height - 1 - y.
Ref<BitMatrix> flippedVertically(const Ref<BitMatrix>& matrix, ErrorHandler& err) {
    const int width = matrix->getWidth();
    const int height = matrix->getHeight();
    Ref<BitMatrix> flipped(new BitMatrix(width, height, err));
    if (err.failed()) {
        return Ref<BitMatrix>();
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (matrix->get(x, y)) {
                flipped->set(x, height - 1 - y);
            }
        }
    }
    return flipped;
}

}  // namespace

Ref<Result> PDF417Reader::decode(Ref<BinaryBitmap> image, ReaderHints hints, TimingList* /*timings*/) {
    if (hints.getScoreValue() > 0) {
        return Ref<Result>();
    }
    // Nothing thrown inside (a failed allocation, a big-integer misuse)
    // leaves the reader: it ends as an empty result like every failure.
    ErrorHandler ignored;
    return catchToHandler(ignored, Ref<Result>(), [&]() { return decodeUnguarded(image, hints); });
}

Ref<Result> PDF417Reader::decodeUnguarded(Ref<BinaryBitmap> image, const ReaderHints& hints) {
    if (!image) {
        return Ref<Result>();
    }
    Detector detector(image);
    Ref<DetectorResult> detectorResult;
    ErrorHandler err = detector.detect(hints, detectorResult);
    if (err.failed() || !detectorResult) {
        return Ref<Result>();
    }

    ArrayRef<Ref<ResultPoint>> points = detectorResult->getPoints();
    // The observer hears of the points before sampling and decoding, so also for symbols that turn
    // out to be unreadable.
    if (hints.getFlags() != 0 && hints.getAttachedObject()) {
        if (auto* observer = dynamic_cast<ResultPointObserver*>(hints.getAttachedObject().get())) {
            for (int i = 0; i < points.size(); ++i) {
                observer->foundPossibleResultPoint(*points[i]);
            }
        }
    }

    Ref<BitMatrix> lines = detectorResult->getBits();
    if (!lines) {
        return Ref<Result>();
    }
    LinesSampler sampler(lines, detectorResult->dimension);
    Ref<BitMatrix> grid;
    err = sampler.sample(grid);
    if (err.failed()) {
        return Ref<Result>();
    }
    // No grid without an error means that too many rows had to be inserted, a hint that the lines
    // may run in the opposite order. Only this case earns the second pass; a sampling error has
    // already returned.
    if (!grid) {
        Ref<BitMatrix> flipped = flippedVertically(lines, err);
        if (err.failed() || !flipped) {
            return Ref<Result>();
        }
        // The same sampler is used again, with its ratio table and dimension; flipping leaves the
        // width unchanged.
        sampler.setLinesMatrix(flipped);
        err = sampler.sample(grid);
        if (err.failed() || !grid) {
            // "LinesSampler Faileds!": stays here with the call.
            return Ref<Result>();
        }
    }

    // Attempt 0 decodes the sampled grid and later attempts the candidates. If the sample inserted
    // a few rows, no candidates exist and the loop ends after the first failed attempt.
    for (int attempt = 0; attempt < MAX_DECODE_ATTEMPTS; ++attempt) {
        ErrorHandler decodeErr;
        Ref<DecoderResult> decoderResult = decoder.decode(grid, decodeErr);
        if (!decodeErr.failed() && decoderResult) {
            Ref<Result> result(
                new Result(decoderResult->getText(), decoderResult->getRawBytes(), points, BarcodeFormat::PDF_417));
            result->charset = decoderResult->getCharset();
            return result;
        }
        // Leaves before a candidate is built that no attempt would decode.
        if (attempt == MAX_DECODE_ATTEMPTS - 1) {
            break;
        }
        ErrorHandler candidateErr;
        // An empty grid means that the candidates have run out; a failed allocation ends the loop
        // just the same.
        grid = sampler.nextCandidate(candidateErr);
        if (candidateErr.failed() || !grid) {
            break;
        }
    }
    return Ref<Result>();
}

}  // namespace pdf417
}  // namespace bcode
