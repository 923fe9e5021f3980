// End-to-end sweeps of the Data Matrix reader over pictures made by dmtxwrite
// and zint: every size, every encodation, both makers' 144 x 144, the
// ECI/structured-append/macro codewords, and rotated and noisy pictures read
// side by side with dmtxread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "barcode/core/common/FastWindowBinarizer.h"
#include "barcode/symbologies/datamatrix/decoder/Version.h"
#include "barcode/testing/DataMatrixScan.h"
#include "barcode/testing/DataMatrixSymbols.h"
#include "barcode/testing/ImageDistortion.h"

namespace bcode {
namespace datamatrix {
namespace {

using testing::GreyRaster;

// Both picture makers draw at this scale, so a 10x10 symbol with its margin comes to 10 * 4 + 2 *
// 16 = 72 pixels a side.
constexpr int kModulePixels = 4;
// Counted in modules, as renderGrid takes it; dmtxPicture multiplies it by kModulePixels because
// dmtxwriteImage wants the margin in pixels.
constexpr int kMarginModules = 4;
// scanDataMatrix takes 0 for the hybrid binarizer, 1 for the fast window one and 2 for the simple
// adaptive one, the order in which the last test prints its counts.
constexpr int kBinarizerKinds = 3;
constexpr int kFastWindow = 1;
// The smallest picture side at which the fast window binarizer's window
// spans more than one block.
constexpr int kFirstWiderWindowSide = 96;

// Entry v - 1 names the size of version v and must stay in step with Version::VERSIONS: the 24
// squares come first, then the six rectangles.
const char* const kSizes[30] = {"10x10",   "12x12",   "14x14", "16x16", "18x18", "20x20", "22x22", "24x24",
                                "26x26",   "32x32",   "36x36", "40x40", "44x44", "48x48", "52x52", "64x64",
                                "72x72",   "80x80",   "88x88", "96x96", "104x104", "120x120", "132x132",
                                "144x144", "8x18",    "8x32",  "12x26", "12x36", "16x36", "16x48"};

// Adds up count times data codewords over the block runs, since a version may have blocks of two
// lengths: 144x144 gives 8 * 156 + 2 * 155 = 1558. Version numbers start at 1, the table at 0.
int dataCodewordsOf(int versionNumber) {
    const Version& version = *Version::VERSIONS[static_cast<size_t>(versionNumber - 1)];
    int total = 0;
    for (const ECB* run : version.getECBlocks().getECBlocks()) {
        total += run->getCount() * run->getDataCodewords();
    }
    return total;
}

// Every third character is a digit and the others are letters of mixed case: letters(6) is
// "Ab2dE5". No two digits are adjacent, so ASCII encodation finds no pair to pack and spends one
// codeword on each character; a count of half the data codewords therefore fits its symbol.
std::string letters(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text.push_back(static_cast<char>((i % 3 == 2) ? '0' + i % 10 : (i % 2 ? 'a' : 'A') + i % 26));
    }
    return text;
}

std::string textOf(const Ref<Result>& result) { return result ? result->getText()->getText() : std::string(); }

// Unlike textOf, this dereferences the result unchecked, so callers assert first that there is
// one.
std::string rawOf(const Ref<Result>& result) {
    std::string bytes;
    for (int i = 0; i < result->getRawBytes().size(); ++i) {
        bytes.push_back(result->getRawBytes()[i]);
    }
    return bytes;
}

// A failure is recorded with EXPECT because a function that returns a value cannot use ASSERT. The
// caller then gets an empty raster and must check its width before using it.
GreyRaster dmtxPicture(const std::string& payload, char encodation, const std::string& size) {
    std::string error;
    std::optional<GreyRaster> image = testing::dmtxwriteImage(payload, encodation, size, kModulePixels,
                                                              kModulePixels * kMarginModules, &error);
    EXPECT_TRUE(image) << size << " -e" << encodation << ": " << error;
    return image ? *image : GreyRaster();
}

// The picture with a wider white margin, at least `minSide` pixels a side.
GreyRaster padded(const GreyRaster& image, int minSide) {
    // The shortfall is halved and rounded up, as it is added on both sides. An 8x18 picture is 104
    // by 64 pixels: extra is (96 - 64 + 1) / 2 = 16, giving 136 by 96. A picture already large
    // enough gets 0 and is just copied.
    const int extra = std::max(0, (minSide - std::min(image.width, image.height) + 1) / 2);
    GreyRaster out;
    out.width = image.width + 2 * extra;
    out.height = image.height + 2 * extra;
    out.pixels.assign(static_cast<size_t>(out.width) * out.height, 255);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            out.pixels[static_cast<size_t>(y + extra) * out.width + x + extra] = image.at(x, y);
        }
    }
    return out;
}

