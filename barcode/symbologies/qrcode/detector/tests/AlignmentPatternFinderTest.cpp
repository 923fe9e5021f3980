#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/ResultPointObserver.h"
#include "barcode/symbologies/qrcode/detector/AlignmentPatternFinder.h"

using namespace bcode;
using namespace bcode::qrcode;

namespace {

// Draws the 5x5 alignment pattern (dark ring, light ring, dark centre) with
// its centre module at (cx, cy) in modules of `scale` pixels.
void drawAlignment(BitMatrix& image, int cx, int cy, int scale) {
    for (int my = -2; my <= 2; ++my) {
        for (int mx = -2; mx <= 2; ++mx) {
            const int ring = std::max(std::abs(mx), std::abs(my));
            if (ring == 1) continue;
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    image.set((cx + mx) * scale + dx, (cy + my) * scale + dy);
                }
            }
        }
    }
}

class CountingObserver : public ResultPointObserver {
public:
    void foundPossibleResultPoint(const ResultPoint& point) override { seen.push_back(point.getX()); }
    std::vector<float> seen;
};

TEST(AlignmentPatternFinder, FindsTheCentreOfADrawnPattern) {
    ErrorHandler err;
    Ref<BitMatrix> image(new BitMatrix(120, 120, err));
    drawAlignment(*image, 20, 18, 4);  // centre pixel block 80..83 x 72..75
    Ref<CountingObserver> observer(new CountingObserver());
    AlignmentPatternFinder finder(image, 60, 50, 50, 50, 4.0f, Ref<Counted>(observer));
    Ref<AlignmentPattern> found = finder.find(err);
    ASSERT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->getX(), 82.0f, 0.01f);
    EXPECT_NEAR(found->getY(), 74.0f, 0.01f);
    EXPECT_NEAR(found->getEstimatedModuleSize(), 4.0f, 0.01f);
    // The observer heard of the first sighting.
    ASSERT_FALSE(observer->seen.empty());
    EXPECT_NEAR(observer->seen.front(), 82.0f, 0.01f);
}

TEST(AlignmentPatternFinder, SingleSightingIsReturnedAndNothingFails) {
    // A region cut so that only one row crosses the pattern's centre:
    // the centre is seen once and never confirmed, and still returned.
    ErrorHandler err;
    Ref<BitMatrix> image(new BitMatrix(120, 120, err));
    drawAlignment(*image, 20, 18, 4);
    AlignmentPatternFinder finder(image, 60, 73, 50, 1, 4.0f, Ref<Counted>());
    Ref<AlignmentPattern> once = finder.find(err);
    ASSERT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
    ASSERT_TRUE(once);
    EXPECT_NEAR(once->getX(), 82.0f, 0.01f);

    // An empty region reports the failure.
    Ref<BitMatrix> blank(new BitMatrix(120, 120, err));
    AlignmentPatternFinder nothing(blank, 10, 10, 50, 50, 4.0f, Ref<Counted>());
    ErrorHandler none;
    EXPECT_FALSE(nothing.find(none));
    EXPECT_EQ(none.getErrorMessage(), "Could not find alignment pattern");
    EXPECT_EQ(none.getErrorCode(), -1);
}

}  // namespace
