// The PDF417 reader front end: hints, the point observer, and images that
// hold no readable symbol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/ResultPointObserver.h"
#include "barcode/symbologies/pdf417/PDF417Reader.h"
#include "barcode/testing/BinarizedBitmap.h"
#include "barcode/testing/GreyRaster.h"
#include "barcode/testing/LinearSymbols.h"
#include "barcode/testing/TempDir.h"

namespace bcode {
namespace pdf417 {
namespace {

using testing::GreyRaster;
using testing::randomRaster;
using testing::uniformRaster;

// Keeps the coordinates in the order they are reported, as plain numbers that can be compared with
// the result's points afterwards.
class PointLog : public ResultPointObserver {
public:
    void foundPossibleResultPoint(const ResultPoint& point) override { points.emplace_back(point.getX(), point.getY()); }
    std::vector<std::pair<float, float>> points;
};

// Renders a symbol through a PNG in a scratch directory that lives until the function returns. A
// rendering failure is recorded as a test failure and yields an empty raster.
GreyRaster zintSymbol(int type, const std::string& payload, int scale, std::vector<std::string> options = {}) {
    const testing::TempDir scratch("bcode-pdf417-");
    std::string error;
    auto symbol = testing::zintLinear(type, payload, options, scale, scratch.file("symbol.png"), &error);
    // EXPECT is needed because gtest's ASSERT macros can't be used in a function that returns a
    // value.
    EXPECT_TRUE(symbol) << error;
    return symbol ? symbol->raster : GreyRaster{};
}

// Each call builds its own reader, so no reader state carries over from one image or set of hints
// to the next.
Ref<Result> readWith(const GreyRaster& image, const ReaderHints& hints, int binarizer = 0) {
    PDF417Reader reader;
    return reader.decode(testing::binarizedBitmap(image, binarizer), hints, nullptr);
}

TEST(PDF417ReaderTest, HintsAndThePointObserver) {
    const GreyRaster image = zintSymbol(55, "Observed symbol 0042", 2);
    PDF417Reader reader;
    EXPECT_EQ(reader.name(), "pdf417");

    // Flag word 0: the observer hears nothing, the symbol is read.
    Ref<PointLog> log(new PointLog);
    ReaderHints quiet;
    quiet.setFlags(0);
    quiet.setAttachedObject(log);
    Ref<Result> result = readWith(image, quiet);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getText()->getText(), "Observed symbol 0042");
    EXPECT_EQ(result->getFormat(), BarcodeFormat::PDF_417);
    EXPECT_TRUE(log->points.empty());

    // A flag set: every point of the result, in order.
    ReaderHints told;
    told.setFlags(ReaderHints::CHECK_FLAG);
    told.setAttachedObject(log);
    result = readWith(image, told);
    ASSERT_TRUE(result);
    // Both sizes are asserted first because the loop below indexes the two lists together.
    ASSERT_EQ(log->points.size(), 4u);
    ASSERT_EQ(result->getResultPoints().size(), 4);
    for (int i = 0; i < 4; ++i) {
        // Exact float comparison is intended: the observer must receive the very coordinates that
        // the result holds.
        EXPECT_EQ(log->points[i].first, result->getResultPoints()[i]->getX());
        EXPECT_EQ(log->points[i].second, result->getResultPoints()[i]->getY());
    }
    // The points are the codeword area's corners: left bottom, left top,
    // right top, right bottom.
    const auto& p = result->getResultPoints();
    // Y grows downwards in the image, so the bottom corners have the larger values.
    EXPECT_GT(p[0]->getY(), p[1]->getY());
    EXPECT_LT(p[1]->getX(), p[2]->getX());
    EXPECT_LT(p[2]->getY(), p[3]->getY());

    // A positive score value: nothing, and the detector never ran.
    log->points.clear();
    // Copied from the hints that worked above, so the flag and the observer are still set and the
    // score value is the only difference. The log was cleared first, since it still held the four
    // points of the previous read.
    ReaderHints scored = told;
    scored.setScoreValue(1);
    EXPECT_FALSE(readWith(image, scored));
    EXPECT_TRUE(log->points.empty());

    // A flag set but nothing attached.
    ReaderHints alone;
    alone.setFlags(ReaderHints::CHECK_FLAG);
    EXPECT_TRUE(readWith(image, alone));
}

// Keeps the leftmost columns at full height. keepWidth must not exceed the image width, as each
// kept column is read from the source.
GreyRaster croppedRight(const GreyRaster& image, int keepWidth) {
    GreyRaster out = uniformRaster(keepWidth, image.height, 255);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < keepWidth; ++x) {
            out.pixels[static_cast<size_t>(y) * keepWidth + x] = image.at(x, y);
        }
    }
    return out;
}

TEST(PDF417ReaderTest, NothingReadableGivesNothing) {
    const GreyRaster symbol = zintSymbol(55, "cut by the right edge of the picture", 2, {"--cols=4"});
    struct Case {
        const char* name;
        GreyRaster image;
    };
    // The blank and noise images hold no symbol, down to a single pixel. The cropped ones keep a
    // genuine left part but lose the right edge, and the compact ones are complete symbols of a
    // kind this reader does not return.
    const std::vector<Case> cases = {
        {"1x1", uniformRaster(1, 1, 255)},
        {"7x7", uniformRaster(7, 7, 0)},
        {"7x7 noise", randomRaster(7, 7, 1)},
        {"white", uniformRaster(320, 240, 255)},
        {"black", uniformRaster(320, 240, 0)},
        {"noise", randomRaster(320, 240, 2)},
        {"cut at 80 %", croppedRight(symbol, symbol.width * 8 / 10)},
        {"cut through the stop pattern", croppedRight(symbol, symbol.width - 12)},
        {"compact PDF417 scale 2", zintSymbol(56, "Compact symbols have no full stop pattern", 2)},
        {"compact PDF417 scale 3", zintSymbol(56, "0123456789012345678901234567890123456789", 3, {"--cols=3"})},
    };
    for (const Case& c : cases) {
        // Each of the ten images goes through binarizers 0, 1 and 2, as a different black and
        // white conversion could turn the same picture into a false read.
        for (int binarizer = 0; binarizer < 3; ++binarizer) {
            EXPECT_FALSE(readWith(c.image, ReaderHints(), binarizer)) << c.name << " binarizer " << binarizer;
        }
    }
}

}  // namespace
}  // namespace pdf417
}  // namespace bcode
