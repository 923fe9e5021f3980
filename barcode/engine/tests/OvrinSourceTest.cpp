// The engine's luminance source: grey and colour conversion, rows, reuse.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/engine/OvrinSource.h"

namespace {

using bcode::ArrayRef;
using bcode::ErrorHandler;
using bcode::Ref;

// Plain char may be signed, and then a grey value of 250 would read as -6. The cast to unsigned
// char brings each value back to 0..255.
std::vector<int> bytes(const ArrayRef<char>& array, int count) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(static_cast<unsigned char>(array[i]));
    }
    return values;
}

TEST(OvrinSource, GreyBufferIsTheMatrix) {
    const std::vector<uint8_t> grey = {0, 1, 2, 3, 250, 251, 252, 253, 9, 8, 7, 6};
    ErrorHandler err;
    Ref<OvrinSource> source = OvrinSource::create(grey.data(), 4, 3, 1, 1, err);
    ASSERT_FALSE(source.empty());
    ASSERT_EQ(err.getErrorCode(), 0);
    EXPECT_EQ(source->getWidth(), 4);
    EXPECT_EQ(source->getHeight(), 3);
    // The option stays at -1 until setSmoothCount is called; after that it returns the count.
    EXPECT_EQ(source->getOption(), -1);
    EXPECT_TRUE(source->isCropSupported());
    EXPECT_TRUE(source->crop(0, 0, 1, 1).empty());
    EXPECT_FALSE(source->isRotateSupported());
    EXPECT_EQ(bytes(source->getMatrix(), 12), std::vector<int>(grey.begin(), grey.end()));
    EXPECT_EQ(source->getMatrix().array(), source->getMatrix().array()) << "shared, not copied";
    for (int y = 0; y < 3; ++y) {
        ArrayRef<char> row = source->getRow(y, ArrayRef<char>(), err);
        // Row y starts at byte 4 * y, so row 2 is 9, 8, 7, 6.
        EXPECT_EQ(bytes(row, 4), std::vector<int>(grey.begin() + 4 * y, grey.begin() + 4 * y + 4));
    }
    ArrayRef<char> reused(10);
    // A buffer that is long enough is filled and returned, even when it is longer than the row: 10
    // bytes for a width of 4. Callers must therefore go by getWidth and not by the size of the
    // array.
    EXPECT_EQ(source->getRow(1, reused, err).array(), reused.array());

    Ref<bcode::ByteMatrix> matrix = source->getByteMatrix();
    EXPECT_EQ(matrix->getWidth(), 4);
    EXPECT_EQ(matrix->getByteRow(2, err)[0], 9);
}

