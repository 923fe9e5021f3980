// The reader over whole pictures: the result's fields for a small symbol, and
// pictures without a Data Matrix symbol.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/HybridBinarizer.h"
#include "barcode/symbologies/datamatrix/DataMatrixReader.h"
#include "barcode/testing/DataMatrixScan.h"
#include "barcode/testing/DataMatrixSymbols.h"
#include "barcode/testing/GreyRaster.h"
#include "barcode/testing/MemoryLuminanceSource.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"

namespace bcode {
namespace datamatrix {
namespace {

using testing::GreyRaster;
using testing::uniformRaster;

constexpr int kModulePixels = 4;
// Given in pixels here, which is four modules of quiet zone at this scale.
constexpr int kMarginPixels = 16;

// The result must not be null; the caller asserts that before it asks for the bytes.
std::string rawBytesOf(const Ref<Result>& result) {
    std::string bytes;
    for (int i = 0; i < result->getRawBytes().size(); ++i) {
        bytes.push_back(result->getRawBytes()[i]);
    }
    return bytes;
}

TEST(DataMatrixReaderTest, SmallSymbolGivesTextRawBytesAndCornerPoints) {
    std::string error;
    // Three characters fill the three data codewords of 10x10 exactly. ASCII encodation stores
    // each as its code plus one, so "Hi!" becomes 73, 106, 34 and no padding follows.
    const std::optional<testing::DmtxSymbol> listing = testing::dmtxwriteSymbol("Hi!", 'a', "10x10", &error);
    const std::optional<GreyRaster> image =
        testing::dmtxwriteImage("Hi!", 'a', "10x10", kModulePixels, kMarginPixels, &error);
    ASSERT_TRUE(listing && image) << error;

    for (int binarizer = 0; binarizer < 3; ++binarizer) {
        SCOPED_TRACE(binarizer);
        Ref<Result> result = testing::scanDataMatrix(*image, binarizer);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->getFormat(), BarcodeFormat::DATA_MATRIX);
        EXPECT_EQ(result->getText()->getText(), "Hi!");
        // The corrected data codewords, no check codewords.
        std::string expectedRaw;
        for (int value : listing->dataCodewords) {
            expectedRaw.push_back(static_cast<char>(value));
        }
        EXPECT_EQ(rawBytesOf(result), expectedRaw);

        // topLeft, bottomLeft, topRight, bottomRight, each within two modules
        // of the symbol's corner (the finder's L is on the left and bottom).
        const float first = kMarginPixels;
        // The symbol covers pixels 16 to 16 + 10 * 4 = 56 in both directions, so the expected
        // corners combine 16 and 56, with a tolerance of 8 pixels.
        const float last = kMarginPixels + 10 * kModulePixels;
        const float expected[4][2] = {{first, first}, {first, last}, {last, first}, {last, last}};
        ArrayRef<Ref<ResultPoint>>& points = result->getResultPoints();
        // A fatal check, because the loop below indexes four points.
        ASSERT_EQ(points.size(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(points[i]->getX(), expected[i][0], 2.0f * kModulePixels) << "point " << i;
            EXPECT_NEAR(points[i]->getY(), expected[i][1], 2.0f * kModulePixels) << "point " << i;
        }
    }
}

TEST(DataMatrixReaderTest, ReaderIdentityAndHints) {
    Ref<DataMatrixReader> reader(new DataMatrixReader());
    EXPECT_EQ(reader->name(), "datamatrix");
    EXPECT_EQ(reader->getScore(), 0.0f);
    EXPECT_EQ(reader->getDecodeSerial(), 0);

    std::string error;
    const std::optional<GreyRaster> image =
        testing::dmtxwriteImage("12345678", 'a', "12x12", kModulePixels, kMarginPixels, &error);
    ASSERT_TRUE(image) << error;
    Ref<LuminanceSource> source(new testing::MemoryLuminanceSource(image->width, image->height, image->pixels));
    // One bitmap serves both decode calls below, so a difference between their results could come
    // only from the hints or from state kept in the reader or bitmap.
    Ref<BinaryBitmap> bitmap(new BinaryBitmap(Ref<Binarizer>(new HybridBinarizer(source))));
    // The hints are not consulted: any content gives the same outcome.
    Ref<Result> byDefault = reader->decodeDefault(bitmap);
    // Thorough mode and cleared flags stand in for arbitrary hint content; the text must still
    // equal that of decodeDefault.
    ReaderHints other;
    other.setThorough(true);
    other.setFlags(0);
    Ref<Result> withHints = reader->decode(bitmap, other, nullptr);
    ASSERT_TRUE(byDefault && withHints);
    EXPECT_EQ(byDefault->getText()->getText(), "12345678");
    EXPECT_EQ(withHints->getText()->getText(), "12345678");
    // A null bitmap must give an empty result and not a crash.
    EXPECT_FALSE(reader->decode(Ref<BinaryBitmap>(), ReaderHints::DEFAULT_HINT, nullptr));
}

TEST(DataMatrixReaderTest, PicturesWithoutASymbolGiveNothing) {
    std::vector<std::pair<std::string, GreyRaster>> pictures;
    pictures.emplace_back("white", uniformRaster(120, 120, 255));
    pictures.emplace_back("black", uniformRaster(120, 120, 0));
    // At 1 and 7 pixels a side these are smaller than any symbol could be, even at one pixel a
    // module, as the shortest has 8 rows. They check that binarizers and detector cope with tiny
    // pictures.
    pictures.emplace_back("1x1", uniformRaster(1, 1, 0));
    pictures.emplace_back("7x7", uniformRaster(7, 7, 0));
    // Noise around mid grey offers plenty of chance edges for the detector to follow, none of
    // which may end in a result.
    GreyRaster noise = uniformRaster(160, 120, 128);
    testing::addNoise(noise, 80.0, 7);
    pictures.emplace_back("noise", noise);
    std::string error;
    // A QR code is a real symbol with solid finder patterns and a regular module grid, so it is a
    // harder negative than the plain pictures.
    const std::optional<testing::ModuleMatrix> qr = testing::qrencodeModules("not a data matrix", {}, &error);
    ASSERT_TRUE(qr) << error;
    pictures.emplace_back("qr code", testing::renderModules(*qr, 4, 4));

    for (const auto& [name, picture] : pictures) {
        for (int binarizer = 0; binarizer < 3; ++binarizer) {
            // Failures are not fatal here, so one run reports each pairing of picture and
            // binarizer that wrongly gives a result.
            EXPECT_FALSE(testing::scanDataMatrix(picture, binarizer)) << name << " binarizer " << binarizer;
        }
    }
}

}  // namespace
}  // namespace datamatrix
}  // namespace bcode