// Scans one picture with each binarizer in turn. A fatal assertion here leaves only this function,
// so a caller's loop still goes on to its next size or payload.
void expectDecodesWithEveryBinarizer(const GreyRaster& image, const std::string& payload, const std::string& what) {
    ASSERT_GT(image.width, 0) << what;
    for (int binarizer = 0; binarizer < kBinarizerKinds; ++binarizer) {
        Ref<Result> result = testing::scanDataMatrix(image, binarizer);
        const int side = std::min(image.width, image.height);
        // The second attempt is kept to the one known limit: this binarizer, and a side so short
        // that its window is one block. A miss by another binarizer, or in a larger picture, goes
        // straight to the assertion below.
        if (!result && binarizer == kFastWindow &&
            FastWindowBinarizer::windowSize(side) == FastWindowBinarizer::BLOCK_SIZE) {
            // In a picture this small the fast window binarizer's window is a
            // single block, and a block that is wholly dark equals its own mean
            // and reads white: solid parts of the symbol get holes. The same
            // symbol with a wider quiet zone must read.
            std::printf("%s: fast window binarizer, %d px picture: nothing; retried with a wider margin\n",
                        what.c_str(), side);
            result = testing::scanDataMatrix(padded(image, kFirstWiderWindowSide), binarizer);
        }
        ASSERT_TRUE(result) << what << ", binarizer " << binarizer;
        EXPECT_EQ(result->getFormat(), BarcodeFormat::DATA_MATRIX);
        EXPECT_EQ(textOf(result), payload) << what << ", binarizer " << binarizer;
    }
}

TEST(DataMatrixReaderSweepTest, EverySizeFromDmtxwrite) {
    for (int v = 1; v <= 30; ++v) {
        // Half of the data codewords leaves room for padding: 10x10 has 3, so its payload is the
        // single letter "A".
        const std::string payload = letters(dataCodewordsOf(v) / 2);
        std::string error;
        // The listing and the picture are made from the same payload, encodation and size, so the
        // codewords of the one are those drawn in the other.
        const std::optional<testing::DmtxSymbol> listing =
            testing::dmtxwriteSymbol(payload, 'a', kSizes[v - 1], &error);
        ASSERT_TRUE(listing) << error;
        const GreyRaster image = dmtxPicture(payload, 'a', kSizes[v - 1]);
        expectDecodesWithEveryBinarizer(image, payload, kSizes[v - 1]);
        // The raw bytes are the data codewords of the listing.
        std::string expectedRaw;
        for (int value : listing->dataCodewords) {
            expectedRaw.push_back(static_cast<char>(value));
        }
        // One binarizer is enough for the bytes, as the helper has already checked the text with
        // all three.
        Ref<Result> result = testing::scanDataMatrix(image, 0);
        ASSERT_TRUE(result) << kSizes[v - 1];
        EXPECT_EQ(rawOf(result), expectedRaw) << kSizes[v - 1];
    }
}

TEST(DataMatrixReaderSweepTest, EveryEncodationFromDmtxwrite) {
    struct Encodation {
        char option;
        std::string payload;
    };
    // Each payload suits the character set of its encodation. The last needs its explicit length
    // of 9, because it starts with a NUL that would otherwise end it, and its literal is split
    // because the b of "bytes" would be read as another hex digit of \xFF.
    const Encodation encodations[] = {
        // Digit pairs and bytes above 127 (upper shift).
        {'a', "20251214 caf\xE9 \xC4\xFF!"},
        {'c', "ABC 123,XYZ-9"},
        {'t', "hello world 42"},
        {'x', "AB*12>\r 9Z"},
        {'e', "EDI:FACT;<=>?@[9"},
        {'8', std::string("\x00\x01\xFE\xFF" "bytes", 9)},
    };
    // The sizes differ in layout: one data region, then four regions with two interleaved blocks,
    // then a rectangle of two regions side by side.
    for (const char* size : {"20x20", "52x52", "16x48"}) {
        for (const Encodation& encodation : encodations) {
            const std::string what = std::string(size) + " -e" + encodation.option;
            expectDecodesWithEveryBinarizer(dmtxPicture(encodation.payload, encodation.option, size),
                                            encodation.payload, what);
        }
    }
}

TEST(DataMatrixReaderSweepTest, Base256LengthsFromDmtxwrite) {
    // Base 256 gives lengths up to 249 in one byte and longer ones in two, so 249 and 250 stand on
    // either side of that change. A length of 555 is written as 555 / 250 + 249 = 251, then 555 %
    // 250 = 55.
    for (int length : {1, 127, 128, 249, 250, 555}) {
        std::string payload;
        for (int i = 0; i < length; ++i) {
            // 73 is odd, so any 256 consecutive bytes take every value once; the payload starts
            // 11, 84, 157, 230, 47.
            payload.push_back(static_cast<char>((i * 73 + 11) & 0xFF));
        }
        expectDecodesWithEveryBinarizer(dmtxPicture(payload, '8', "s"), payload,
                                        "base 256 of " + std::to_string(length));
    }
}

