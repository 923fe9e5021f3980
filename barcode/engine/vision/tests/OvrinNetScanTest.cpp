// The engine with its nets loaded from the test-model script's files: Init
// installs the detection pass and the super-resolution net on either back
// end, a net that does not load leaves only its own place empty, the pass's
// detections follow the numpy model on both back ends, and scale 2 uses the
// net on small still crops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "barcode/engine/OvrinDecode.h"
#include "barcode/engine/testing/NetReference.h"
#include "barcode/engine/testing/TestNets.h"
#include "barcode/engine/vision/OvrinNet.h"
#include "barcode/testing/DiagnosticCapture.h"
#include "barcode/testing/QrCanvas.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "support/testing/TempDir.h"

// Named, as the tests of this folder share unity batches.
namespace ovrin_net_scan_test {
namespace {

using bcode::testing::DiagnosticCapture;
using ovrin::testing::DetectorModel;
using ovrin::testing::SuperResolutionModel;
using ovrin::testing::SymbolPageHeight;
using ovrin::testing::SymbolPageWidth;

constexpr const char* InitLine =
    "FFLOG_Info---Ovrin Init success.try_video=%d,detect_net init=%d,uper_resolution_net init=%d.";

std::string initLine(int video, int detector, int superResolution) {
    char line[160];
    std::snprintf(line, sizeof line, InitLine, video, detector, superResolution);
    return line;
}

// The cut copy of a model that the suite makes beside it.
std::string cut(const std::string& model) { return "cut-" + model; }

class OvrinNetScanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new vantel::testing::TempDir("ovrin-scan-models-");
        const vantel::testing::ProcessResult run = ovrin::testing::makeTestNets(dir->path());
        ASSERT_EQ(run.status, 0) << run.describe();
        // Cut copies: the framework's models lose their second half.
        for (const char* name : {DetectorModel, SuperResolutionModel}) {
            const std::string whole = dir->file(name);
            const auto size = std::filesystem::file_size(whole);
            std::filesystem::copy_file(whole, dir->file(cut(name)));
            std::filesystem::resize_file(dir->file(cut(name)), size / 2);
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // The set-up of a still scan with the nets of the folder on a back end.
    static OVRIN_MODE aiMode(int backend, const std::string& detector = DetectorModel,
                             const std::string& superResolution = SuperResolutionModel) {
        OVRIN_MODE mode;
        mode.mode = 1;
        mode.still_image = 1;
        ovrin::testing::useTestNets(mode, dir->path(), backend, detector, superResolution);
        return mode;
    }

    static vantel::testing::TempDir* dir;
};

vantel::testing::TempDir* OvrinNetScanTest::dir = nullptr;

TEST_F(OvrinNetScanTest, InitLoadsBothNetsOnEitherBackend) {
    for (int backend : {OvrinNet::BackendDrav, OvrinNet::BackendVorn}) {
        DiagnosticCapture capture;
        drav::testing::ScopedLogCapture log;
        OvrinDecode engine;
        ASSERT_EQ(engine.Init(aiMode(backend)), 0);
        EXPECT_TRUE(engine.detectorLoaded()) << backend;
        EXPECT_TRUE(engine.superResolutionLoaded()) << backend;
        EXPECT_EQ(capture.lines(), std::vector<std::string>{initLine(0, 1, 1)}) << backend;
        EXPECT_TRUE(log.texts(drav::logging::LogLevel::Error).empty());
    }
}

TEST_F(OvrinNetScanTest, ANetThatDoesNotLoadDisablesOnlyItself) {
    struct Case {
        std::string detector;
        std::string superResolution;
        const char* failLine;
        int detectorLoaded, superResolutionLoaded;
    };
    // Cut files, missing files and each model in the other's role.
    const Case cases[] = {
        {cut(DetectorModel), SuperResolutionModel, "fail model:", 0, 1},
        {DetectorModel, cut(SuperResolutionModel), "fail model sr:", 1, 0},
        {"missing.bin", SuperResolutionModel, "fail model:", 0, 1},
        {SuperResolutionModel, SuperResolutionModel, "fail model:", 0, 1},
        {DetectorModel, DetectorModel, "fail model sr:", 1, 0},
    };
    for (const Case& c : cases) {
        DiagnosticCapture capture;
        drav::testing::ScopedLogCapture log;
        OvrinDecode engine;
        ASSERT_EQ(engine.Init(aiMode(OvrinNet::BackendDrav, c.detector, c.superResolution)), 0);
        EXPECT_EQ(engine.detectorLoaded(), c.detectorLoaded != 0) << c.detector;
        EXPECT_EQ(engine.superResolutionLoaded(), c.superResolutionLoaded != 0) << c.superResolution;
        const std::vector<std::string> lines = capture.lines();
        ASSERT_EQ(lines.size(), 2u) << c.detector << " " << c.superResolution;
        EXPECT_NE(lines[0].find(c.failLine), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], initLine(0, c.detectorLoaded, c.superResolutionLoaded));
        // The framework says why in its own log.
        EXPECT_FALSE(log.texts(drav::logging::LogLevel::Error).empty()) << c.detector << " " << c.superResolution;
    }

