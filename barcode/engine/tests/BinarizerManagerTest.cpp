// The binarizer cycle, and decode attempts on images far too small or too
// wide for a symbol: each ends in a clear failure, never in a crash.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/FastWindowBinarizer.h"
#include "barcode/core/common/HybridBinarizer.h"
#include "barcode/core/common/SimpleAdaptiveBinarizer.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/engine/BinarizerManager.h"
#include "barcode/engine/OvrinSource.h"

namespace {

using bcode::ErrorHandler;
using bcode::Ref;

// The cast gives null for another kind and for an empty reference, so both count as a mismatch,
// while a class derived from T would pass.
template <typename T>
bool isKind(const Ref<bcode::Binarizer>& binarizer) {
    return dynamic_cast<T*>(binarizer.get()) != nullptr;
}

TEST(OvrinBinarizerManager, ThreeFailuresComeBackToTheFirstKind) {
    const std::vector<uint8_t> pixels(64 * 64, 128);
    ErrorHandler err;
    Ref<OvrinSource> source = OvrinSource::create(pixels.data(), 64, 64, 1, 1, err);
    BinarizerManager manager;
    // Five attempts go past the end of the cycle: Next() after index 2 must lead back to 0, and
    // the fifth attempt shows that the cycle then carries on to 1.
    const int expectedKinds[] = {0, 1, 2, 0, 1};
    for (int attempt = 0; attempt < 5; ++attempt) {
        Ref<bcode::Binarizer> binarizer = manager.CreateBinarizer(source);
        EXPECT_EQ(manager.CurrentIndex(), expectedKinds[attempt]);
        switch (expectedKinds[attempt]) {
            case 0:
                EXPECT_TRUE(isKind<bcode::HybridBinarizer>(binarizer));
                break;
            case 1:
                EXPECT_TRUE(isKind<bcode::FastWindowBinarizer>(binarizer));
                break;
            default:
                EXPECT_TRUE(isKind<bcode::SimpleAdaptiveBinarizer>(binarizer));
                break;
        }
        // This compares addresses, not pixels: the binarizer must hold the very source it was
        // given.
        EXPECT_EQ(binarizer->getLuminanceSource().get(), static_cast<bcode::LuminanceSource*>(source.get()));
        manager.Next();  // the attempt failed
    }
}

// One decode attempt as the engine makes it, without the readers: source,
// binarizer of the current kind, bitmap with its labelling, then every query
// the readers make of the bitmap.
void attempt(const std::vector<uint8_t>& pixels, int width, int height, BinarizerManager& manager) {
    // A failed ASSERT below leaves only this function and the caller's loop goes on, so the trace
    // has to say which size and kind failed.
    SCOPED_TRACE(testing::Message() << width << "x" << height << " kind " << manager.CurrentIndex());
    ErrorHandler err;
    Ref<OvrinSource> source = OvrinSource::create(pixels.data(), width, height, 1, 1, err);
    ASSERT_EQ(err.getErrorCode(), 0);
    Ref<bcode::BinaryBitmap> bitmap(new bcode::BinaryBitmap(manager.CreateBinarizer(source)));
    // Height comes before width here, the reverse of the source's order.
    Ref<bcode::UnicomBlock> block(new bcode::UnicomBlock(height, width));
    bitmap->setUnicomBlock(block);

    Ref<bcode::BitMatrix> matrix = bitmap->getBlackMatrix(err);
    // Having no matrix is an accepted outcome, provided that the error carries a code and a text
    // and that a row query fails as well. The row gets its own handler because err is already set
    // and would hide a missing row error.
    if (matrix.empty()) {
        EXPECT_NE(err.getErrorCode(), 0);
        EXPECT_FALSE(err.getErrorMessage().empty());
        ErrorHandler rowErr;
        EXPECT_TRUE(bitmap->getBlackRow(0, Ref<bcode::BitArray>(), rowErr).empty());
        EXPECT_NE(rowErr.getErrorCode(), 0);
        return;
    }
    ASSERT_EQ(matrix->getWidth(), width);
    ASSERT_EQ(matrix->getHeight(), height);
    Ref<bcode::BitMatrix> inverted = bitmap->getInvertedMatrix(err);
    ASSERT_FALSE(inverted.empty());
    Ref<bcode::BitArray> row;
    for (int y = 0; y < height; ++y) {
        // Each row is handed back in for the next call; only the first call starts from an empty
        // one.
        row = bitmap->getBlackRow(y, row, err);
        ASSERT_FALSE(row.empty());
        row->rebuildNextCaches();
    }
    matrix->initRunCaches();
    for (int y = 0; y < height; ++y) {
        // The runs must tile the row exactly: in a row 7 wide, lengths 2, 4 and 1 add up to 7,
        // while a lost or doubled run changes the sum.
        int covered = 0;
        const int runs = matrix->getRunCount(y);
        for (int i = 0; i < runs; ++i) {
            covered += matrix->getRunLengths(y)[i];
        }
        ASSERT_EQ(covered, width);
    }
    block->init();
    block->reset(matrix);
    // Row comes first, then column: for the 40000 x 20 image this asks for (19, 39999), the last
    // pixel.
    EXPECT_GT(block->getBlockSize(height - 1, width - 1), 1);
    EXPECT_NE(block->getBlockId(0, 0), 0);
    EXPECT_EQ(err.getErrorCode(), 0);
}

TEST(OvrinBinarizerManager, TinyAndVeryWideImagesFailCleanly) {
    struct Case {
        int width, height;
    };
    const Case cases[] = {{1, 1}, {7, 7}, {40000, 20}};
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(5);
    for (const auto& c : cases) {
        // A blank picture, and one of noise.
        std::vector<uint8_t> blank(static_cast<size_t>(c.width) * c.height, 255);
        std::vector<uint8_t> noise(blank.size());
        for (uint8_t& p : noise) {
            p = static_cast<uint8_t>(random());
        }
        // A new manager for each size starts at kind 0. Next() follows only after both pictures,
        // so blank and noise each meet all three kinds.
        BinarizerManager manager;
        for (int kind = 0; kind < 3; ++kind) {
            attempt(blank, c.width, c.height, manager);
            attempt(noise, c.width, c.height, manager);
            manager.Next();
        }
    }
}

}  // namespace