// zint supplies modules rather than pixels, and renderGrid turns them into a picture of the same
// scale and margin as dmtxPicture's. On failure the raster is empty, as there.
GreyRaster zintPicture(const std::string& payload, const std::vector<std::string>& options) {
    std::string error;
    std::optional<testing::ModuleGrid> grid = testing::zintDataMatrix(payload, options, &error);
    EXPECT_TRUE(grid) << error;
    return grid ? testing::renderGrid(*grid, kModulePixels, kMarginModules) : GreyRaster();
}

TEST(DataMatrixReaderSweepTest, EveryVersionFromZint) {
    // zint's --vers numbers follow the same order as Version::VERSIONS, so v serves for both the
    // capacity and the option.
    for (int v = 1; v <= 30; ++v) {
        const std::string payload = letters(dataCodewordsOf(v) / 2);
        expectDecodesWithEveryBinarizer(zintPicture(payload, {"--vers=" + std::to_string(v)}), payload,
                                        "zint version " + std::to_string(v));
    }
}

TEST(DataMatrixReaderSweepTest, ZintDesignatorsAndMacros) {
    // The ECI and structured-append designators are no text.
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e";
    // ECI 26 declares UTF-8. The expected text is the same byte string that went in, so the reader
    // must neither convert the bytes nor add anything for the designator.
    expectDecodesWithEveryBinarizer(zintPicture(utf8, {"--vers=5", "--eci=26"}), utf8, "eci 26");
    expectDecodesWithEveryBinarizer(zintPicture("PART ONE", {"--vers=5", "--structapp=1,2"}), "PART ONE",
                                    "structured append");
    // A macro-05 header and trailer come out as the letters this reader has
    // always given for them.
    expectDecodesWithEveryBinarizer(zintPicture("[)>\\R05\\GAB12\\R\\E", {"--vers=5", "--esc"}),
                                    "[)>RS05GSAB12RSEOT", "macro 05");
}

TEST(DataMatrixReaderSweepTest, RotatedAndNoisyPicturesAgainstDmtxread) {
    struct Symbol {
        std::string payload;
        const char* size;
    };
    const Symbol symbols[] = {{"Rotate me 1", "18x18"}, {letters(60), "52x52"}, {"Wide one 42", "16x36"}};
    int ours[kBinarizerKinds] = {0, 0, 0};
    int reference = 0;
    int pictures = 0;
    for (const Symbol& symbol : symbols) {
        const GreyRaster upright = dmtxPicture(symbol.payload, 'a', symbol.size);
        ASSERT_GT(upright.width, 0);
        // The symbol's pictures are distorted first, by one Python process.
        std::vector<testing::Distortion> distortions;
        // Eight angles at two noise levels make 16 pictures for each symbol and 48 in all, which
        // is the most that any of the printed counts can reach.
        for (double angle : {0.0, 90.0, 180.0, 270.0, 10.0, 30.0, 45.0, 160.0}) {
            for (double sigma : {0.0, 12.0}) {
                testing::Distortion distortion;
                distortion.rotationDegrees = angle;
                distortion.noiseSigma = sigma;
                // The seed depends on the angle alone, so a run can be repeated, and the plain and
                // noisy pictures at one angle share it.
                distortion.seed = static_cast<unsigned>(angle) + 1;
                distortions.push_back(distortion);
            }
        }
        // The results are matched to the distortions by index, so both lists must keep the same
        // order.
        const std::vector<GreyRaster> images =
            testing::distortAll(std::vector<GreyRaster>(distortions.size(), upright), distortions);
        for (size_t i = 0; i < distortions.size(); ++i) {
            const double angle = distortions[i].rotationDegrees;
            const double sigma = distortions[i].noiseSigma;
            const GreyRaster& image = images[i];
            const std::string what = std::string(symbol.size) + " at " + std::to_string(angle) +
                                     " degrees, noise " + std::to_string(sigma);
            ++pictures;
            // Only 0, 90, 180 and 270 degrees must be read, with and without noise and by every
            // binarizer. At the other angles a miss merely lowers the count.
            const bool rightAngle = static_cast<int>(angle) % 90 == 0;
            for (int binarizer = 0; binarizer < kBinarizerKinds; ++binarizer) {
                Ref<Result> result = testing::scanDataMatrix(image, binarizer);
                if (rightAngle) {
                    ASSERT_TRUE(result) << what << ", binarizer " << binarizer;
                }
                // Anything found is the exact payload.
                if (result) {
                    EXPECT_EQ(textOf(result), symbol.payload) << what << ", binarizer " << binarizer;
                    ours[binarizer] += textOf(result) == symbol.payload ? 1 : 0;
                }
            }
            // dmtxread's result is a yardstick for the printed line and is never asserted, so the
            // test does not fail when the two readers differ.
            const std::optional<std::string> theirs = testing::dmtxread(image);
            reference += theirs && *theirs == symbol.payload ? 1 : 0;
        }
    }
    std::printf("rotated/noisy pictures: %d; decoded here: hybrid %d, fast window %d, simple adaptive %d; "
                "dmtxread -N1: %d\n",
                pictures, ours[0], ours[1], ours[2], reference);
}

}  // namespace
}  // namespace datamatrix
}  // namespace bcode