    // Without its detector the engine reads the whole picture, as before.
    const bcode::testing::GreyRaster qr = bcode::testing::qrOnCanvas("whole picture", 3, 320, 240, 100, 50);
    OvrinDecode engine;
    {
        drav::testing::ScopedLogCapture log;
        ASSERT_EQ(engine.Init(aiMode(OvrinNet::BackendDrav, cut(DetectorModel))), 0);
    }
    ASSERT_EQ(engine.SetReaders({2}), 0);
    ASSERT_EQ(engine.ScanImage(qr.pixels.data(), qr.width, qr.height), 0);
    std::vector<OVRIN_RESULT> results;
    ASSERT_EQ(engine.GetResults(results), 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].info.text, "whole picture");
    EXPECT_TRUE(engine.detections().empty());
    ASSERT_EQ(engine.packages().size(), 1u);
    EXPECT_EQ(engine.packages()[0].cls, 0);
}

// A white 64 x 64 page with 8 x 8 cells of the given grey levels at
// (column, row).
constexpr int Page = 64;
struct Cell {
    int column, row;
    uint8_t level;
};
std::vector<uint8_t> pageWithCells(const std::vector<Cell>& cells) {
    std::vector<uint8_t> gray(static_cast<size_t>(Page) * Page, 255);
    for (const Cell& cell : cells)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                gray[static_cast<size_t>(cell.row * 8 + y) * Page + cell.column * 8 + x] = cell.level;
    return gray;
}

// The script's page of 240 x 180 pixels with a QR Code and a Data Matrix
// symbol from the reference encoders (ovrin::testing::symbolPage).
// An input area of 208 x 208 makes the detector's input the page itself:
// f = sqrt(43,200 / 43,264) gives 240 x 180 again.
constexpr int SymbolPageInputSize = 208;

// The engine's detections and packages of one scan of the page; the
// detector's input is the page itself (an input area of 64 x 64 by default).
struct PassRun {
    std::vector<VornInfo> detections;
    std::vector<int> packageClasses;
};
PassRun runPass(const OVRIN_MODE& mode, const std::vector<uint8_t>& page, std::vector<int> readers, int width = Page,
                int height = Page, int inputSize = Page) {
    OvrinDecode engine;
    OvrinTuning tuning;
    tuning.minInputSize = inputSize;
    engine.setTuning(tuning);
    PassRun run;
    drav::testing::ScopedLogCapture log;
    EXPECT_EQ(engine.Init(mode), 0);
    EXPECT_EQ(engine.SetReaders(readers), 0);
    EXPECT_EQ(engine.ScanImage(page.data(), width, height), 0);
    run.detections = engine.detections();
    for (const OvrinProcessPackage& package : engine.packages()) run.packageClasses.push_back(package.cls);
    return run;
}

