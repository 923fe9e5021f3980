#include "barcode/symbologies/vqcode/VQCodeReader.h"

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ByteMatrix.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/ExceptionGuard.h"
#include "barcode/core/common/LuminanceSource.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/symbologies/vqcode/ScanStopwatch.h"
#include "barcode/symbologies/vqcode/Decoder.h"
#include "barcode/symbologies/vqcode/Detector.h"

namespace bcode {
namespace vqcode {

namespace {

// The stages of one call, each timed from its first start to its first stop.
struct StageClocks {
    ScanStopwatch total;
    ScanStopwatch detection;
    ScanStopwatch decoding;
};

}  // namespace

Ref<Result> VQCodeReader::decodeDefault(Ref<BinaryBitmap> image) {
    return decode(image, ReaderHints::DEFAULT_HINT, nullptr);
}

Ref<Result> VQCodeReader::decode(Ref<BinaryBitmap> image, ReaderHints hints, TimingList* timings) {
    StageClocks clocks;
    clocks.total.Clear();
    clocks.detection.Clear();
    clocks.decoding.Clear();
    clocks.total.Start();

    if (!image) {
        return Ref<Result>();
    }
    ErrorHandler err;
    Ref<BitMatrix> matrix = image->getBlackMatrix(err);
    if (err.failed() || !matrix) {
        return Ref<Result>();
    }

    // Nothing the search throws (an allocation failure on a huge image)
    // leaves the reader: it ends as an empty result, still timed.
    Ref<Result> result = catchToHandler(err, Ref<Result>(), [&]() -> Ref<Result> {
        // The engine attaches a labelling to every bitmap it hands over; the
        // search relies on it, so a bitmap without one holds nothing to read.
        Ref<UnicomBlock> block = image->getUnicomBlock();
        if (!block) {
            return Ref<Result>();
        }
        block->init();
        block->reset(matrix);

        Ref<Detector> detector(new Detector(&hints, matrix, block));
        Ref<LuminanceSource> source = image->getLuminanceSource();
        if (source) {
            detector->setGreyImage(source->getByteMatrix());
        }
        clocks.detection.Start();
        detector->findPatternResults();
        clocks.detection.Stop();

        const int candidates = static_cast<int>(detector->getPatternResults().size());
        for (int c = 0; c < candidates; ++c) {
            const int variants = detector->getAlignmentCount(c);
            for (int v = 0; v < variants; ++v) {
                Ref<DetectorResult> sampled = detector->detect(c, v);
                if (!sampled) {
                    continue;
                }
                clocks.decoding.Start();
                Decoder decoder(&hints);
                Ref<DecoderResult> decoded = decoder.decode(sampled);
                clocks.decoding.Stop();
                if (decoded) {
                    Ref<Result> found(new Result(decoded->getText(), decoded->getRawBytes(), sampled->getPoints(),
                                                 BarcodeFormat::VQ_CODE, decoded->getCharset(),
                                                 decoded->getVersionNumber(), decoded->getECLevel(),
                                                 decoded->getLastSegmentMode()));
                    return found;
                }
            }
        }
        return Ref<Result>();
    });

    clocks.total.Stop();
    clocks.detection.Stop();
    clocks.decoding.Stop();
    if (timings != nullptr) {
        TimingRecord record;
        record.tag = hints.getTag();
        record.totalTicks = clocks.total.Elapsed();
        record.detectTicks = clocks.detection.Elapsed();
        record.decodeTicks = clocks.decoding.Elapsed();
        timings->push_back(record);
    }
    return result;
}

}  // namespace vqcode
}  // namespace bcode
