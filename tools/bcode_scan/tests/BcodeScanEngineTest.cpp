// bcode_scan --engine: its arguments, its result lines and the step and
// binarizer it names for each decode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/testing/QrCanvas.h"
#include "tools/bcode_scan/tests/ScanDriver.h"

namespace {

using bcode::testing::ToolRun;

ToolRun runEngine(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {scan_test::driverPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return bcode::testing::runTool(argv);
}

TEST(BcodeScanEngine, ArgumentsItRefuses) {
    bcode::testing::TempDir dir;
    const std::string file = dir.file("qr.pgm");
    bcode::testing::writePgm(file, bcode::testing::qrOnCanvas("engine args", 4, 320, 240, 40, 30));
    const std::vector<std::vector<std::string>> refused = {
        {"--engine", "--bin=1", file},
        {"--engine", "--hints=0x1000", file},
        {"--engine", "--classes=", file},
        {"--engine", "--classes=6", file},
        {"--engine", "--classes=2,,3", file},
        {"--engine", "--classes=2,", file},
        {"--engine", "--classes=x", file},
        {"--engine", "--classes=23", file},
        {"--classes=2", file},
        {"--engine=1", file},
        {"--engine"},
    };
    for (const std::vector<std::string>& args : refused) {
        const ToolRun run = runEngine(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_TRUE(run.out.empty());
        EXPECT_FALSE(run.err.empty());
    }
}

TEST(BcodeScanEngine, PrintsEachResultAndHowItWasDecoded) {
    bcode::testing::TempDir dir;
    const std::string file = dir.file("qr.pgm");
    bcode::testing::writePgm(file, bcode::testing::qrOnCanvas("engine line", 4, 320, 240, 40, 30));
    const ToolRun run = runEngine({"--engine", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, scan_test::expectedLine("engine line"));
    // 320 x 240 is small: scale 1, then 2; the first attempt is hybrid.
    EXPECT_NE(run.err.find("step 1|2, scale 1, binarizer hybrid"), std::string::npos) << run.err;

    // Classes that leave QR Code out find nothing; 0 enables every class.
    EXPECT_EQ(runEngine({"--engine", "--classes=3,5", file}).status, 1);
    EXPECT_EQ(runEngine({"--engine", "--classes=0", file}).out, scan_test::expectedLine("engine line"));
    EXPECT_EQ(runEngine({"--engine", "--classes=2", file}).status, 0);
}

TEST(BcodeScanEngine, LargePicturesTryHalfSizeFirst) {
    bcode::testing::TempDir dir;
    const std::string file = dir.file("large.pgm");
    bcode::testing::writePgm(file, bcode::testing::qrOnCanvas("half first", 8, 1000, 800, 300, 200));
    const ToolRun run = runEngine({"--engine", "--classes=2", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, scan_test::expectedLine("half first"));
    EXPECT_NE(run.err.find("step 0.5|1, scale 0.5,"), std::string::npos) << run.err;
}

}  // namespace
