/*
 * Runs the QR search from bitmap to result: decode guards decodeUnguarded, which hands up to two
 * matrices to decodeMatrix, where the detector's candidates are sampled and decoded. Each
 * candidate gets a round at its own dimension and, for the attempts marked on the way, a second
 * round at neighbouring dimensions. The hints, dimension, version bucket and score are members
 * that these steps overwrite, so the getters speak of the latest work and one reader must not
 * serve two calls at once. Calling setDecodeSerial with a new number before a decode keeps the
 * bucket of the round before.
 */
#include "barcode/symbologies/qrcode/QRCodeReader.h"

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/DecoderResult.h"
#include "barcode/core/common/DetectorResult.h"
#include "barcode/core/common/Diagnostics.h"
#include "barcode/core/common/ExceptionGuard.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/symbologies/qrcode/decoder/QRCodeDecoderMetaData.h"
#include "barcode/symbologies/qrcode/detector/Detector.h"

namespace bcode {
namespace qrcode {

namespace {

// A later candidate whose corner is this far from a right angle is skipped.
constexpr float kMinAngleScore = 0.6f;
// A well-shaped triple whose fixed patterns hardly matched was probably
// sampled at the wrong size: it is tried again at neighbouring dimensions.
constexpr float kRetryTripleScore = 0.9f;
constexpr float kRetryPatternScore = 0.1f;
// The 19-module version is easily mistaken for version 1.
constexpr int kVersionZeroDimension = 19;
// Side of the largest symbol (version 40).
constexpr int kLargestDimension = 177;

}  // namespace

// A dimension of -1 means that no candidate has been looked at yet. Both serials start at 0, so
// setDecodeSerial(0) on a new reader shifts nothing.
QRCodeReader::QRCodeReader()
    : dimension(-1),
      lastSerial(0),
      currentSerial(0),
      previousVersionBucket(0),
      versionBucketValue(0),
      candidateModuleSize(0) {}

// The steps are multiples of four because neighbouring versions differ by four modules a side. The
// first entry is the dimension itself, which decodeMatrix has already tried and therefore skips; a
// list of one entry means that there is nothing to retry.
std::vector<int> QRCodeReader::dimensionAlternatives(int d) {
    if (d < 0) {
        return {};
    }
    if (d >= 73 && d <= kLargestDimension) {
        // The estimate strays furthest for the largest symbols, so they keep
        // every retry that names a symbol size at all: 173 and 177 only lose
        // the neighbours beyond the largest side.
        std::vector<int> alternatives;
        // The order is the order of trying, nearest sizes first. 101 gives 101, 105, 97, 93, 109,
        // while 177 gives only 177, 173, 169 because 181 and 185 are dropped.
        for (int candidate : {d, d + 4, d - 4, d - 8, d + 8}) {
            if (candidate <= kLargestDimension) {
                alternatives.push_back(candidate);
            }
        }
        return alternatives;
    }
    // Middle sizes get one step either way: 57 gives 57, 61, 53.
    if (d >= 45 && d <= 69) {
        return {d, d + 4, d - 4};
    }
    if (d == kVersionZeroDimension) {
        return {19, 21};
    }
    return {d};
}

int QRCodeReader::versionBucket(int version) {
    // The cast makes a negative version wrap to a very large number, which falls through all the
    // comparisons into bucket 6.
    const unsigned v = static_cast<unsigned>(version);
    if (v <= 1) return 0;
    if (v <= 6) return 1;
    if (v <= 13) return 2;
    if (v <= 20) return 3;
    if (v <= 27) return 4;
    if (v <= 34) return 5;
    return 6;
}

// Only a changed serial shifts the buckets. With bucket 3 in place, a new serial leaves 3 as the
// previous bucket and 0 as the current one; repeating the same serial must not shift again, or the
// 3 would be lost.
void QRCodeReader::setDecodeSerial(int serial) {
    currentSerial = serial;
    if (serial != lastSerial) {
        lastSerial = serial;
        previousVersionBucket = versionBucketValue;
        versionBucketValue = 0;
    }
}

// Hands out a pointer to the member itself, not a copy: the reader keeps ownership and later
// decodes change what the caller sees. A null argument is accepted and still returns true.
bool QRCodeReader::getScoreInfo(ScoreInfo** info) {
    if (info != nullptr) {
        *info = &scoreInfo;
    }
    return true;
}

// 21 modules give version 1 and bucket 0; 177 give 156 / 4 + 1 = 40 and bucket 6. For 19 the
// division of -2 by 4 truncates to 0, so it counts as version 1. A successful retry changes the
// dimension, so the bucket can differ from the one taken from the candidate.
int QRCodeReader::updateScore() {
    versionBucketValue = versionBucket((dimension - 21) / 4 + 1);
    return versionBucketValue;
}

// Keeps the best failed attempt: a score that is equal or lower leaves the stored score and points
// alone.
void QRCodeReader::recordAttempt(float score, const ArrayRef<Ref<ResultPoint>>& points) {
    if (score > scoreInfo.score) {
        storeScore(score, points);
    }
}

// Stores the full score without comparing, so the points of the decoded symbol replace those of
// any failed attempt.
void QRCodeReader::recordSuccess(const ArrayRef<Ref<ResultPoint>>& points) { storeScore(1.0f, points); }

// Reads the hints and module size from the members, so decodeMatrix has to set both before the
// first attempt is recorded. At most four points are kept, and an empty array clears the old ones.
void QRCodeReader::storeScore(float score, const ArrayRef<Ref<ResultPoint>>& points) {
    scoreInfo.score = score;
    scoreInfo.scoreValue = hints.getScoreValue();
    scoreInfo.moduleSize = candidateModuleSize;
    scoreInfo.points.clear();
    for (int i = 0; i < points.size() && i < 4; ++i) {
        scoreInfo.points.push_back(points[i]);
    }
}

Ref<Result> QRCodeReader::decodeDefault(Ref<BinaryBitmap> image) {
    return decode(image, ReaderHints::DEFAULT_HINT, nullptr);
}

Ref<Result> QRCodeReader::decode(Ref<BinaryBitmap> image, ReaderHints callHints, TimingList* /*timings*/) {
    // Nothing a scan throws (an allocation failure on a huge image) leaves
    // the reader: it ends as an empty result like every other failure.
    ErrorHandler ignored;
    return catchToHandler(ignored, Ref<Result>(), [&]() { return decodeUnguarded(image, callHints); });
}

Ref<Result> QRCodeReader::decodeUnguarded(Ref<BinaryBitmap> image, const ReaderHints& callHints) {
    if (!image) {
        return Ref<Result>();
    }
    ErrorHandler err;
    Ref<BitMatrix> black = image->getBlackMatrix(err);
    if (err.failed() || !black) {
        return Ref<Result>();
    }
    Ref<Result> result = decodeMatrix(image, black, callHints, err);
    if (result) {
        return result;
    }
    // The first pass may have left its last failure in the handler, and the check after the next
    // call would take it for a failed inversion.
    err.reset();
    Ref<BitMatrix> inverted = image->getInvertedMatrix(err);
    if (err.failed() || !inverted) {
        return Ref<Result>();
    }
    return decodeMatrix(image, inverted, callHints, err);
}

Ref<Result> QRCodeReader::decodeMatrix(Ref<BinaryBitmap> image, Ref<BitMatrix> matrix, const ReaderHints& callHints,
                                       ErrorHandler& err) {
    // The copy in the member is what storeScore and the detector call use later, so it is made
    // before anything else.
    hints = callHints;
    if (!matrix) {
        diagnostic("fucing\n");
        return Ref<Result>();
    }

    // The finder search labels connected components of this very matrix, but
    // only in its component pass (AI flag set, not in video mode). The labeller
    // keeps several entries per pixel, so it is prepared only for that pass;
    // otherwise the search never asks it anything.
    Ref<UnicomBlock> block = image ? image->getUnicomBlock() : Ref<UnicomBlock>();
    if (hints.getAiFlag() && !hints.isVideoMode()) {
        // A labeller kept with the image is reused only if it fits this matrix. A new one is
        // handed back to the image, so the inverted pass can find it there.
        if (!block || block->getRows() != matrix->getHeight() || block->getRowLength() != matrix->getWidth()) {
            block = new UnicomBlock(matrix->getHeight(), matrix->getWidth());
            if (image) {
                image->setUnicomBlock(block);
            }
        }
        // Needed in every pass, also for a reused labeller, which would otherwise still describe
        // the matrix of the other polarity.
        block->init();
        block->reset(matrix);
    }

    Ref<Detector> detector(new Detector(matrix, block));
    err.reset();
    detector->detect(hints, err);
    if (err.failed()) {
        err = ReaderErrorHandler("error detect");
        return Ref<Result>();
    }

    const size_t candidateCount = detector->getCandidates().size();
    for (size_t c = 0; c < candidateCount; ++c) {
        const int index = static_cast<int>(c);
        Ref<FinderPatternInfo> triple = detector->getCandidates()[c]->finderPatternInfo;
        // Written before the skip tests, so it also shows the score of a triple that is then
        // passed over.
        scoreInfo.tripleScore = triple->getScore();
        // The first candidate is exempt from the angle test, so at least one is considered however
        // skewed its corner is.
        if (c > 0 && triple->getAngleScore() < kMinAngleScore) {
            continue;
        }
        const int alignmentCount = detector->getAlignmentCandidateCount(index);
        // Also guards the vector below: a negative count cast to size_t would ask for an enormous
        // allocation. A count of zero passes, but both rounds are then empty.
        if (alignmentCount < 0) {
            continue;
        }
        const PatternResult& candidate = *detector->getCandidates()[c];
        dimension = candidate.dimension;
        // The fraction is cut off, so a module size of 3.8 is reported as 3.
        candidateModuleSize = static_cast<int>(candidate.moduleSize);
        versionBucketValue = versionBucket(candidate.versionNumber);

        std::vector<bool> retry(static_cast<size_t>(alignmentCount), false);
        Ref<DecoderResult> decoded;
        ArrayRef<Ref<ResultPoint>> points;

        for (int j = 0; j < alignmentCount && !decoded; ++j) {
            err.reset();
            Ref<DetectorResult> sampled = detector->sampleCandidate(index, j, dimension, err);
            if (err.failed() || !sampled) {
                recordAttempt(decoder.patternScore, ArrayRef<Ref<ResultPoint>>());
            } else {
                points = sampled->getPoints();
                Ref<DecoderResult> attempt = decoder.decode(sampled->getBits(), err);
                if (!err.failed() && attempt) {
                    decoded = attempt;
                    break;
                }
                recordAttempt(decoder.patternScore, points);
            }
            // A triple score of 0.95 with a pattern score of 0.05 earns a retry; with a pattern
            // score of 0.3 the size was probably right and other sizes would only cost time.
            // Dimension 19 is retried after every failure, whatever the scores.
            if ((triple->getScore() > kRetryTripleScore && decoder.patternScore < kRetryPatternScore) ||
                dimension == kVersionZeroDimension) {
                retry[static_cast<size_t>(j)] = true;
            }
        }

        const std::vector<int> alternatives = dimensionAlternatives(dimension);
        for (int j = 0; j < alignmentCount && !decoded; ++j) {
            err.reset();
            if (!retry[static_cast<size_t>(j)]) {
                continue;
            }
            ArrayRef<Ref<ResultPoint>> lastPoints;
            // Starts at 1 because entry 0 is the dimension that the first round has already tried.
            for (size_t a = 1; a < alternatives.size(); ++a) {
                err.reset();
                Ref<DetectorResult> sampled = detector->sampleCandidate(index, j, alternatives[a], err);
                if (!err.failed() && sampled) {
                    lastPoints = sampled->getPoints();
                    Ref<DecoderResult> attempt = decoder.decode(sampled->getBits(), err);
                    if (!err.failed() && attempt) {
                        // Keeps getDimension and updateScore in step with the size that really
                        // decoded.
                        dimension = alternatives[a];
                        decoded = attempt;
                        points = lastPoints;
                        break;
                    }
                }
                recordAttempt(decoder.patternScore, lastPoints);
            }
        }

        if (decoded) {
            // Done before the result and the score take the points, so that both receive whatever
            // the metadata changes in them for a mirrored symbol.
            if (decoded->getMetadataTypeName() == QRCodeDecoderMetaData::TYPE_NAME) {
                if (auto* meta = dynamic_cast<QRCodeDecoderMetaData*>(decoded->getMetadata().get())) {
                    meta->correctMirroredPoints(points);
                }
            }
            Ref<Result> result(new Result(decoded->getText(), decoded->getRawBytes(), points, BarcodeFormat::QR_CODE,
                                          decoded->getCharset(), decoded->getVersionNumber(), decoded->getECLevel(),
                                          decoded->getLastSegmentMode()));
            recordSuccess(points);
            return result;
        }
    }
    return Ref<Result>();
}

}  // namespace qrcode
}  // namespace bcode
