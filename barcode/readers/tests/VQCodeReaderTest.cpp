// The own round 2D code's reader: symbols drawn by the test encoder (written
// apart from the reader) are read back through the multi-format reader in
// still-image and video mode, and every call leaves one timing record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/Binarizer.h"
#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/readers/MultiFormatReader.h"
#include "barcode/symbologies/vqcode/VQCodeReader.h"
#include "barcode/testing/BinarizedBitmap.h"
#include "barcode/testing/MemoryLuminanceSource.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"
#include "barcode/testing/VqEncoder.h"

namespace {

using namespace bcode;
namespace bt = bcode::testing;

ReaderHints vqHints(bool video) {
    ReaderHints hints;
    hints.setFlags(1u << static_cast<int>(BarcodeFormat::VQ_CODE));
    hints.setVideoMode(video);
    return hints;
}

Ref<BinaryBitmap> engineBitmap(const bt::GreyRaster& image) {
    Ref<BinaryBitmap> bitmap = bt::binarizedBitmap(image, 0);
    bitmap->setUnicomBlock(Ref<UnicomBlock>(new UnicomBlock(image.height, image.width)));
    return bitmap;
}

bt::GreyRaster drawn(const std::vector<std::string>& args, double modulePx, double degrees) {
    std::string error;
    auto image = bt::vqDraw(args, modulePx, false, degrees, &error);
    if (!image) {
        ADD_FAILURE() << "encoder: " << error;
        return bt::GreyRaster{};
    }
    return *image;
}

// 8 and 6 pixels a module at the quarter turns and at 30 degrees, in both
// modes: the text, the format and the symbol's version and level come back.
TEST(VQCodeReaderTest, ReadsDrawnSymbolsAtQuarterTurnsAndThirtyDegrees) {
    const std::string text = "Round code \xC3\xA9t\xC3\xA9 2024";
    const std::vector<std::string> args = {"--version", "2", "--level", "Q", "--mask", "9", "--segment",
                                           "byte:" + text};
    std::vector<bt::VqDrawing> drawings;
    for (double px : {8.0, 6.0}) {
        for (double degrees : {0.0, 90.0, 180.0, 270.0, 30.0}) {
            drawings.push_back({args, px, false, degrees});
        }
    }
    std::string error;
    const std::vector<bt::GreyRaster> images = bt::vqDrawAll(drawings, &error);
    ASSERT_EQ(images.size(), drawings.size()) << "encoder: " << error;
    for (size_t i = 0; i < drawings.size(); ++i) {
        const bt::GreyRaster& image = images[i];
        for (bool video : {false, true}) {
            SCOPED_TRACE(::testing::Message() << drawings[i].modulePx << " px, " << drawings[i].rotateDeg
                                              << " degrees, " << (video ? "video" : "still"));
            MultiFormatReader reader;
            Ref<Result> result = reader.decode(engineBitmap(image), vqHints(video), nullptr);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->getText()->getText(), text);
            EXPECT_EQ(result->getFormat(), BarcodeFormat::VQ_CODE);
            EXPECT_EQ(result->versionNumber, 2);
            EXPECT_EQ(result->ecLevel, "Q");
            EXPECT_EQ(result->getResultPoints()->size(), 4);
        }
    }
}

// Every version, including version 3 with its smaller alignment disc.
TEST(VQCodeReaderTest, ReadsEveryVersion) {
    for (int version = 0; version < 4; ++version) {
        const std::string text = "version " + std::to_string(version);
        const bt::GreyRaster image =
            drawn({"--version", std::to_string(version), "--level", "M", "--segment", "byte:" + text}, 7.0, 0.0);
        for (bool video : {false, true}) {
            Ref<Result> result = vqcode::VQCodeReader().decode(engineBitmap(image), vqHints(video), nullptr);
            ASSERT_TRUE(result) << version << (video ? " video" : " still");
            EXPECT_EQ(result->getText()->getText(), text);
            EXPECT_EQ(result->versionNumber, version);
        }
    }
}

// A binarizer that cannot make its black matrix.
class FailingBinarizer : public Binarizer {
public:
    explicit FailingBinarizer(Ref<LuminanceSource> source) : Binarizer(source) {}
    Ref<BitMatrix> getBlackMatrix(ErrorHandler& err) override {
        err = ReaderErrorHandler("no matrix");
        return Ref<BitMatrix>();
    }
};

TEST(VQCodeReaderTest, OneTimingRecordPerCallUnlessThereIsNoMatrix) {
    const bt::GreyRaster image = drawn({"--segment", "byte:timed"}, 6.0, 0.0);
    bt::GreyRaster blank;
    blank.width = blank.height = 200;
    blank.pixels.assign(200 * 200, 255);

    TimingList timings;
    ReaderHints hints = vqHints(false);
    hints.setTag("frame-7");
    vqcode::VQCodeReader reader;
    ASSERT_TRUE(reader.decode(engineBitmap(image), hints, &timings));
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_EQ(timings[0].tag, "frame-7");
    EXPECT_GE(timings[0].totalTicks, timings[0].detectTicks);
    EXPECT_GE(timings[0].decodeTicks, 0);

    EXPECT_FALSE(reader.decode(engineBitmap(blank), hints, &timings));
    ASSERT_EQ(timings.size(), 2u);
    EXPECT_EQ(timings[1].decodeTicks, 0);
    EXPECT_EQ(timings[1].tag, "frame-7");

    Ref<LuminanceSource> source(new bt::MemoryLuminanceSource(image.width, image.height, image.pixels));
    Ref<BinaryBitmap> failing(new BinaryBitmap(Ref<Binarizer>(new FailingBinarizer(source))));
    EXPECT_FALSE(reader.decode(failing, hints, &timings));
    EXPECT_EQ(timings.size(), 2u);
    // Without a list nothing is written anywhere.
    EXPECT_TRUE(reader.decode(engineBitmap(image), hints, nullptr));
}

