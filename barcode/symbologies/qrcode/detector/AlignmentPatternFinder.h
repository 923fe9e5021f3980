// Looks for the 1:1:1 alignment square of a QR symbol inside a rectangular
// region of the binarized image around an estimated position.
#pragma once

#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/qrcode/detector/AlignmentPattern.h"

namespace bcode {
namespace qrcode {

class AlignmentPatternFinder : public Counted {
public:
    // The region is columns startX .. startX + width - 1 and rows
    // startY .. startY + height - 1; it must lie inside the image.
    AlignmentPatternFinder(Ref<BitMatrix> image, int startX, int startY, int width, int height, float moduleSize,
                           Ref<Counted> observer);

    // The first centre confirmed twice; else the first centre seen once; else
    // "Could not find alignment pattern".
    Ref<AlignmentPattern> find(ErrorHandler& err);

private:
    bool matchesRatio(const int counts[3]) const;
    float verifyVertically(int startI, int centerJ, int maxCount, int originalTotal) const;
    Ref<AlignmentPattern> considerCenter(const int counts[3], int i, int j);

    Ref<BitMatrix> image;
    std::vector<Ref<AlignmentPattern>> possibleCenters;
    int startX;
    int startY;
    int width;
    int height;
    float moduleSize;
    Ref<Counted> observer;
};

}  // namespace qrcode
}  // namespace bcode
