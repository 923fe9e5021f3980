// The three module readers and the decoder's choice among them, on grids
// drawn by the test encoder in the sampled frame (54 modules of F pixels).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "barcode/core/common/ByteMatrix.h"
#include "barcode/core/common/DetectorResult.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/symbologies/vqcode/CountersReader.h"
#include "barcode/symbologies/vqcode/Decoder.h"
#include "barcode/symbologies/vqcode/FormatInformation.h"
#include "barcode/symbologies/vqcode/Version.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/TempDir.h"
#include "barcode/testing/VqEncoder.h"

namespace bcode {
namespace vqcode {
namespace {

using decoder::CountersReader;
using decoder::LineCounters;

const std::vector<std::string> kSymbol = {"--version", "1", "--level", "M", "--mask", "12", "--segment",
                                          "byte:grid reading"};
const char kText[] = "grid reading";

struct Grid {
    Ref<BitMatrix> bits;
    Ref<ByteMatrix> grey;
    float f = 0;
};

Grid drawGrid(const std::vector<std::string>& args, double f) {
    std::string error;
    std::optional<bcode::testing::GreyRaster> raster = bcode::testing::vqDraw(args, f, true, 0.0, &error);
    EXPECT_TRUE(raster.has_value()) << error;
    Grid g;
    g.f = static_cast<float>(f);
    if (!raster) {
        return g;
    }
    ErrorHandler err;
    g.bits = Ref<BitMatrix>(new BitMatrix(raster->width, raster->height, err));
    ArrayRef<char> bytes(raster->width * raster->height);
    for (int y = 0; y < raster->height; ++y) {
        for (int x = 0; x < raster->width; ++x) {
            const uint8_t v = raster->at(x, y);
            bytes[y * raster->width + x] = static_cast<char>(v);
            if (v < 128) {
                g.bits->set(x, y);
            }
        }
    }
    g.grey = Ref<ByteMatrix>(new ByteMatrix(raster->width, raster->height, bytes));
    return g;
}

Ref<BitMatrix> blankLike(const Grid& g) {
    ErrorHandler err;
    return Ref<BitMatrix>(new BitMatrix(g.bits->getWidth(), g.bits->getHeight(), err));
}

ArrayRef<Ref<ResultPoint>> somePoints() {
    ArrayRef<Ref<ResultPoint>> points(4);
    for (int i = 0; i < 4; ++i) {
        points[i] = Ref<ResultPoint>(new ResultPoint(10.0f * i, 20.0f));
    }
    return points;
}

// A detector result as the still-image detector makes it: binary grid and,
// when given, the grey grid as its auxiliary object.
Ref<DetectorResult> resultOf(Ref<BitMatrix> bits, Ref<ByteMatrix> grey, float f) {
    Ref<DetectorResult> r(new DetectorResult(bits, somePoints(), 12, f));
    if (grey) {
        r->setAuxiliary(Ref<Counted>(grey.get()));
    }
    return r;
}

std::string decodeText(Ref<DetectorResult> r, bool video) {
    ReaderHints hints;
    hints.setVideoMode(video);
    Decoder decoder(&hints);
    Ref<DecoderResult> decoded = decoder.decode(r);
    return decoded ? decoded->getText()->getText() : std::string("<none>");
}

Ref<DecoderResult> decodeCounterArray(ArrayRef<int> modules) {
    ReaderHints hints;
    Decoder decoder(&hints);
    return decoder.decodeModules(modules);
}

// Every module the encoder sets (data and format) is read back as drawn.
TEST(VqCountersReader, VotingAndGreyLevelReadADrawnGrid) {
    const std::vector<int> expected = bcode::testing::vqModules(kSymbol);
    ASSERT_EQ(expected.size(), 1152u);
    ErrorHandler err;
    const Version::SectorMasks& masks = Version::getVersionForNumber(1, err)->getDataModuleMasks();
    // At 3 pixels a module the inner cells are barely 4 pixels wide: a few
    // modules may go wrong there, which the error correction absorbs.
    for (double f : {8.0, 5.0, 3.0}) {
        const int allowed = f < 4 ? 6 : 0;
        int wrongVotes = 0;
        int wrongGrey = 0;
        Grid g = drawGrid(kSymbol, f);
        ASSERT_TRUE(g.bits);
        CountersReader reader(g.bits, somePoints(), g.f);
        reader.setGreyGrid(g.grey);
        ArrayRef<int> voted(1152);
        reader.readByVoting(voted);
        ArrayRef<int> grey(1152);
        ASSERT_TRUE(reader.readByGreyLevel(grey));
        int compared = 0;
        for (int s = 0; s < kSectors; ++s) {
            for (int r = 0; r < kRings; ++r) {
                const bool used = (masks[static_cast<size_t>(s)] >> r & 1) != 0 || (r == kFormatRing && s % 2 == 1);
                if (!used) {
                    continue;
                }
                const int i = 16 * s + r;
                wrongVotes += voted[i] != expected[static_cast<size_t>(i)];
                wrongGrey += grey[i] != expected[static_cast<size_t>(i)];
                ++compared;
            }
        }
        EXPECT_EQ(compared, 416 + 36);
        EXPECT_LE(wrongVotes, allowed) << f;
        EXPECT_LE(wrongGrey, allowed) << f;
        for (ArrayRef<int> reading : {voted, grey}) {
            Ref<DecoderResult> r = decodeCounterArray(reading);
            ASSERT_TRUE(r) << f;
            EXPECT_EQ(r->getText()->getText(), kText);
        }
    }
}

TEST(VqCountersReader, RaysReadADrawnGrid) {
    for (int version = 0; version < 4; ++version) {
        std::vector<std::string> args = {"--version", std::to_string(version), "--level", "H", "--mask", "4",
                                         "--segment", "byte:rays"};
        Grid g = drawGrid(args, 5.0);
        ASSERT_TRUE(g.bits);
        CountersReader reader(g.bits, somePoints(), g.f);
        ArrayRef<int> modules(1152);
        reader.readByLines(modules);
        Ref<DecoderResult> r = decodeCounterArray(modules);
        ASSERT_TRUE(r) << version;
        EXPECT_EQ(r->getText()->getText(), "rays");
    }
}

// With the default READ_METHOD 11 a still image is read by voting, then by
// grey level; a video frame by voting, then by rays.
TEST(VqDecoderReaders, DefaultOrderForStillImagesAndVideoFrames) {
    Grid g = drawGrid(kSymbol, 5.0);
    ASSERT_TRUE(g.bits);
    EXPECT_EQ(decodeText(resultOf(g.bits, g.grey, 5.0f), false), kText);
    EXPECT_EQ(decodeText(resultOf(g.bits, Ref<ByteMatrix>(), 5.0f), true), kText);
    // A blank binary grid: only the grey grid still holds the symbol.
    EXPECT_EQ(decodeText(resultOf(blankLike(g), g.grey, 5.0f), false), kText);
    EXPECT_EQ(decodeText(resultOf(blankLike(g), g.grey, 5.0f), true), "<none>");
    // A module size no pixel can be mapped with.
    for (float bad : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(decodeText(resultOf(g.bits, g.grey, bad), false), "<none>");
        EXPECT_EQ(decodeText(resultOf(g.bits, g.grey, bad), true), "<none>");
    }
}

TEST(VqCountersReader, DarkGridAndRayPieces) {
    ErrorHandler err;
    Ref<BitMatrix> dark(new BitMatrix(270, 270, err));
    for (int y = 0; y < 270; ++y) {
        for (int x = 0; x < 270; ++x) {
            dark->set(x, y);
        }
    }
    CountersReader reader(dark, somePoints(), 5.0f);
    ArrayRef<int> modules(1152);
    reader.readByVoting(modules);
    for (int i = 0; i < 1152; ++i) {
        ASSERT_EQ(modules[i], 1) << i;
    }
    for (bool majorX : {true, false}) {
        for (int step : {-1, 1}) {
            LineCounters line;
            reader.readLine(majorX ? 0.3f : -0.7f, step, majorX, line);
            ASSERT_EQ(line.runs.size(), 1);
            EXPECT_TRUE(line.startsDark);
            EXPECT_FLOAT_EQ(line.darkRatio, 1.0f);
        }
    }
}

// Before casting rays the line reader clears the patterns where they sit in
// the sampled grid: 5 module sizes around the alignment pattern, 3 around each
// finder. The detector's points are image coordinates and play no part.
TEST(VqCountersReader, RaysClearThePatternsInTheGridFrame) {
    ErrorHandler err;
    const int f = 5;
    Ref<BitMatrix> dark(new BitMatrix(54 * f, 54 * f, err));
    for (int y = 0; y < 54 * f; ++y) {
        for (int x = 0; x < 54 * f; ++x) {
            dark->set(x, y);
        }
    }
    CountersReader reader(dark, somePoints(), static_cast<float>(f));
    ArrayRef<int> modules(1152);
    reader.readByLines(modules);
    const int finderLow = static_cast<int>((27 - 15.9099) * f);   // 55
    const int finderHigh = static_cast<int>((27 + 15.9099) * f);  // 214
    const int alignment = static_cast<int>((27 + 16.2635) * f);   // 216
    struct Probe {
        int x;
        int y;
        bool cleared;
    };
    const Probe probes[] = {
        {finderLow, finderLow, true},          {finderHigh, finderLow, true},
        {finderLow, finderHigh, true},         {alignment, alignment, true},
        {finderLow + 2 * f, finderLow, true},  {finderLow + 4 * f, finderLow, false},
        {alignment - 4 * f, alignment, true},  {alignment - 6 * f, alignment, false},
        {10, 20, false},  // where a detector point lay in the image
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(!dark->get(p.x, p.y), p.cleared) << p.x << "," << p.y;
    }
}

// Runs of at most READ_COUNTERS_BY_LINE_ERROR (1) pixels are merged away; a
// line that starts dark loses its first run, so every cleaned line starts light.
TEST(VqCountersReader, MergeShortRuns) {
    struct Case {
        std::vector<int> runs;
        bool startsDark;
        std::vector<int> merged;
    };
    const Case cases[] = {
        {{5, 1, 5}, false, {11}},          // a 1-pixel dark run vanishes
        {{5, 2, 5}, false, {5, 2, 5}},     // 2 pixels is a run
        {{4, 6, 1, 6, 3}, true, {13, 3}},  // first (dark) run dropped, the 1 joins its neighbours
        {{7}, true, {}},                   // nothing left
        {{}, false, {}},
    };
    for (const Case& c : cases) {
        LineCounters line;
        line.runs = ArrayRef<int>(new Array<int>());
        line.runs.values() = c.runs;
        line.startsDark = c.startsDark;
        CountersReader::mergeShortRuns(line);
        EXPECT_EQ(line.runs.values(), c.merged);
        EXPECT_FALSE(line.startsDark);
    }
}

// Runs become modules at |cos| * F pixels a module for rays near the
// horizontal (|sin| * F near the vertical); writing stops at ring 15, and a
// run under half a module still writes one.
TEST(VqCountersReader, FillSectorStopsAtTheLastRing) {
    ErrorHandler err;
    Ref<BitMatrix> blank(new BitMatrix(270, 270, err));
    CountersReader reader(blank, somePoints(), 5.0f);
    struct Case {
        float angle;
        std::vector<int> runs;
        std::vector<int> rings;  // expected rings 0 .. 15 of the sector
    };
    const Case cases[] = {
        {0.0f, {10, 2, 1000, 5}, {0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        // 60 degrees: 4.33 pixels a module, so 13 pixels are 3 modules.
        {60.0f, {13, 13, 4}, {0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    };
    int sector = 3;
    for (const Case& c : cases) {
        LineCounters line;
        line.runs = ArrayRef<int>(new Array<int>());
        line.runs.values() = c.runs;
        line.startsDark = true;
        line.angle = c.angle;
        reader.fillSector(sector, line);
        ArrayRef<int> modules = reader.getLineModules();
        for (int r = 0; r < 16; ++r) {
            EXPECT_EQ(modules[16 * sector + r], c.rings[static_cast<size_t>(r)]) << c.angle << " ring " << r;
        }
        EXPECT_EQ(modules[16 * (sector + 1)], 0);  // nothing spills into the next sector
        sector += 2;
    }
}

}  // namespace
}  // namespace vqcode
}  // namespace bcode