// The engine attaches a labelling to every bitmap; one without it gives an
// empty result, not a crash, in both modes.
TEST(VQCodeReaderTest, BitmapWithoutLabellingGivesNothing) {
    const bt::GreyRaster image = drawn({"--segment", "byte:unlabelled"}, 6.0, 0.0);
    for (bool video : {false, true}) {
        EXPECT_FALSE(vqcode::VQCodeReader().decode(bt::binarizedBitmap(image, 0), vqHints(video), nullptr));
    }
    EXPECT_FALSE(vqcode::VQCodeReader().decode(Ref<BinaryBitmap>(), vqHints(false), nullptr));
    EXPECT_EQ(vqcode::VQCodeReader().name(), "vqcode");
}

// VQ_CODE is not among the default formats: the default hints never try it.
TEST(VQCodeReaderTest, NotInTheDefaultHints) {
    const bt::GreyRaster image = drawn({"--segment", "byte:not by default"}, 6.0, 0.0);
    EXPECT_FALSE(ReaderHints::DEFAULT_HINT.containsFormat(BarcodeFormat::VQ_CODE));
    MultiFormatReader reader;
    EXPECT_FALSE(reader.decodeDefault(engineBitmap(image)));
}

// The tunables come from "./global.ini", parsed once per process: each
// setting runs this test again as a fresh process in a scratch folder, which
// reads the drawn symbol (symbol.pgm there) as a still image and as a video
// frame and prints what it got.
TEST(VQCodeReaderTest, TunablesFromTheIniFile) {
    if (std::getenv("VQ_READER_CHILD") != nullptr) {
        const bt::GreyRaster image = bt::readPgm("symbol.pgm");
        for (bool video : {false, true}) {
            Ref<Result> result = vqcode::VQCodeReader().decode(engineBitmap(image), vqHints(video), nullptr);
            std::printf("%s %s\n", video ? "video" : "still", result ? result->getText()->getText().c_str() : "-");
        }
        return;
    }
    const bt::GreyRaster image = drawn({"--version", "1", "--level", "M", "--segment", "byte:tuned"}, 6.0, 0.0);
    auto run = [&](const std::string& ini) {
        bt::TempDir dir;
        bt::writePgm(dir.file("symbol.pgm"), image);
        bt::writeFileBytes(dir.file("global.ini"), ini);
        const bt::ToolRun child = bt::runTool(
            {"env", "-C", dir.path(), "VQ_READER_CHILD=1", std::filesystem::read_symlink("/proc/self/exe").string(),
             "--gtest_filter=VQCodeReaderTest.TunablesFromTheIniFile"});
        EXPECT_EQ(child.status, 0) << child.err;
        const size_t still = child.out.find("still ");
        const size_t video = child.out.find("video ");
        if (still == std::string::npos || video == std::string::npos) {
            return std::string("no output: ") + child.out;
        }
        return child.out.substr(still, child.out.find('\n', still) - still) + "; " +
               child.out.substr(video, child.out.find('\n', video) - video);
    };
    struct Case {
        const char* ini;
        const char* expected;
    };
    const Case cases[] = {
        {"", "still tuned; video tuned"},
        // Which module readers run: none; only the line reader (video frames);
        // only voting (and grey level for still images).
        {"[VQCODE_DECODE]\nREAD_METHOD = 0\n", "still -; video -"},
        {"[VQCODE_DECODE]\nREAD_METHOD = 1\n", "still -; video tuned"},
        {"[VQCODE_DECODE]\nREAD_METHOD = 10\n", "still tuned; video tuned"},
        // Lower-case section and key, hexadecimal values.
        {"[vqcode_decode]\nread_method = 0x0\n", "still -; video -"},
        {"[vqcode_decode]\nread_method = 0xA\n", "still tuned; video tuned"},
        // A ray step of 0 or below would never end the ray loop: the default
        // step is used instead.
        {"[VQCODE_DECODE]\nREAD_METHOD = 1\nREAD_COUNTERS_BY_LINE_ANGLE_SKIP = 0\n", "still -; video tuned"},
        {"[VQCODE_DECODE]\nREAD_METHOD = 1\nREAD_COUNTERS_BY_LINE_ANGLE_SKIP = -1\n", "still -; video tuned"},
        // Three cells a module: 162-cell grids still read.
        {"[VQCODE_DETECT]\nSAMPLE_GRID_FACTOR = 3\n", "still tuned; video tuned"},
        // An empty grey-level reference band gives no grey reading; voting
        // still reads the symbol.
        {"[VQCODE_DECODE]\nRADIUS_IN = 14\nRADIUS_OUT = 7\n", "still tuned; video tuned"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.ini), c.expected) << c.ini;
    }
}

}  // namespace