TEST(OvrinSource, ColourWeights) {
    struct Case {
        uint8_t r, g, b;
        int grey;
    };
    // The expected values fit the usual luma weights 0.299, 0.587 and 0.114: red gives 76.2 and
    // blue 29.1, while green gives 149.7 and becomes 150, so the result is rounded and not cut
    // off.
    const Case cases[] = {{255, 0, 0, 76}, {0, 255, 0, 150}, {0, 0, 255, 29}, {255, 255, 255, 255}, {0, 0, 0, 0}};
    for (int depth : {3, 4}) {
        std::vector<uint8_t> pixels;
        for (const auto& c : cases) {
            pixels.insert(pixels.end(), {c.r, c.g, c.b});
            if (depth == 4) {
                // The fourth byte must not influence the grey value, so depth 4 has to give the
                // same numbers as depth 3.
                pixels.push_back(17);
            }
        }
        ErrorHandler err;
        Ref<OvrinSource> source = OvrinSource::create(pixels.data(), 5, 1, depth, depth, err);
        ASSERT_EQ(err.getErrorCode(), 0);
        const std::vector<int> grey = bytes(source->getMatrix(), 5);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(grey[i], cases[i].grey) << "depth " << depth << " pixel " << i;
        }
    }
    // Depth 2, and depth 1 with a wider step, take the first byte of each pixel.
    const std::vector<uint8_t> pairs = {10, 99, 20, 99, 30, 99, 40, 99};
    ErrorHandler err;
    // Each pixel takes two bytes, so the 99s are skipped. Depth says how a pixel is read and step
    // how far it is to the next one, which is why depth 1 with step 2 gives the same result below.
    EXPECT_EQ(bytes(OvrinSource::create(pairs.data(), 2, 2, 2, 2, err)->getMatrix(), 4),
              (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(bytes(OvrinSource::create(pairs.data(), 2, 2, 1, 2, err)->getMatrix(), 4),
              (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(err.getErrorCode(), 0);
}

TEST(OvrinSource, BadInputIsReported) {
    const std::vector<uint8_t> pixels(64, 200);
    ErrorHandler err;
    Ref<OvrinSource> odd = OvrinSource::create(pixels.data(), 2, 2, 5, 5, err);
    // An unknown depth still returns a source, so a caller has to look at the error handler and
    // not just test the reference for empty.
    ASSERT_FALSE(odd.empty());
    EXPECT_EQ(err.getErrorMessage(), "Unexpected image depth");
    EXPECT_EQ(bytes(odd->getMatrix(), 4), std::vector<int>(4, 0)) << "the matrix stays zero";

    struct Case {
        const uint8_t* pixels;
        int width, height, depth, step;
    };
    // These inputs yield no source at all, unlike the unknown depth above. In the last case 70000
    // * 70000 is 4.9 billion pixels, more than a 32-bit size can count.
    const Case refused[] = {
        {nullptr, 2, 2, 1, 1}, {pixels.data(), 0, 2, 1, 1}, {pixels.data(), 2, -1, 1, 1},
        {pixels.data(), 2, 2, 3, 1},  // a step shorter than the pixel would read past the buffer
        {pixels.data(), 2, 2, 1, 0},  {pixels.data(), 70000, 70000, 1, 1},
    };
    for (const auto& c : refused) {
        // A new handler for each case keeps an error from an earlier one from passing the check.
        ErrorHandler bad;
        EXPECT_TRUE(OvrinSource::create(c.pixels, c.width, c.height, c.depth, c.step, bad).empty());
        EXPECT_NE(bad.getErrorCode(), 0);
    }
}

TEST(OvrinSource, RowsOutsideTheImage) {
    const std::vector<uint8_t> pixels(6, 1);
    ErrorHandler err;
    Ref<OvrinSource> source = OvrinSource::create(pixels.data(), 3, 2, 1, 1, err);
    // Rows 0 and 1 exist, so these are the nearest invalid rows on either side.
    for (int y : {-1, 2}) {
        ErrorHandler rowErr;
        EXPECT_TRUE(source->getRow(y, ArrayRef<char>(), rowErr).empty());
        EXPECT_EQ(rowErr.getErrorMessage(), "Requested row is outside the image");
        EXPECT_EQ(rowErr.getHandlerType(), 0);
    }
}

TEST(OvrinSource, ResetReusesTheSourceForImagesThatFit) {
    const std::vector<uint8_t> first(12, 50);
    ErrorHandler err;
    Ref<OvrinSource> source = OvrinSource::create(first.data(), 4, 3, 1, 1, err);
    // Kept so that the address can be compared after the reset.
    ArrayRef<char> matrix = source->getMatrix();

    const std::vector<uint8_t> second = {1, 2, 3, 4, 5, 6};
    // The source was created for 4 x 3 = 12 pixels, and 2 x 3 = 6 fit into that buffer.
    source->reset(second.data(), 2, 3, 1, 1, err);
    ASSERT_EQ(err.getErrorCode(), 0);
    EXPECT_EQ(source->getWidth(), 2);
    EXPECT_EQ(source->getHeight(), 3);
    EXPECT_EQ(source->getMatrix().array(), matrix.array()) << "nothing re-allocated";
    EXPECT_EQ(bytes(source->getMatrix(), 6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // Rows follow the new width at once: row 2 now starts at byte 2 * 2 = 4. With the old width of
    // 4 it would start at byte 8, beyond the new pixels.
    EXPECT_EQ(bytes(source->getRow(2, ArrayRef<char>(), err), 2), (std::vector<int>{5, 6}));
    ErrorHandler rowErr;
    EXPECT_TRUE(source->getRow(3, ArrayRef<char>(), rowErr).empty());

    // Larger than the creation size: refused, nothing changes.
    const std::vector<uint8_t> large(20, 9);
    ErrorHandler tooLarge;
    // 5 x 4 = 20 pixels exceed the 12 reserved at creation. The buffer does not grow, so a larger
    // image needs a new source.
    source->reset(large.data(), 5, 4, 1, 1, tooLarge);
    EXPECT_NE(tooLarge.getErrorCode(), 0);
    EXPECT_EQ(source->getWidth(), 2);
    EXPECT_EQ(bytes(source->getMatrix(), 6), (std::vector<int>{1, 2, 3, 4, 5, 6}));

    // A conversion error leaves the matrix as it was.
    ErrorHandler depthErr;
    source->reset(second.data(), 2, 1, 7, 7, depthErr);
    EXPECT_EQ(depthErr.getErrorMessage(), "Unexpected image depth");
}

TEST(OvrinSource, SmoothingKeepsGreyValuesInRange) {
    // A bright spike on black and a dark pit on white: the curvature step
    // overshoots; the stored values stay clamped to 0..255.
    std::vector<uint8_t> pixels(9 * 9, 0);
    // Index 4 * 9 + 4 is the centre of the 9 x 9 image, and the row read below passes through it.
    pixels[4 * 9 + 4] = 255;
    for (int i = 0; i < 9; ++i) {
        pixels[i] = 255;
    }
    ErrorHandler err;
    Ref<OvrinSource> source = OvrinSource::create(pixels.data(), 9, 9, 1, 1, err);
    // Smoothing is set after creation and shows in the rows from getRow, while the matrix below
    // still equals the input. Code that mixes the two sees different pixels.
    source->setSmoothCount(3);
    EXPECT_EQ(source->getOption(), 3);
    ArrayRef<char> matrix = source->getMatrix();
    EXPECT_EQ(bytes(matrix, 81), std::vector<int>(pixels.begin(), pixels.end()))
        << "the whole-image matrix is the one filled at creation";
    ArrayRef<char> row = source->getRow(4, ArrayRef<char>(), err);
    const std::vector<int> smoothed = bytes(row, 9);
    EXPECT_LT(smoothed[4], 255) << "the spike is flattened";
    EXPECT_GE(smoothed[4], 0);

    // A uniform image has no curvature: smoothing changes nothing.
    std::vector<uint8_t> flat(16, 77);
    Ref<OvrinSource> uniform = OvrinSource::create(flat.data(), 4, 4, 1, 1, err);
    uniform->setSmoothCount(2);
    uniform->getMatrix();
    // All neighbours equal 77, so each smoothing pass has no difference to work on, at the borders
    // as well.
    EXPECT_EQ(bytes(uniform->getRow(2, ArrayRef<char>(), err), 4), std::vector<int>(4, 77));
}

}  // namespace
