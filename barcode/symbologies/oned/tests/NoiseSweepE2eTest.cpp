// A larger sweep of pictures with nothing to read, and of real symbols under
// noise, through every reader: no crash, no reading that is not there.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "barcode/symbologies/oned/tests/OneDTestSupport.h"
#include "barcode/testing/GreyRaster.h"
#include "barcode/testing/LinearSymbols.h"
#include "barcode/testing/TempDir.h"

namespace bcode {
namespace oned {
namespace testing {
namespace {

using bcode::testing::GreyRaster;
namespace zint = bcode::testing::zint;

// Each seed from 1 to 40 fixes the size (1 to 400 by 1 to 120 pixels) and the noise, so a failing
// seed reproduces exactly. The smallest sizes also test pictures too narrow to hold a symbol.
TEST(NoiseSweep, RandomPicturesGiveNothing) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        const int width = 1 + static_cast<int>(random() % 400);
        const int height = 1 + static_cast<int>(random() % 120);
        // Some pictures of fine noise, some of coarse blocks.
        const int block = 1 + static_cast<int>(seed % 4) * 2;
        // The block side cycles through 3, 5, 7 and 1 as the seed rises, because seed % 4 gives 1,
        // 2, 3 and 0.
        const GreyRaster raster = bcode::testing::blockNoiseRaster(width, height, block, seed);
        for (ReaderKind kind : allReaderKinds()) {
            OwnedReader reader = makeReader(kind);
            ReaderHints hints;
            // A thorough walk tries more rows of tall pictures, which gives noise more chances to
            // pass for a symbol.
            hints.setThorough(true);
            EXPECT_TRUE(reader.decode(hybridBitmap(raster), hints).empty())
                << "seed " << seed << " " << readerKindName(kind);
        }
    }
}

// A missing reading is accepted here and only a wrong text fails, so the test does not show that
// the noisy symbols stay readable.
TEST(NoiseSweep, NoisySymbolsReadRightOrNotAtAll) {
    const bcode::testing::TempDir scratch("oned-noise-");
    struct Case {
        int zintType;
        std::string payload;
        ReaderKind reader;
        std::string text;
    };
    const Case cases[] = {
        {zint::kEan, "590123412345", ReaderKind::UpcEanGroup, "5901234123457"},
        {zint::kCode128, "Noise 128", ReaderKind::Code128, "Noise 128"},
        {zint::kCode39, "NOISE39", ReaderKind::Code39, "NOISE39"},
        {zint::kCode93, "Noise93", ReaderKind::Code93, "Noise93"},
        {zint::kItf, "12345678", ReaderKind::Code25, "12345678"},
        {zint::kCodabar, "A123456B", ReaderKind::Codabar, "123456"},
    };
    for (const Case& c : cases) {
        const auto symbol =
            bcode::testing::zintLinear(c.zintType, c.payload, {}, 2, scratch.file("noisy.png"));
        ASSERT_TRUE(symbol.has_value());
        for (unsigned seed = 1; seed <= 6; ++seed) {
            // The clean raster is copied for each seed, so noise does not pile up from one round
            // to the next.
            GreyRaster raster = symbol->raster;
            // The noise argument climbs from 35 at seed 1 to 110 at seed 6.
            bcode::testing::addNoise(raster, 20.0 + 15.0 * seed, seed);
            OwnedReader reader = makeReader(c.reader);
            Ref<Result> result = reader.decode(hybridBitmap(raster));
            if (!result.empty()) {
                EXPECT_EQ(resultText(result), c.text) << "seed " << seed;
            }
        }
    }
}

}  // namespace
}  // namespace testing
}  // namespace oned
}  // namespace bcode
