/*
 * Checks that a PDF417 symbol drawn by zint reads back to its exact text, both upright and turned
 * by 180 degrees.
 */
#include <gtest/gtest.h>

#include "barcode/readers/pdf417/PDF417Reader.h"
#include "barcode/testing/BinarizedBitmap.h"
#include "barcode/testing/LinearSymbols.h"
#include "barcode/testing/TempDir.h"

namespace bcode {
namespace pdf417 {
namespace {

using testing::GreyRaster;

// A failed read becomes a marker string, so the test reports a text mismatch instead of following
// a null result.
std::string readText(const GreyRaster& image, int binarizer = 0) {
    Ref<BinaryBitmap> bitmap = testing::binarizedBitmap(image, binarizer);
    PDF417Reader reader;
    Ref<Result> result = reader.decode(bitmap, ReaderHints(), nullptr);
    if (!result) return "<none>";
    return result->getText()->getText();
}

TEST(PDF417ReaderTest, Smoke) {
    const testing::TempDir dir("pdf417-");
    std::string error;
    auto symbol = testing::zintLinear(55, "HELLO WORLD 12345", {}, 2, dir.file("a.png"), &error);
    // Stops here with zint's error, since the lines below dereference the symbol.
    ASSERT_TRUE(symbol) << error;
    EXPECT_EQ(readText(symbol->raster), "HELLO WORLD 12345");
    EXPECT_EQ(readText(testing::rotated180(symbol->raster)), "HELLO WORLD 12345");
}

}  // namespace
}  // namespace pdf417
}  // namespace bcode
