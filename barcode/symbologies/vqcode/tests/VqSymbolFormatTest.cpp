// The round code's fixed tables: format words, data-module layouts, levels,
// modes, data masks and the polar module index.

#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "barcode/symbologies/vqcode/DataMask.h"
#include "barcode/symbologies/vqcode/ErrorCorrectionLevel.h"
#include "barcode/symbologies/vqcode/FormatInformation.h"
#include "barcode/symbologies/vqcode/Mode.h"
#include "barcode/symbologies/vqcode/SymbolGeometry.h"
#include "barcode/symbologies/vqcode/Version.h"
#include "barcode/symbologies/vqcode/VqStartupTables.h"

namespace bcode {
namespace vqcode {
namespace {

int minDistanceToTable(int word) {
    int best = 99;
    for (int v = 0; v < kFormatValueCount; ++v) {
        best = std::min(best, std::popcount(static_cast<unsigned>(word ^ FORMAT_WORDS[v])));
    }
    return best;
}

// Words that lie 4 or more bits from every table word: no format value can be
// told from them. The search walks all 18-bit words until it has a few.
std::vector<int> wordsFarFromTable(size_t wanted) {
    std::vector<int> found;
    for (int w = 0; w < (1 << 18) && found.size() < wanted; w += 7) {
        if (minDistanceToTable(w) >= 4) {
            found.push_back(w);
        }
    }
    return found;
}

TEST(VqFormatWords, TableIsALinearCodeOfMinimumDistanceSix) {
    int minimum = 99;
    for (int a = 0; a < kFormatValueCount; ++a) {
        ASSERT_LT(FORMAT_WORDS[a], 1 << 18);
        for (int b = a + 1; b < kFormatValueCount; ++b) {
            minimum = std::min(minimum, std::popcount(static_cast<unsigned>(FORMAT_WORDS[a] ^ FORMAT_WORDS[b])));
            // Closed under exclusive or: a linear code.
        }
    }
    EXPECT_EQ(minimum, 6);
    std::vector<int> sorted(FORMAT_WORDS, FORMAT_WORDS + kFormatValueCount);
    std::sort(sorted.begin(), sorted.end());
    for (int a = 0; a < kFormatValueCount; a += 37) {
        for (int b = 0; b < kFormatValueCount; b += 41) {
            EXPECT_TRUE(std::binary_search(sorted.begin(), sorted.end(), FORMAT_WORDS[a] ^ FORMAT_WORDS[b]));
        }
    }
}

TEST(VqFormatWords, EveryWordDecodesToItsValueAlsoWithBitsOfAFlipped) {
    const std::vector<int> far = wordsFarFromTable(3);
    ASSERT_EQ(far.size(), 3u);
    std::mt19937 rng(7);
    std::vector<int> noThreeBitFlip;
    for (int v = 0; v < kFormatValueCount; ++v) {
        Ref<FormatInformation> exact = FormatInformation::decodeFormatInformation(FORMAT_WORDS[v], FORMAT_WORDS[v]);
        ASSERT_TRUE(exact) << v;
        EXPECT_EQ(exact->getDataMask(), v & 31);
        EXPECT_EQ(exact->getErrorCorrectionLevel().bits(), (v >> 5) & 3);
        EXPECT_EQ(exact->getVersion()->getVersionNumber(), (v >> 7) & 3);
        EXPECT_FLOAT_EQ(exact->getConfidence(), 1.0f);

        // Two wrong bits are always corrected.
        int flipped = FORMAT_WORDS[v];
        std::vector<int> positions(18);
        std::iota(positions.begin(), positions.end(), 0);
        std::shuffle(positions.begin(), positions.end(), rng);
        flipped ^= 1 << positions[0] | 1 << positions[1];
        const int b = far[static_cast<size_t>(v) % far.size()];
        Ref<FormatInformation> corrected = FormatInformation::decodeFormatInformation(flipped, b);
        ASSERT_TRUE(corrected) << v;
        const int decoded = corrected->getVersion()->getVersionNumber() << 7 |
                            corrected->getErrorCorrectionLevel().bits() << 5 | corrected->getDataMask();
        EXPECT_EQ(decoded, v);
        EXPECT_LT(corrected->getConfidence(), 1.0f);

        // Three wrong bits: with minimum distance 6 every 3-bit error lies 3
        // bits from some other word as well, and the lower value wins the
        // tie. A flip for which v is the lowest nearest value decodes to v.
        int threeBitFlip = -1;
        for (int i = 0; i < 18 && threeBitFlip < 0; ++i) {
            for (int j = i + 1; j < 18 && threeBitFlip < 0; ++j) {
                for (int k = j + 1; k < 18 && threeBitFlip < 0; ++k) {
                    const int w = FORMAT_WORDS[v] ^ (1 << i | 1 << j | 1 << k);
                    bool lowerAlsoNear = false;
                    for (int u = 0; u < v && !lowerAlsoNear; ++u) {
                        lowerAlsoNear = std::popcount(static_cast<unsigned>(w ^ FORMAT_WORDS[u])) <= 3;
                    }
                    if (!lowerAlsoNear) {
                        threeBitFlip = w;
                    }
                }
            }
        }
        if (threeBitFlip < 0) {
            noThreeBitFlip.push_back(v);
        } else {
            Ref<FormatInformation> three = FormatInformation::decodeFormatInformation(threeBitFlip, b);
            ASSERT_TRUE(three) << v;
            EXPECT_EQ(three->getVersion()->getVersionNumber() << 7 | three->getErrorCorrectionLevel().bits() << 5 |
                          three->getDataMask(),
                      v);
        }

        // An exact A wins whatever B says.
        Ref<FormatInformation> withNoise = FormatInformation::decodeFormatInformation(FORMAT_WORDS[v], b);
        ASSERT_TRUE(withNoise);
        EXPECT_EQ(withNoise->getDataMask(), v & 31);
    }
    // Every 3-bit error of these five words is as near a lower word.
    EXPECT_EQ(noThreeBitFlip, (std::vector<int>{505, 506, 509, 510, 511}));
}

TEST(VqFormatWords, WordsFourBitsFromEveryWordGiveNothing) {
    const std::vector<int> far = wordsFarFromTable(20);
    ASSERT_FALSE(far.empty());
    for (int w : far) {
        EXPECT_FALSE(FormatInformation::decodeFormatInformation(w, w)) << std::hex << w;
    }
    EXPECT_FALSE(FormatInformation::decodeFormatInformation(far[0], far[1]));
}

// Three wrong bits can leave a word equally near two table words: the lower
// format value is taken.
TEST(VqFormatWords, EquallyNearWordsGoToTheLowerValue) {
    int tie = -1;
    int lower = -1;
    for (int w = 0; w < (1 << 18) && tie < 0; w += 3) {
        std::vector<int> at3;
        for (int v = 0; v < kFormatValueCount; ++v) {
            if (std::popcount(static_cast<unsigned>(w ^ FORMAT_WORDS[v])) == 3) {
                at3.push_back(v);
            }
        }
        if (at3.size() >= 2) {
            tie = w;
            lower = at3.front();
        }
    }
    ASSERT_GE(tie, 0);
    Ref<FormatInformation> f = FormatInformation::decodeFormatInformation(tie, tie);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->getVersion()->getVersionNumber() << 7 | f->getErrorCorrectionLevel().bits() << 5 | f->getDataMask(),
              lower);
}

TEST(VqFormatWords, FormatValue511IsMask31LevelQVersion3) {
    Ref<FormatInformation> f = FormatInformation::decodeFormatInformation(FORMAT_WORDS[511], FORMAT_WORDS[511]);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->getDataMask(), 31);
    EXPECT_EQ(&f->getErrorCorrectionLevel(), &ErrorCorrectionLevel::Q);
    EXPECT_EQ(f->getVersion()->getVersionNumber(), 3);
}

TEST(VqFormatWords, SplitFormatBitsReadsEachHalfMostSignificantFirst) {
    std::vector<int> bits(36, 0);
    bits[0] = 1;   // top bit of A
    bits[17] = 1;  // bottom bit of A
    bits[18] = 1;  // top bit of B
    int a = -1;
    int b = -1;
    splitFormatBits(bits, &a, &b);
    EXPECT_EQ(a, (1 << 17) | 1);
    EXPECT_EQ(b, 1 << 17);
    EXPECT_EQ(numBitsDiffering(0x3FFFF, 0), 18);
    EXPECT_EQ(numBitsDiffering(0x112A4, 0x112A4), 0);
}

TEST(VqVersions, CapacitiesBlocksAndDataModules) {
    struct Row {
        int codewords;
        int bits;
    };
    const Row rows[] = {{38, 304}, {52, 416}, {66, 528}, {52, 416}};
    ASSERT_EQ(Version::N_VERSIONS, 4);
    for (int n = 0; n < 4; ++n) {
        ErrorHandler err;
        Version* v = Version::getVersionForNumber(n, err);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->getTotalCodewords(), rows[n].codewords);
        EXPECT_EQ(v->getTotalBits(), rows[n].bits);
        EXPECT_EQ(v->getTotalBits(), 8 * v->getTotalCodewords());
        EXPECT_TRUE(v->getAlignmentPatternCenters().empty());
        for (ErrorCorrectionLevel* level : {&ErrorCorrectionLevel::L, &ErrorCorrectionLevel::M,
                                            &ErrorCorrectionLevel::Q, &ErrorCorrectionLevel::H}) {
            const qrcode::ECBlocks& blocks = v->getECBlocksForLevel(*level);
            int total = 0;
            for (const qrcode::ECB* run : blocks.getECBlocks()) {
                total += run->getCount() * (run->getDataCodewords() + blocks.getECCodewords());
            }
            EXPECT_EQ(total, v->getTotalCodewords()) << n << level->name();
        }
        int bits = 0;
        for (uint16_t mask : v->getDataModuleMasks()) {
            bits += std::popcount(mask);
            // Rings 0-3, 6 (format) and 15 never carry data.
            EXPECT_EQ(mask & 0x804F, 0) << n;
        }
        EXPECT_EQ(bits, rows[n].bits);
    }
    ErrorHandler err;
    EXPECT_EQ(Version::getVersionForNumber(4, err), nullptr);
    EXPECT_NE(err.getErrorCode(), 0);
    // Version 3 shares version 1's blocks with its own layout.
    EXPECT_EQ(Version::getVersionForNumber(3, err)->getECBlocksForLevel(ErrorCorrectionLevel::H).getECCodewords(), 16);
}

