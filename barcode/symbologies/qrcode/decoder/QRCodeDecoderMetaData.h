// Attached by the QR decoder to a result it could only read mirrored.
#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"

namespace bcode {
namespace qrcode {

class QRCodeDecoderMetaData : public Counted {
public:
    // The type name stored with the object in the decoder result.
    static constexpr const char* TYPE_NAME = "QRCodeDecoderMetaData";

    explicit QRCodeDecoderMetaData(bool mirrored) : mirrored(mirrored) {}

    bool isMirrored() const { return mirrored; }

    // A mirrored symbol's points come out with bottom-left and top-right
    // exchanged: with at least three points, the first and third change places.
    void correctMirroredPoints(ArrayRef<Ref<ResultPoint>>& points) const {
        if (!mirrored || points.empty() || points.size() < 3) {
            return;
        }
        Ref<ResultPoint> first = points[0];
        points[0] = points[2];
        points[2] = first;
    }

private:
    bool mirrored;
};

}  // namespace qrcode
}  // namespace bcode
