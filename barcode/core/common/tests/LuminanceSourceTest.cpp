// Luminance sources: the base defaults and the inverted view.
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/InvertedLuminanceSource.h"
#include "barcode/testing/MemoryLuminanceSource.h"

namespace bcode {
namespace {

using testing::MemoryLuminanceSource;

Ref<MemoryLuminanceSource> greySource(int width, int height, std::vector<uint8_t> pixels) {
    return Ref<MemoryLuminanceSource>(new MemoryLuminanceSource(width, height, std::move(pixels)));
}

// Plain char may be signed, in which case 200 would come out as -56. Going through unsigned char
// gives the pixel value 0..255 that the expectations are written in. The count is not checked
// against the array, so it must not exceed the array's length.
std::vector<int> bytes(const ArrayRef<char>& array, int count) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(static_cast<unsigned char>(array[i]));
    }
    return values;
}

TEST(BcodeLuminanceSource, BaseDefaults) {
    Ref<MemoryLuminanceSource> plain = greySource(2, 1, {1, 2});
    EXPECT_EQ(plain->getOption(), -1);
    EXPECT_FALSE(plain->isCropSupported());
    EXPECT_FALSE(plain->isRotateSupported());
    // Cropping and rotating are still callable when the source says it supports neither. The
    // answer is an empty Ref, so a caller has to test the result before using it.
    EXPECT_TRUE(plain->crop(0, 0, 1, 1).empty());
    EXPECT_TRUE(plain->rotateCounterClockwise().empty());
    plain->setOption(5);
    EXPECT_EQ(plain->getOption(), 5);
}

TEST(BcodeInvertedLuminanceSource, ComplementsRowsMatricesAndByteMatrices) {
    // Two rows of three pixels. The view gives 255 minus each value, so 0, 200, 255 becomes 255,
    // 55, 0 and 10, 20, 30 becomes 245, 235, 225.
    Ref<MemoryLuminanceSource> grey = greySource(3, 2, {0, 200, 255, 10, 20, 30});
    Ref<LuminanceSource> inverted = grey->invert();
    ASSERT_FALSE(inverted.empty());
    EXPECT_EQ(inverted->getWidth(), 3);
    EXPECT_EQ(inverted->getHeight(), 2);

    ErrorHandler err;
    // With an empty array passed in, the row has to come back in storage that the source supplies.
    ArrayRef<char> row = inverted->getRow(0, ArrayRef<char>(), err);
    EXPECT_EQ(err.getErrorCode(), 0);
    EXPECT_EQ(bytes(row, 3), (std::vector<int>{255, 55, 0}));
    EXPECT_EQ(bytes(inverted->getMatrix(), 6), (std::vector<int>{255, 55, 0, 245, 235, 225}));
    // Read after the inverted row and matrix were fetched, so complementing in place inside the
    // delegate's own pixels would show here.
    EXPECT_EQ(bytes(grey->getMatrix(), 3), (std::vector<int>{0, 200, 255})) << "the delegate is untouched";

    Ref<ByteMatrix> matrix = inverted->getByteMatrix();
    const unsigned char* second = matrix->getByteRow(1, err);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second[0], 245);
    EXPECT_EQ(second[2], 225);

    // A row buffer that is large enough is filled in place.
    ArrayRef<char> buffer(8);
    ArrayRef<char> filled = inverted->getRow(1, buffer, err);
    EXPECT_EQ(filled.array(), buffer.array());
    EXPECT_EQ(bytes(filled, 3), (std::vector<int>{245, 235, 225}));
}

TEST(BcodeInvertedLuminanceSource, InvertingTwiceGivesTheDelegateBack) {
    Ref<MemoryLuminanceSource> grey = greySource(1, 1, {7});
    Ref<LuminanceSource> inverted = grey->invert();
    // Both checks in this test compare addresses, not pixels. The cast makes both sides the same
    // pointer type.
    EXPECT_NE(inverted.get(), static_cast<LuminanceSource*>(grey.get()));
    Ref<LuminanceSource> back = inverted->invert();
    // A second inversion unwraps to the original object instead of stacking a view on a view.
    EXPECT_EQ(back.get(), static_cast<LuminanceSource*>(grey.get()));
}

TEST(BcodeInvertedLuminanceSource, OptionStaysOnTheView) {
    Ref<MemoryLuminanceSource> grey = greySource(1, 1, {7});
    Ref<LuminanceSource> inverted(new InvertedLuminanceSource(grey));
    EXPECT_EQ(inverted->getOption(), -1);
    inverted->setOption(3);
    EXPECT_EQ(inverted->getOption(), 3);
    // The view keeps an option of its own: setting 3 on it leaves the delegate at -1.
    EXPECT_EQ(grey->getOption(), -1);
}

TEST(BcodeInvertedLuminanceSource, PassesTheDelegatesFailureOn) {
    Ref<MemoryLuminanceSource> grey = greySource(2, 3, {1, 2, 3, 4, 5, 6});
    // Row 2 exists in this three-row picture, so the failure below can only stem from the
    // delegate's refusal, not from a bad row number.
    grey->refuseRowsFrom(1);
    Ref<LuminanceSource> inverted(new InvertedLuminanceSource(grey));
    ErrorHandler err;
    ArrayRef<char> refused = inverted->getRow(2, ArrayRef<char>(4), err);
    // The caller's four-byte buffer is not handed back on failure. The empty result and the
    // handler both tell of it.
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(err.getErrorCode(), -1);
    EXPECT_EQ(err.getErrorMessage(), "Requested row is outside the image.");
}

TEST(BcodeInvertedLuminanceSource, CropAndRotateFollowTheDelegate) {
    Ref<MemoryLuminanceSource> grey = greySource(2, 2, {1, 2, 3, 4});
    Ref<LuminanceSource> inverted(new InvertedLuminanceSource(grey));
    EXPECT_FALSE(inverted->isCropSupported());
    EXPECT_FALSE(inverted->isRotateSupported());
    EXPECT_TRUE(inverted->crop(0, 0, 1, 1).empty());
    EXPECT_TRUE(inverted->rotateCounterClockwise().empty());
}

}  // namespace
}  // namespace bcode