TEST(VqStartupConstants, FinderRatiosSpanFiveModules) {
    EXPECT_EQ(FINDER_RATIO_SUM, 5);
    EXPECT_FLOAT_EQ(FINDER_RATIOS[2], 1.0f);
    EXPECT_EQ(VQ_FIELD_ERROR_SINK.getErrorCode(), 0);
}

TEST(VqLevelsAndModes, LookupsAndTheirErrors) {
    ErrorHandler err;
    EXPECT_EQ(&ErrorCorrectionLevel::forBits(0, err), &ErrorCorrectionLevel::M);
    EXPECT_EQ(&ErrorCorrectionLevel::forBits(1, err), &ErrorCorrectionLevel::L);
    EXPECT_EQ(&ErrorCorrectionLevel::forBits(2, err), &ErrorCorrectionLevel::H);
    EXPECT_EQ(&ErrorCorrectionLevel::forBits(3, err), &ErrorCorrectionLevel::Q);
    EXPECT_EQ(err.getErrorCode(), 0);
    EXPECT_EQ(&ErrorCorrectionLevel::forBits(4, err), &ErrorCorrectionLevel::M);
    EXPECT_EQ(err.getErrorMessage(), "Ellegal error correction level bits");

    struct Case {
        int bits;
        Mode* mode;
        int countBits;
    };
    const Case cases[] = {{0, &Mode::TERMINATOR, 0},          {1, &Mode::NUMERIC, 10}, {2, &Mode::ALPHANUMERIC, 9},
                          {3, &Mode::STRUCTURED_APPEND, 0},   {4, &Mode::BYTE, 8},     {5, &Mode::FNC1_FIRST_POSITION, 0},
                          {7, &Mode::ECI, 0},                 {8, &Mode::KANJI, 8},    {9, &Mode::FNC1_SECOND_POSITION, 0},
                          {13, &Mode::HANZI, 8}};
    ErrorHandler modeErr;
    Version* v3 = Version::getVersionForNumber(3, modeErr);
    for (const Case& c : cases) {
        EXPECT_EQ(&Mode::forBits(c.bits, modeErr), c.mode);
        EXPECT_EQ(c.mode->getCharacterCountBits(v3->getVersionNumber()), c.countBits) << c.mode->getName();
    }
    EXPECT_EQ(modeErr.getErrorCode(), 0);
    for (int bad : {6, 10, 11, 12, 14, 15}) {
        ErrorHandler e;
        EXPECT_EQ(&Mode::forBits(bad, e), &Mode::TERMINATOR);
        EXPECT_EQ(e.getErrorMessage(), "Illegal mode bits: " + std::to_string(bad));
    }
}

