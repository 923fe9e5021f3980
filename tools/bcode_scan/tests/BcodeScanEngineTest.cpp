// bcode_scan --engine: its arguments, its result lines, the step and
// binarizer it names for each decode, and its AI switches on the test models.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/engine/testing/TestNets.h"
#include "barcode/testing/QrCanvas.h"
#include "support/testing/LineForm.h"
#include "tools/bcode_scan/tests/ScanDriver.h"

namespace {

using bcode::testing::ToolRun;
using ovrin::testing::DetectorModel;
using ovrin::testing::SuperResolutionModel;

// Passes `args` on exactly as given and does not add --engine itself, so that the refusal cases
// can leave it out, as in `--classes=2` alone.
ToolRun runEngine(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {scan_test::driverPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return bcode::testing::runTool(argv);
}

TEST(BcodeScanEngine, ArgumentsItRefuses) {
    bcode::testing::TempDir dir;
    const std::string file = dir.file("qr.pgm");
    // The picture itself is readable, so a status of 2 below comes from the arguments and not from
    // the file.
    bcode::testing::writePgm(file, bcode::testing::qrOnCanvas("engine args", 4, 320, 240, 40, 30));
    // In order: plain-scan options beside --engine; class lists that are empty, out of range, have
    // an empty entry, hold a letter or run two digits together; engine options without --engine;
    // an empty model folder; a back end without --ai; back-end names that are empty, unknown or in
    // the wrong case; --engine with a value; and no file.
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
        {"--ai=/models", file},
        {"--engine", "--ai=", file},
        {"--engine", "--ai-backend=vorn", file},
        {"--engine", "--ai=/models", "--ai-backend=", file},
        {"--engine", "--ai=/models", "--ai-backend=other", file},
        {"--engine", "--ai=/models", "--ai-backend=Drav", file},
        {"--engine=1", file},
        {"--engine"},
    };
    for (const std::vector<std::string>& args : refused) {
        const ToolRun run = runEngine(args);
        // Status 2 sets a refusal apart from status 1, which means the scan ran and found nothing.
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_TRUE(run.out.empty());
        EXPECT_FALSE(run.err.empty());
    }
}

TEST(BcodeScanEngine, PrintsEachResultAndHowItWasDecoded) {
    bcode::testing::TempDir dir;
    const std::string file = dir.file("qr.pgm");
    bcode::testing::writePgm(file, bcode::testing::qrOnCanvas("engine line", 4, 320, 240, 40, 30));
    // No --classes here: the classes used by default have to include QR Code.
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
    // At 320 x 240 the steps were 1, then 2; at 1000 x 800 they are 0.5, then 1, and the symbol is
    // expected to be read at the first of them.
    bcode::testing::writePgm(file, bcode::testing::qrOnCanvas("half first", 8, 1000, 800, 300, 200));
    const ToolRun run = runEngine({"--engine", "--classes=2", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, scan_test::expectedLine("half first"));
    // The searched text ends after the scale, so any binarizer may have made the decode.
    EXPECT_NE(run.err.find("step 0.5|1, scale 0.5,"), std::string::npos) << run.err;
}

// Standard error's lines that follow `form` whole.
std::vector<std::string> linesLike(const std::string& text, std::string_view form) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (vantel::testing::fieldsOf(line, form)) found.push_back(line);
    return found;
}

// A detection: class 1-5, a score from 0 or 1 with four decimals, a box.
constexpr std::string_view kDetectionLine = "det %1[1-5] %1[01].%d%d%d%d %i %i %i %i";

// One picture serves the whole test. Its scan without AI, `plain`, is the yardstick for the last
// part, where models that fail to load must change neither the status nor standard output.
TEST(BcodeScanEngine, AiSwitchesLoadTheTestModelsOrScanWithout) {
    bcode::testing::TempDir dir;
    const std::string models = dir.file("models");
    std::filesystem::create_directories(models);
    const ToolRun made = ovrin::testing::makeTestNets(models);
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string file = dir.file("qr.pgm");
    bcode::testing::writePgm(file, bcode::testing::qrOnCanvas("engine ai", 4, 320, 240, 100, 50));
    const ToolRun plain = runEngine({"--engine", file});
    ASSERT_EQ(plain.status, 0) << plain.err;

    // Both back ends load both nets and report what the detector saw; the
    // framework's progress lines stay off standard output, which holds
    // result lines only.
    for (const char* backend : {"drav", "vorn"}) {
        const ToolRun run = runEngine({"--engine", "--ai=" + models, std::string("--ai-backend=") + backend, file});
        // The test does not ask that the picture be read with the test nets in play, so status 1
        // passes too. What it does ask is that a decoded text is right and that a failed scan
        // prints no result.
        EXPECT_TRUE(run.status == 0 || run.status == 1) << backend << ": " << run.err;
        EXPECT_EQ(run.err.find("model not loaded"), std::string::npos) << run.err;
        // Matched letter by letter: a change to this init text in the program has to be made here
        // as well.
        EXPECT_NE(run.err.find("detect_net init=1,uper_resolution_net init=1."), std::string::npos) << run.err;
        EXPECT_FALSE(linesLike(run.err, kDetectionLine).empty()) << backend << ": " << run.err;
        // The loose form picks the lines and the strict one checks their numbers. A run without
        // such a line passes too, since the loop then has nothing to check.
        for (const std::string& line : linesLike(run.err, "sr %*."))
            EXPECT_TRUE(vantel::testing::fieldsOf(line, "sr %u %u -> %u %u")) << line;
        if (run.status == 0) {
            EXPECT_EQ(run.out, scan_test::expectedLine("engine ai")) << backend;
        } else {
            EXPECT_TRUE(run.out.empty()) << backend << ": " << run.out;
        }
    }

    // Models that do not load: each says so, and the scan runs as without AI.
    const std::string broken = dir.file("broken");
    std::filesystem::create_directories(broken);
    // Only the two files at the top of the folder are copied, nothing from vorn/; the third case
    // below depends on that.
    for (const char* model : {SuperResolutionModel, DetectorModel})
        std::filesystem::copy_file(models + "/" + model, broken + "/" + model);
    const std::string cutDetector = broken + "/" + DetectorModel;
    // Half a file is still there to be opened but cannot be loaded. The super-resolution model
    // beside it stays whole, so this folder gives one complaint, not two.
    std::filesystem::resize_file(cutDetector, std::filesystem::file_size(cutDetector) / 2);
    struct Case {
        std::vector<std::string> args;
        // How many of the two model files standard error must report as not loaded.
        size_t notLoaded;
    };
    const Case cases[] = {
        {{"--engine", "--ai=" + dir.file("nowhere"), file}, 2},
        {{"--engine", "--ai=" + broken, file}, 1},
        // The folder has no vorn/ models.
        {{"--engine", "--ai=" + broken, "--ai-backend=vorn", file}, 2},
    };
    for (const Case& c : cases) {
        const ToolRun run = runEngine(c.args);
        // Compared with the plain run and not with a fixed status, because the point is that the
        // scan behaves as if --ai had not been given.
        EXPECT_EQ(run.status, plain.status) << testing::PrintToString(c.args) << run.err;
        EXPECT_EQ(run.out, plain.out) << testing::PrintToString(c.args);
        size_t notLoaded = 0;
        // Each model is looked for by its own file name and the counts are added: for the broken
        // folder 0 for the super-resolution model and 1 for the detector make 1.
        for (const char* model : {SuperResolutionModel, DetectorModel})
            notLoaded += linesLike(run.err, std::string("bcode_scan: %*./") + model + ": model not loaded").size();
        EXPECT_EQ(notLoaded, c.notLoaded) << run.err;
        // The detector is among the models that fail in all three cases, so no detection may be
        // reported, not even where the other net loads.
        EXPECT_TRUE(linesLike(run.err, "det %*.").empty()) << run.err;
    }
}

}  // namespace
