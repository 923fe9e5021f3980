// Pictures with nothing to read: every reader gives an empty result and
// stays inside its buffers (the sanitizer build checks the latter).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "barcode/symbologies/oned/tests/OneDTestSupport.h"
#include "barcode/testing/GreyRaster.h"

namespace bcode {
namespace oned {
namespace testing {
namespace {

using bcode::testing::GreyRaster;
using bcode::testing::randomRaster;
using bcode::testing::uniformRaster;

// Black and white stripes of random widths across the whole picture: rows
// full of runs, the hardest case for the pattern searches.
GreyRaster stripes(int width, int height, unsigned seed, int maxWidth) {
    GreyRaster raster = uniformRaster(width, height, 255);
    std::mt19937 random(seed);
    std::vector<uint8_t> row;
    uint8_t colour = 0;
    while (static_cast<int>(row.size()) < width) {
        const int run = 1 + static_cast<int>(random() % static_cast<unsigned>(maxWidth));
        row.insert(row.end(), static_cast<size_t>(run), colour);
        colour = colour == 0 ? 255 : 0;
    }
    for (int y = 0; y < height; ++y) {
        std::copy_n(row.begin(), width, raster.pixels.begin() + static_cast<ptrdiff_t>(y) * width);
    }
    return raster;
}

void expectNothing(const GreyRaster& raster, const std::string& what) {
    for (ReaderKind kind : allReaderKinds()) {
        for (bool thorough : {false, true}) {
            OwnedReader reader = makeReader(kind);
            ReaderHints hints;
            hints.setThorough(thorough);
            EXPECT_TRUE(reader.decode(hybridBitmap(raster), hints).empty()) << what << " " << readerKindName(kind);
        }
    }
}

TEST(DegenerateImages, NothingToRead) {
    expectNothing(uniformRaster(1, 1, 0), "1x1 black");
    expectNothing(uniformRaster(1, 60, 255), "width 1 white");
    expectNothing(uniformRaster(1, 60, 0), "width 1 black");
    expectNothing(uniformRaster(60, 1, 0), "height 1 black");
    expectNothing(uniformRaster(120, 80, 255), "all white");
    expectNothing(uniformRaster(120, 80, 0), "all black");
    expectNothing(randomRaster(120, 80, 1), "noise");
    expectNothing(randomRaster(3, 50, 2), "narrow noise");
    expectNothing(stripes(200, 50, 3, 6), "stripes");
}

TEST(DegenerateImages, RowsOfEveryShortWidth) {
    // Every width up to 40 with random pixels: the pattern searches meet rows
    // that end inside any pattern.
    for (int width = 1; width <= 40; ++width) {
        for (unsigned seed = 0; seed < 3; ++seed) {
            std::mt19937 random(seed * 100 + static_cast<unsigned>(width));
            Ref<BitArray> row(new BitArray(width));
            for (int i = 0; i < width; ++i) {
                row->getBitArray()[i] = static_cast<unsigned char>(random() & 1);
            }
            row->rebuildNextCaches();
            for (ReaderKind kind : allReaderKinds()) {
                OwnedReader reader = makeReader(kind);
                OneDReader::recordRowRuns(*row, reader.context.get());
                if (kind == ReaderKind::UpcEanGroup || kind == ReaderKind::Ean13 || kind == ReaderKind::Ean8 ||
                    kind == ReaderKind::UpcA || kind == ReaderKind::UpcE) {
                    UPCEANReader::resetDigitCache(*row, reader.context.get());
                }
                reader.reader->decodeRow(0, row);
                row->reverse();
                row->rebuildNextCaches();
                OneDReader::reverseRowRuns(reader.context.get());
                reader.reader->decodeRow(0, row);
            }
        }
    }
}

}  // namespace
}  // namespace testing
}  // namespace oned
}  // namespace bcode