TEST_F(OvrinNetScanTest, DetectionsFollowTheNumpyModelOnBothBackends) {
    const int w = SymbolPageWidth, h = SymbolPageHeight;
    const std::vector<uint8_t> page = ovrin::testing::symbolPage(dir->file("page.u8"));
    const std::vector<float> rows =
        ovrin::testing::referenceDetections(dir->path(), ovrin::testing::unitPicture(page), w, h);
    ASSERT_GE(rows.size(), 12u);
    ASSERT_EQ(rows.size() % 6, 0u);
    // The boxes are the prior boxes themselves: whole pixels of the page.
    std::vector<VornInfo> want;
    for (size_t i = 0; i < rows.size(); i += 6) {
        VornInfo hit;
        hit.label = static_cast<int>(rows[i]);
        hit.score = rows[i + 1];
        hit.x = static_cast<int>(std::lround(rows[i + 2] * w));
        hit.y = static_cast<int>(std::lround(rows[i + 3] * h));
        hit.width = static_cast<int>(std::lround(rows[i + 4] * w)) - hit.x;
        hit.height = static_cast<int>(std::lround(rows[i + 5] * h)) - hit.y;
        want.push_back(hit);
    }
    int labelOne = 0, labelFive = 0;
    for (const VornInfo& hit : want) (hit.label == 1 ? labelOne : labelFive) += 1;
    ASSERT_GT(labelOne, 0);
    ASSERT_GT(labelFive, 0);

    std::vector<VornInfo> drav;
    for (int backend : {OvrinNet::BackendDrav, OvrinNet::BackendVorn}) {
        const PassRun all = runPass(aiMode(backend), page, {0}, w, h, SymbolPageInputSize);
        ASSERT_EQ(all.detections.size(), want.size()) << backend;
        for (size_t i = 0; i < want.size(); ++i) {
            const VornInfo& got = all.detections[i];
            EXPECT_EQ(got.label, want[i].label) << backend << " row " << i;
            EXPECT_NEAR(got.score, want[i].score, 1e-4) << backend << " row " << i;
            // The boxes fall on whole pixels; the engine truncates its
            // single-precision products, which may land just below them.
            EXPECT_NEAR(got.x, want[i].x, 1) << backend << " row " << i;
            EXPECT_NEAR(got.y, want[i].y, 1) << backend << " row " << i;
            EXPECT_NEAR(got.width, want[i].width, 1) << backend << " row " << i;
            EXPECT_NEAR(got.height, want[i].height, 1) << backend << " row " << i;
            if (!drav.empty()) {
                EXPECT_NEAR(got.score, drav[i].score, 1e-4) << "the back ends differ at row " << i;
            }
        }
        // Every detection makes a package with its label's reader class.
        ASSERT_EQ(all.packageClasses.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(all.packageClasses[i], want[i].label == 1 ? 2 : 5);
        // With the QR Code reader alone only the label-1 detections do.
        const PassRun qrOnly = runPass(aiMode(backend), page, {2}, w, h, SymbolPageInputSize);
        EXPECT_EQ(qrOnly.detections.size(), want.size());
        EXPECT_EQ(qrOnly.packageClasses, std::vector<int>(static_cast<size_t>(labelOne), 2));
        if (drav.empty()) drav = all.detections;
    }
}

TEST_F(OvrinNetScanTest, ABlankPageOrAPictureTheDetectorCannotTakeMakesNoPackage) {
    for (int backend : {OvrinNet::BackendDrav, OvrinNet::BackendVorn}) {
        const std::vector<uint8_t> white(static_cast<size_t>(SymbolPageWidth) * SymbolPageHeight, 255);
        const PassRun blank =
            runPass(aiMode(backend), white, {0}, SymbolPageWidth, SymbolPageHeight, SymbolPageInputSize);
        EXPECT_TRUE(blank.detections.empty()) << backend;
        EXPECT_TRUE(blank.packageClasses.empty()) << backend;
    }
    // The layer library's resize needs two pixels each way: its run fails
    // with its line and the scan goes on without packages.
    DiagnosticCapture capture;
    OvrinDecode engine;
    ASSERT_EQ(engine.Init(aiMode(OvrinNet::BackendVorn)), 0);
    ASSERT_EQ(engine.SetReaders({0}), 0);
    const uint8_t dot = 0;
    capture.clear();
    ASSERT_EQ(engine.ScanImage(&dot, 1, 1), 0);
    EXPECT_TRUE(engine.packages().empty());
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("content:ssd_detect_net_.ForwardVorn err"), std::string::npos) << lines[0];
}

TEST_F(OvrinNetScanTest, ABackendOtherThanTheTwoLoadsTheNetsButFindsAndDoublesNothing) {
    OVRIN_MODE mode = aiMode(OvrinNet::BackendDrav);
    mode.nn_backend = 2;
    const std::vector<uint8_t> page = pageWithCells({{1, 1, 120}, {2, 1, 10}});
    const PassRun run = runPass(mode, page, {0});
    EXPECT_TRUE(run.detections.empty());
    EXPECT_TRUE(run.packageClasses.empty());

    drav::testing::ScopedLogCapture log;
    OvrinDecode engine;
    ASSERT_EQ(engine.Init(mode), 0);
    EXPECT_TRUE(engine.detectorLoaded());
    EXPECT_TRUE(engine.superResolutionLoaded());
    ScaleStep step;
    step.scale = 2;
    EXPECT_EQ(
        engine.ScaleImage(bcode::ArrayRef<unsigned char>(page.data(), static_cast<int>(page.size())), Page, Page, step),
        0);
    EXPECT_TRUE(step.image.empty());
    EXPECT_TRUE(engine.superResolutionRuns().empty());
}