TEST(VqDataMasks, MaskElevenFlipsTheFirst51SectorsAndUnmaskingFollowsReadingOrder) {
    for (int ring = 0; ring < kRings; ++ring) {
        EXPECT_TRUE(dataMaskBit(11, 50, ring));
        EXPECT_FALSE(dataMaskBit(11, 51, ring));
    }
    // Mask 13 is the checkerboard of sector + ring.
    EXPECT_TRUE(dataMaskBit(13, 3, 5));
    EXPECT_FALSE(dataMaskBit(13, 3, 4));

    ErrorHandler err;
    Version* v0 = Version::getVersionForNumber(0, err);
    ArrayRef<int> zeros(v0->getTotalBits());
    ArrayRef<int> out(v0->getTotalBits());
    unmaskDataBits(zeros, 11, out, v0->getDataModuleMasks());
    // Version 0's first data module is ring 4 of sector 1; the 51st sector
    // boundary falls inside the stream, after which nothing is flipped.
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[v0->getTotalBits() - 1], 0);
}

// Module index of a point; centre (100, 100). The function's own frame puts
// sector 0 towards negative py and turns towards negative px.
TEST(VqPolarIndex, RingsSectorsAndTheirEdges) {
    struct Case {
        int px;
        int py;
        float m;
        bool strict;
        int expected;
    };
    const int c = 100;
    const Case cases[] = {
        {c, c - 40, 4.0f, false, 0},              // exactly 10 module sizes out: ring 0 of sector 0
        {c, c - 39, 4.0f, false, -1},             // inside the ring area
        {c, c - 104, 4.0f, false, 0},             // exactly 26 module sizes: ring 0 again
        {c, c - 105, 4.0f, false, -1},            // outside
        {c, c - 60, 4.0f, false, 5},              // ring 5 of sector 0
        {c - 60, c, 4.0f, false, 16 * 18 + 5},    // towards negative px: sector 18
        {c, c + 60, 4.0f, false, 16 * 36 + 5},    // opposite sector 0: sector 36
        {c + 60, c, 4.0f, false, 16 * 54 + 5},    // sector 54
        {c - 65, c - 1500, 100.0f, false, 5},     // 2.48 degrees: still sector 0 (ring 5)
        {c - 68, c - 1500, 100.0f, false, 21},    // 2.60 degrees: sector 1
        {c - 2, c - 120, 8.0f, true, 5},          // 2 pixels off an 8-pixel module's axis: kept
        {c - 4, c - 100, 4.0f, false, 15},        // 4 pixels off the axis of ring 15 ...
        {c - 4, c - 100, 4.0f, true, -1},         // ... is more than half a module: strict refuses
    };
    for (const Case& k : cases) {
        EXPECT_EQ(polarIndex(k.px, k.py, k.m, c, c, k.strict), k.expected) << k.px << "," << k.py;
    }
}

}  // namespace
}  // namespace vqcode
}  // namespace bcode
