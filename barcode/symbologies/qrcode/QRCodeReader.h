// Turns one bitmap into at most one QR Code result: the detector runs once per
// image polarity, and every candidate symbol is sampled with each of its
// fourth-point candidates and decoded until one succeeds.
#pragma once

#include <string>
#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Reader.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/Result.h"
#include "barcode/core/common/ResultPoint.h"
#include "barcode/symbologies/qrcode/decoder/Decoder.h"

namespace bcode {
namespace qrcode {

class QRCodeReader : public Reader {
public:
    QRCodeReader();

    // The black matrix first, the inverted matrix second; failure is an
    // empty result. The timing list is not used.
    Ref<Result> decode(Ref<BinaryBitmap> image, ReaderHints hints, TimingList* timings) override;
    Ref<Result> decodeDefault(Ref<BinaryBitmap> image) override;
    std::string name() const override { return "qrcode"; }
    int getDecodeSerial() const override { return currentSerial; }
    void setDecodeSerial(int serial) override;
    float getScore() const override { return scoreInfo.score; }
    bool getScoreInfo(ScoreInfo** info) override;
    // Stores and returns the bucket of the version of the current dimension.
    virtual int updateScore();
    virtual bool hasScore() const { return scoreInfo.score > 0.0f; }

    // One pass over one black-and-white matrix.
    Ref<Result> decodeMatrix(Ref<BinaryBitmap> image, Ref<BitMatrix> matrix, const ReaderHints& hints,
                             ErrorHandler& err);

    // Dimensions tried for a candidate of dimension d, d itself first.
    static std::vector<int> dimensionAlternatives(int d);
    // 0 for versions 0 and 1, then one bucket per seven versions; a negative
    // version counts as a huge one.
    static int versionBucket(int version);

    int getDimension() const { return dimension; }
    int getVersionBucket() const { return versionBucketValue; }
    int getPreviousVersionBucket() const { return previousVersionBucket; }

private:
    void recordAttempt(float score, const ArrayRef<Ref<ResultPoint>>& points);
    void recordSuccess(const ArrayRef<Ref<ResultPoint>>& points);
    void storeScore(float score, const ArrayRef<Ref<ResultPoint>>& points);
    Ref<Result> decodeUnguarded(Ref<BinaryBitmap> image, const ReaderHints& hints);

    Decoder decoder;
    int dimension;
    ReaderHints hints;
    ScoreInfo scoreInfo;
    int lastSerial;
    int currentSerial;
    int previousVersionBucket;
    int versionBucketValue;
    int candidateModuleSize;
};

}  // namespace qrcode
}  // namespace bcode
