// READ_METHOD and the module readers' tunables come from "./global.ini" in
// the working folder, parsed once per process: each case runs this test
// program again in a scratch folder holding its own file.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "barcode/core/common/ByteMatrix.h"
#include "barcode/core/common/DetectorResult.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/symbologies/vqcode/Decoder.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"
#include "barcode/testing/VqEncoder.h"

namespace bcode {
namespace vqcode {
namespace {

const char kChildVariable[] = "VQ_DECODER_TUNABLES_CHILD";
// The grid picture the children read, drawn once by the parent: the
// encoder's start (NumPy's import) would cost more than each child's work.
const char kGridVariable[] = "VQ_DECODER_TUNABLES_GRID";
constexpr double kModulePx = 5.0;

std::optional<bcode::testing::GreyRaster> drawTunablesGrid() {
    return bcode::testing::vqDraw({"--version", "2", "--level", "Q", "--mask", "21", "--segment", "byte:tunable"},
                                  kModulePx, true);
}

// Y or N for: still image, still image whose binary grid is blank (only the
// grey grid holds the symbol), video frame, video frame with a blank binary grid.
std::string readings(const bcode::testing::GreyRaster* raster) {
    const double f = kModulePx;
    if (raster == nullptr || raster->width == 0) {
        return "no grid";
    }
    ErrorHandler err;
    Ref<BitMatrix> bits(new BitMatrix(raster->width, raster->height, err));
    Ref<BitMatrix> blank(new BitMatrix(raster->width, raster->height, err));
    ArrayRef<char> bytes(raster->width * raster->height);
    for (int y = 0; y < raster->height; ++y) {
        for (int x = 0; x < raster->width; ++x) {
            bytes[y * raster->width + x] = static_cast<char>(raster->at(x, y));
            if (raster->at(x, y) < 128) {
                bits->set(x, y);
            }
        }
    }
    Ref<ByteMatrix> grey(new ByteMatrix(raster->width, raster->height, bytes));
    std::string out;
    for (bool video : {false, true}) {
        for (bool blankBinary : {false, true}) {
            ArrayRef<Ref<ResultPoint>> points(4);
            for (int i = 0; i < 4; ++i) {
                points[i] = Ref<ResultPoint>(new ResultPoint(1.0f, 1.0f));
            }
            // The ray reader clears pixels in place: each reading gets a copy.
            Ref<BitMatrix> copy(new BitMatrix(raster->width, raster->height, err));
            copy->copyOf(blankBinary ? blank : bits, err);
            Ref<DetectorResult> result(new DetectorResult(copy, points, 12, static_cast<float>(f)));
            if (!video) {
                result->setAuxiliary(Ref<Counted>(grey.get()));
            }
            ReaderHints hints;
            hints.setVideoMode(video);
            Decoder decoder(&hints);
            Ref<DecoderResult> decoded = decoder.decode(result);
            out += decoded && decoded->getText()->getText() == "tunable" ? 'Y' : 'N';
        }
    }
    return out;
}

TEST(VqDecoderTunables, ReadMethodAndReaderTunablesFromTheIniFile) {
    if (std::getenv(kChildVariable) != nullptr) {
        const char* grid = std::getenv(kGridVariable);
        const bcode::testing::GreyRaster raster =
            grid != nullptr ? bcode::testing::readPgm(grid) : bcode::testing::GreyRaster{};
        std::printf("READINGS %s\n", readings(&raster).c_str());
        return;
    }
    const bcode::testing::TempDir shared;
    const std::optional<bcode::testing::GreyRaster> grid = drawTunablesGrid();
    ASSERT_TRUE(grid) << "the encoder drew no grid";
    const std::string gridFile = shared.file("grid.pgm");
    bcode::testing::writePgm(gridFile, *grid);
    struct Case {
        const char* name;
        const char* ini;
        const char* expected;
    };
    const Case cases[] = {
        {"default", "", "YYYN"},
        {"nothing runs", "[VQCODE_DECODE]\nREAD_METHOD = 0\n", "NNNN"},
        // Lower-case names and a hexadecimal value: only the rays, only on video.
        {"rays only", "[vqcode_decode]\nread_method = 0x1\n", "NNYN"},
        {"voting, then grey on stills", "[VQCODE_DECODE]\nREAD_METHOD = 10\n", "YYYN"},
        // A step of 0 or less would never end the ray loop: the default 1 is used.
        {"zero angle step", "[VQCODE_DECODE]\nREAD_METHOD = 1\nREAD_COUNTERS_BY_LINE_ANGLE_SKIP = 0\n", "NNYN"},
        {"negative angle step", "[VQCODE_DECODE]\nREAD_METHOD = 1\nREAD_COUNTERS_BY_LINE_ANGLE_SKIP = -1\n", "NNYN"},
        // An empty reference band gives the grey reading no threshold: it
        // yields nothing and the still image with a blank binary grid fails.
        {"empty grey band", "[VQCODE_DECODE]\nRADIUS_IN = 14\nRADIUS_OUT = 7\n", "YNYN"},
        {"band outside the rings", "[VQCODE_DECODE]\nRADIUS_IN = 20\nRADIUS_OUT = 30\n", "YNYN"},
    };
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const Case& c : cases) {
        bcode::testing::TempDir dir;
        bcode::testing::writeFileBytes(dir.file("global.ini"), c.ini);
        const bcode::testing::ToolRun run = bcode::testing::runTool(
            {"env", "-C", dir.path(), std::string(kChildVariable) + "=1", std::string(kGridVariable) + "=" + gridFile,
             self, "--gtest_filter=VqDecoderTunables.ReadMethodAndReaderTunablesFromTheIniFile"});
        ASSERT_EQ(run.status, 0) << c.name << run.out << run.err;
        EXPECT_NE(run.out.find(std::string("READINGS ") + c.expected + "\n"), std::string::npos)
            << c.name << "\n" << run.out;
    }
}

}  // namespace
}  // namespace vqcode
}  // namespace bcode