// A 100 x 100 crop with edges everywhere; its border shows the net: the
// doubling net pads with black, the bilinear doubling repeats the edge.
std::vector<uint8_t> crop(int side) {
    std::vector<uint8_t> gray(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            gray[static_cast<size_t>(y) * side + x] = static_cast<uint8_t>(((x / 3 + y / 5) % 2) ? 230 : 20 + x);
    return gray;
}

ScaleStep doubled(OvrinDecode& engine, const std::vector<uint8_t>& gray, int side) {
    ScaleStep step;
    step.scale = 2;
    EXPECT_EQ(
        engine.ScaleImage(bcode::ArrayRef<unsigned char>(gray.data(), static_cast<int>(gray.size())), side, side, step),
        0);
    return step;
}

ScaleStep bilinear(const std::vector<uint8_t>& gray, int side) {
    ScaleStep step;
    EXPECT_EQ(OvrinDecode::UpscaleTwice(bcode::ArrayRef<unsigned char>(gray.data(), static_cast<int>(gray.size())),
                                        side, side, step.image, step.width, step.height),
              0);
    return step;
}

bool sameImage(const ScaleStep& a, const ScaleStep& b) {
    if (a.width != b.width || a.height != b.height || a.image.size() != b.image.size()) return false;
    for (int i = 0; i < a.image.size(); ++i)
        if (a.image[i] != b.image[i]) return false;
    return true;
}

TEST_F(OvrinNetScanTest, ScaleTwoUsesTheNetOnSmallStillCrops) {
    const int side = 100;
    const std::vector<uint8_t> gray = crop(side);
    const std::vector<float> reference =
        ovrin::testing::referenceDoubling(dir->path(), ovrin::testing::unitPicture(gray), side, side);
    ASSERT_EQ(reference.size(), static_cast<size_t>(4 * side * side));
    const ScaleStep plain = bilinear(gray, side);

    for (int backend : {OvrinNet::BackendDrav, OvrinNet::BackendVorn}) {
        drav::testing::ScopedLogCapture log;
        OvrinDecode engine;
        ASSERT_EQ(engine.Init(aiMode(backend)), 0);
        const ScaleStep step = doubled(engine, gray, side);
        ASSERT_EQ(step.width, 2 * side);
        ASSERT_EQ(step.height, 2 * side);
        // Drav rounds, Vorn truncates: both within one grey level.
        for (size_t i = 0; i < reference.size(); ++i)
            ASSERT_NEAR(step.image[static_cast<int>(i)], std::clamp(reference[i], 0.0f, 1.0f) * 255, 1.0)
                << backend << " pixel " << i;
        EXPECT_FALSE(sameImage(step, plain));
        ASSERT_EQ(engine.superResolutionRuns().size(), 1u);
        EXPECT_EQ(engine.superResolutionRuns()[0].outWidth, 2 * side);
    }

    // Video frames, crops of SR_TH or more, and SR_TH 0: the bilinear doubling.
    struct Case {
        bool video;
        int limit;
        int side;
    };
    const Case cases[] = {{true, 160, side}, {false, 0, side}, {false, 160, 160}, {false, 101, side}};
    for (const Case& c : cases) {
        drav::testing::ScopedLogCapture log;
        OvrinDecode engine;
        OvrinTuning tuning;
        tuning.superResolutionLimit = c.limit;
        engine.setTuning(tuning);
        OVRIN_MODE mode = aiMode(OvrinNet::BackendDrav);
        mode.still_image = c.video ? 0 : 1;
        ASSERT_EQ(engine.Init(mode), 0);
        ASSERT_TRUE(engine.superResolutionLoaded());
        const std::vector<uint8_t> picture = crop(c.side);
        const ScaleStep step = doubled(engine, picture, c.side);
        const bool net = !c.video && c.side < c.limit;
        EXPECT_EQ(sameImage(step, bilinear(picture, c.side)), !net) << c.video << " " << c.limit << " " << c.side;
        EXPECT_EQ(engine.superResolutionRuns().size(), net ? 1u : 0u);
    }
}

}  // namespace
}  // namespace ovrin_net_scan_test
