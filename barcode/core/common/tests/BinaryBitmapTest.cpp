// The bitmap handed to the readers, and the reader interface's defaults.
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/GlobalHistogramBinarizer.h"
#include "barcode/core/common/Reader.h"
#include "barcode/testing/MemoryLuminanceSource.h"

namespace bcode {
namespace {

using testing::MemoryLuminanceSource;

// Builds the whole chain from pixels to source, binarizer and bitmap. The vector must hold width *
// height bytes in row order.
Ref<BinaryBitmap> bitmapOver(int width, int height, std::vector<uint8_t> pixels) {
    Ref<LuminanceSource> grey(new MemoryLuminanceSource(width, height, std::move(pixels)));
    return Ref<BinaryBitmap>(new BinaryBitmap(Ref<Binarizer>(new GlobalHistogramBinarizer(grey))));
}

// Vertical stripes three pixels wide: columns 0 to 2 are dark (15), 3 to 5 light (240), 6 to 8
// dark, 9 to 11 light. The tests below pick their columns from this pattern.
std::vector<uint8_t> stripes(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<size_t>(y) * width + x] = (x / 3) % 2 == 0 ? 15 : 240;
        }
    }
    return pixels;
}

TEST(BcodeBinaryBitmap, ForwardsToItsBinarizer) {
    Ref<BinaryBitmap> bitmap = bitmapOver(12, 5, stripes(12, 5));
    EXPECT_EQ(bitmap->getWidth(), 12);
    EXPECT_EQ(bitmap->getHeight(), 5);
    EXPECT_EQ(bitmap->getLuminanceSource()->getWidth(), 12);
    ErrorHandler err;
    Ref<BitMatrix> black = bitmap->getBlackMatrix(err);
    ASSERT_FALSE(black.empty()) << err.getErrorMessage();
    EXPECT_TRUE(black->get(0, 0));
    EXPECT_FALSE(black->get(3, 0));
    // Asked for after getBlackMatrix on purpose: without a black matrix the inverted one comes
    // back empty, as the next test shows.
    Ref<BitMatrix> inverted = bitmap->getInvertedMatrix(err);
    ASSERT_FALSE(inverted.empty());
    EXPECT_FALSE(inverted->get(0, 0));
    // Row 4 is the last of five. The empty BitArray leaves it to the binarizer to supply a row.
    Ref<BitArray> row = bitmap->getBlackRow(4, Ref<BitArray>(), err);
    ASSERT_FALSE(row.empty());
    EXPECT_TRUE(row->get(6));
    EXPECT_FALSE(row->get(9));
}

TEST(BcodeBinaryBitmap, FailuresComeBackThroughTheHandler) {
    // Sixty equal pixels have no contrast, so no threshold can separate dark from light.
    Ref<BinaryBitmap> flat = bitmapOver(12, 5, std::vector<uint8_t>(60, 10));
    ErrorHandler err;
    EXPECT_TRUE(flat->getBlackMatrix(err).empty());
    EXPECT_EQ(err.getErrorMessage(), "NotFound GlobalHistogramBinarizer");
    // The handler keeps its error until reset, so it is cleared between calls to let each check
    // see only its own call.
    err.reset();
    EXPECT_TRUE(flat->getBlackRow(0, Ref<BitArray>(), err).empty());
    EXPECT_NE(err.getErrorCode(), 0);
    err.reset();
    EXPECT_TRUE(flat->getInvertedMatrix(err).empty());
    EXPECT_EQ(err.getErrorCode(), 0) << "no black matrix yet: empty, no error";

    // With parentheses in place of the braces this line would declare a function. A bitmap without
    // a binarizer must answer with width 0 and an error.
    BinaryBitmap none{Ref<Binarizer>()};
    EXPECT_EQ(none.getWidth(), 0);
    EXPECT_TRUE(none.getBlackMatrix(err).empty());
    EXPECT_NE(err.getErrorCode(), 0);
}

TEST(BcodeBinaryBitmap, BlockAndRotation) {
    Ref<BinaryBitmap> bitmap = bitmapOver(12, 5, stripes(12, 5));
    EXPECT_TRUE(bitmap->getUnicomBlock().empty());
    Ref<UnicomBlock> block(new UnicomBlock(5, 12));
    bitmap->setUnicomBlock(block);
    // Compares pointers: the bitmap hands back the very block it was given.
    EXPECT_EQ(bitmap->getUnicomBlock().get(), block.get());
    EXPECT_FALSE(bitmap->isRotateSupported());
    // Rotation is reported as unsupported, yet the call still yields a new bitmap object. It
    // stands over the same luminance source, so the width stays 12 and does not become 5.
    Ref<BinaryBitmap> rotated = bitmap->rotateCounterClockwise();
    EXPECT_NE(rotated.get(), bitmap.get());
    EXPECT_EQ(rotated->getWidth(), 12) << "the pixels are not rotated";
    EXPECT_EQ(rotated->getLuminanceSource().get(), bitmap->getLuminanceSource().get());
}

// Stands in for a real reader: it records what decode was called with, returns an empty result,
// and throws on request.
class RecordingReader : public Reader {
public:
    Ref<Result> decode(Ref<BinaryBitmap>, ReaderHints hints, TimingList* timings) override {
        seenFlags = hints.getFlags();
        sawTimings = timings != nullptr;
        if (throwOnDecode) {
            throw std::runtime_error("boom");
        }
        return Ref<Result>();
    }
    uint32_t seenFlags = 0;
    // Starts as true so that a false afterwards proves decode ran and was given no timings.
    bool sawTimings = true;
    bool throwOnDecode = false;
};

// Pins what a reader gets without overriding anything but decode. Setting the decode serial has no
// effect there: it still reads 0 after being set to 5.
TEST(BcodeReader, InterfaceDefaults) {
    Ref<RecordingReader> reader(new RecordingReader);
    EXPECT_EQ(reader->name(), "unknow");
    EXPECT_EQ(reader->getScore(), 0.0f);
    EXPECT_EQ(reader->getDecodeSerial(), 0);
    reader->setDecodeSerial(5);
    EXPECT_EQ(reader->getDecodeSerial(), 0);
    // A non-null dummy that is never dereferenced; finding nullptr afterwards shows that
    // getScoreInfo cleared the pointer as well as returning false.
    ScoreInfo* info = reinterpret_cast<ScoreInfo*>(0x1);
    EXPECT_FALSE(reader->getScoreInfo(&info));
    EXPECT_EQ(info, nullptr);

    Ref<BinaryBitmap> bitmap = bitmapOver(12, 5, stripes(12, 5));
    // The default decode must reach the override with the flags of DEFAULT_HINT and a null timing
    // list.
    EXPECT_TRUE(reader->decodeDefault(bitmap).empty());
    EXPECT_EQ(reader->seenFlags, ReaderHints::DEFAULT_HINT.getFlags());
    EXPECT_FALSE(reader->sawTimings);

    // Whatever a reader throws ends as an empty result of the default decode.
    reader->throwOnDecode = true;
    EXPECT_TRUE(reader->decodeDefault(bitmap).empty());
}

}  // namespace
}  // namespace bcode
