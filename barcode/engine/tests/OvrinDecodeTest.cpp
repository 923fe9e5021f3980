// The engine core: set-up, reader classes, the result protocol and the scan
// of whole images at their scale steps.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/engine/OvrinDecode.h"
#include "barcode/testing/DiagnosticCapture.h"
#include "barcode/testing/GreyRaster.h"
#include "barcode/testing/QrCanvas.h"

namespace {

using bcode::testing::DiagnosticCapture;
using bcode::testing::GreyRaster;

// The tests take this as their base and change single fields from it, such as mode or use_ai.
// Fields not set here keep the defaults of OVRIN_MODE.
OVRIN_MODE stillMode() {
    OVRIN_MODE mode;
    mode.mode = 1;
    mode.still_image = 1;
    return mode;
}

// An engine reading QR Codes at scale 1 only (both step rules off).
void setUpScaleOneOnly(OvrinDecode& engine) {
    OvrinTuning tuning;
    tuning.upsample = false;
    tuning.downsample = false;
    engine.setTuning(tuning);
    // A fatal gtest assertion returns only from the function it stands in, so after a failure here
    // the calling test still runs on. It also needs that function to return void, which is why the
    // engine comes in by reference.
    ASSERT_EQ(engine.Init(stillMode()), 0);
    ASSERT_EQ(engine.SetReaders({2}), 0);
}

// Keeps the order of the plan, so a comparison with the result checks which scale is tried first
// as well as which scales are there.
std::vector<float> stepScales(const OvrinProcessPackage& package) {
    std::vector<float> scales;
    for (const ScaleStep& step : package.steps) scales.push_back(step.scale);
    return scales;
}

TEST(OvrinDecodeSetup, ModeOtherThanZeroOrOneFailsSilently) {
    DiagnosticCapture capture;
    OvrinDecode engine;
    OVRIN_MODE mode = stillMode();
    mode.mode = 2;
    EXPECT_EQ(engine.Init(mode), -1);
    EXPECT_FALSE(engine.initialised());
    EXPECT_TRUE(capture.lines().empty());
    // Without a successful Init the reader classes are refused with 255, the same code that
    // SetReaders gives on an engine where Init was never called.
    EXPECT_EQ(engine.SetReaders({2}), 255);
    const GreyRaster blank = bcode::testing::uniformRaster(64, 64, 255);
    // ScanImage returns 0 even though the engine is not set up, so its return value does not show
    // that a scan took place. GetResults tells the difference with -1.
    EXPECT_EQ(engine.ScanImage(blank.pixels.data(), 64, 64), 0);
    std::vector<OVRIN_RESULT> results;
    EXPECT_EQ(engine.GetResults(results), -1);
}

TEST(OvrinDecodeSetup, InitReportsItsStateAndNamedNetsThatDoNotLoad) {
    DiagnosticCapture capture;
    OvrinDecode engine;
    OVRIN_MODE mode = stillMode();
    mode.use_ai = 1;
    mode.detect_model_path = "/nowhere/res2.bin";
    ASSERT_EQ(engine.Init(mode), 0);
    EXPECT_TRUE(engine.initialised());
    const std::vector<std::string> lines = capture.lines();
    // A net that fails to load costs one line naming its path, and the summary line follows. Init
    // still returns 0, so a caller learns of the missing net from these lines and not from the
    // return code.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("fail model: /nowhere/res2.bin"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "FFLOG_Info---Ovrin Init success.try_video=0,detect_net init=0,uper_resolution_net init=0.");
    // The frame cache has its five entries straight after Init, before any image has been scanned.
    EXPECT_EQ(engine.frameCache().size(), 5u);
}

TEST(OvrinDecodeSetup, SetReadersBuildsTheClassMask) {
    OvrinDecode engine;
    EXPECT_EQ(engine.SetReaders({2, 3}), 255);
    ASSERT_EQ(engine.Init(stillMode()), 0);
    EXPECT_EQ(engine.classMask(), 0u);
    // An empty class list has its own code, 254, apart from the 255 for a missing Init. Neither
    // refusal sets a bit in the mask.
    EXPECT_EQ(engine.SetReaders({}), 254);
    EXPECT_EQ(engine.classMask(), 0u);

    struct Case {
        std::vector<int> classes;
        uint32_t mask;
    };
    // Class n sets bit n: {2, 3} gives 0x04 | 0x08 = 0x0c and {1, 5} gives 0x02 | 0x20 = 0x22.
    // Class 0 stands for bits 0 to 30 together. The bit number wraps at 32, so class 33 lands on
    // bit 1 and gives 0x02.
    const Case cases[] = {{{0}, 0x7fffffffu}, {{2, 3}, 0x0cu}, {{1, 5}, 0x22u}, {{33}, 0x02u}};
    for (const Case& c : cases) {
        // The same engine serves all four cases, so each call must replace the mask. If bits were
        // added to the old ones, {2, 3} after {0} would still read 0x7fffffff.
        ASSERT_EQ(engine.SetReaders(c.classes), 0);
        EXPECT_EQ(engine.classMask(), c.mask);
    }
}

TEST(OvrinDecodeSetup, HintsForAPackageFollowTheEnabledClasses) {
    using F = bcode::BarcodeFormat;
    OvrinDecode engine;
    ASSERT_EQ(engine.Init(stillMode()), 0);
    ASSERT_EQ(engine.SetReaders({2, 3}), 0);
    // Type 0 asks for the formats of all enabled classes at once, while another number asks for
    // that class alone and yields formats only if it is enabled.
    engine.SetHintsForType(0);
    for (int value = 1; value < bcode::BARCODE_FORMAT_COUNT; ++value) {
        const F format = static_cast<F>(value);
        EXPECT_EQ(engine.hints().containsFormat(format), format == F::QR_CODE || format == F::VQ_CODE)
            << bcode::barcodeFormatName(format);
    }
    engine.SetHintsForType(1);  // not enabled: no format at all
    // The flags word can carry other bits above the formats, so the mask keeps just the lowest
    // BARCODE_FORMAT_COUNT bits before the comparison with zero.
    EXPECT_EQ(engine.hints().getFlags() & ((1u << bcode::BARCODE_FORMAT_COUNT) - 1), 0u);

    // Changing the readers does not by itself show in the hints checked here; SetHintsForType is
    // called again to rebuild them from the new mask.
    ASSERT_EQ(engine.SetReaders({1}), 0);
    engine.SetHintsForType(0);
    for (F format : {F::CODE_25, F::CODE_39, F::CODE_93, F::CODE_128, F::ITF, F::CODABAR, F::UPC_A, F::UPC_E, F::EAN_8,
                     F::EAN_13, F::RSS_14}) {
        EXPECT_TRUE(engine.hints().containsFormat(format)) << bcode::barcodeFormatName(format);
    }
    EXPECT_FALSE(engine.hints().containsFormat(F::QR_CODE));
    // The extension is not switched on along with the UPC and EAN formats of class 1.
    EXPECT_FALSE(engine.hints().containsFormat(F::UPC_EAN_EXTENSION));
}

TEST(OvrinDecodeResults, ProtocolBeforeAndAfterAScan) {
    OvrinDecode engine;
    std::vector<OVRIN_RESULT> results;
    EXPECT_EQ(engine.GetResults(results), -1);
    ASSERT_EQ(engine.Init(stillMode()), 0);
    ASSERT_EQ(engine.SetReaders({2, 3}), 0);
    // Set-up alone is not enough: until an image has been scanned the answer stays -1, the same as
    // before Init.
    EXPECT_EQ(engine.GetResults(results), -1);

    const GreyRaster blank = bcode::testing::uniformRaster(200, 120, 255);
    ASSERT_EQ(engine.ScanImage(blank.pixels.data(), blank.width, blank.height), 0);
    // Zero means that a scan ran and found nothing, which callers must keep apart from -1, where
    // there is no scan to report on.
    EXPECT_EQ(engine.GetResults(results), 0);
    EXPECT_TRUE(results.empty());

    const GreyRaster code = bcode::testing::qrOnCanvas("engine protocol", 4, 320, 240, 40, 30);
    // A new scan needs no Release in between; its results take the place of the empty ones from
    // the blank image.
    ASSERT_EQ(engine.ScanImage(code.pixels.data(), code.width, code.height), 0);
    EXPECT_EQ(engine.GetResults(results), 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(engine.GetResults(results), 1);  // repeatable
    // The vector already held one record before the second call, so a size of 1 shows that
    // GetResults replaces its content and does not append.
    ASSERT_EQ(results.size(), 1u);

    // Release may be called twice in a row. It drops the scan, so GetResults goes back to -1, but
    // the engine stays initialised.
    EXPECT_EQ(engine.Release(), 0);
    EXPECT_EQ(engine.Release(), 0);
    EXPECT_EQ(engine.GetResults(results), -1);
    EXPECT_TRUE(engine.initialised());
}

TEST(OvrinDecodeResults, ResultRecordOfAStillScan) {
    OvrinDecode engine;
    ASSERT_EQ(engine.Init(stillMode()), 0);
    ASSERT_EQ(engine.SetReaders({2, 3}), 0);
    // 320 x 240 is below the size limit: steps 1 then 2; scale 1 reads it.
    const GreyRaster code = bcode::testing::qrOnCanvas("HELLO 59", 4, 320, 240, 100, 50);
    ASSERT_EQ(engine.ScanImage(code.pixels.data(), code.width, code.height), 0);
    std::vector<OVRIN_RESULT> results;
    ASSERT_EQ(engine.GetResults(results), 1);
    ASSERT_EQ(results.size(), 1u);
    const OVRIN_RESULT& result = results[0];
    EXPECT_EQ(result.info.text, "HELLO 59");
    EXPECT_EQ(result.info.formatName, "QR_CODE");
    EXPECT_EQ(result.info.formatIndex, static_cast<int>(bcode::BarcodeFormat::QR_CODE));
    // This string lists the steps planned for the package, not the one that succeeded: 2 is named
    // although scale 1 already read the symbol.
    EXPECT_EQ(result.info.strings[3], "1|2");
    // The scale of the step that decoded, in percent: 100 for scale 1 here, and 50 in the
    // half-size test below.
    EXPECT_EQ(result.info.numbers[0], 100);
    EXPECT_FLOAT_EQ(result.confidence, 1.0f);
    EXPECT_EQ(result.frameDistance, 0);
    EXPECT_EQ(result.id, 0);
    EXPECT_EQ(result.cls, 0);
    // Without the detector the corners are the bounding box of the points.
    ASSERT_GE(result.info.points.size(), 3u);
    ASSERT_EQ(result.corners.size(), 4u);
    // The start values lie far outside any coordinate of a 320 x 240 image, so the first point
    // replaces all four of them.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const OvrinPoint& p : result.info.points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Corners run from the top left to the top right, bottom right and bottom left, which is
    // clockwise with y pointing down. Code that indexes them relies on this order.
    EXPECT_EQ(result.corners[0], (OvrinPoint{minX, minY}));
    EXPECT_EQ(result.corners[1], (OvrinPoint{maxX, minY}));
    EXPECT_EQ(result.corners[2], (OvrinPoint{maxX, maxY}));
    EXPECT_EQ(result.corners[3], (OvrinPoint{minX, maxY}));
}

// A symbol in a large picture is read at half size first; its points come
// back in the picture's own coordinates.
TEST(OvrinDecodeResults, PointsOfAHalfSizeStepMapBackToTheImage) {
    OvrinDecode engine;
    ASSERT_EQ(engine.Init(stillMode()), 0);
    ASSERT_EQ(engine.SetReaders({2}), 0);
    const int left = 600, top = 300, module = 8;
    const GreyRaster code = bcode::testing::qrOnCanvas("MAPPED", module, 1000, 800, left, top);
    ASSERT_EQ(engine.ScanImage(code.pixels.data(), code.width, code.height), 0);
    // Half of 1000 x 800 is 500 x 400, still large enough for the half-size step to go first. The
    // rest of the test depends on that order, since scale 1 must not get the chance to decode
    // first.
    ASSERT_EQ(stepScales(engine.packages()[0]), (std::vector<float>{0.5f, 1.0f}));
    std::vector<OVRIN_RESULT> results;
    ASSERT_EQ(engine.GetResults(results), 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].info.strings[3], "0.5|1");
    EXPECT_EQ(results[0].info.numbers[0], 50);
    // The same picture read at scale 1 alone: the points agree to within
    // the half-size step's resolution, so they were scaled and not left in
    // the half-size picture's coordinates.
    OvrinDecode fullSize;
    setUpScaleOneOnly(fullSize);
    ASSERT_EQ(fullSize.ScanImage(code.pixels.data(), code.width, code.height), 0);
    std::vector<OVRIN_RESULT> reference;
    ASSERT_EQ(fullSize.GetResults(reference), 1);
    ASSERT_EQ(reference[0].info.strings[3], "1");
    const std::vector<OvrinPoint>& half = results[0].info.points;
    const std::vector<OvrinPoint>& full = reference[0].info.points;
    // The loop pairs the points by index, so both scans must return equally many, in the same
    // order.
    ASSERT_EQ(half.size(), full.size());
    for (size_t i = 0; i < half.size(); ++i) {
        // One pixel at half size covers two in the full image, so the two readings can differ by a
        // pixel or two; 3.0 leaves room for that.
        EXPECT_NEAR(half[i].x, full[i].x, 3.0) << i;
        EXPECT_NEAR(half[i].y, full[i].y, 3.0) << i;
        // Inside the symbol's place on the canvas (29 modules with the quiet zone).
        EXPECT_GT(half[i].x, left);
        EXPECT_LT(half[i].x, left + 29 * module);
        EXPECT_GT(half[i].y, top);
        EXPECT_LT(half[i].y, top + 29 * module);
    }
}

TEST(OvrinDecodeScan, StepsOfWholeImages) {
    struct Case {
        int width;
        int height;
        std::vector<float> scales;
    };
    // With the limit at 300, one side below it makes an image small and adds the doubled step, as
    // for 1000 x 150. Otherwise a half step is planned, first for 1000 x 800 but second for 500 x
    // 400, whose half is only 250 x 200.
    const Case cases[] = {
        {1000, 800, {0.5f, 1.0f}}, {500, 400, {1.0f, 0.5f}}, {150, 150, {1.0f, 2.0f}},
        {1000, 150, {1.0f, 2.0f}}, {160, 400, {1.0f}},  // half width 80: no half step, 1 only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        OvrinDecode engine;
        OvrinTuning tuning;
        tuning.otherLimit = c.width == 160 ? 150 : 300;  // so that 160 x 400 is not small
        engine.setTuning(tuning);
        ASSERT_EQ(engine.Init(stillMode()), 0);
        ASSERT_EQ(engine.SetReaders({2}), 0);
        // A plain raster holds nothing to decode, so no hit can end the scan early and the later
        // steps get their sizes too.
        const GreyRaster blank = bcode::testing::uniformRaster(c.width, c.height, 200);
        ASSERT_EQ(engine.ScanImage(blank.pixels.data(), c.width, c.height), 0);
        // Without detection the whole image travels as a single package.
        ASSERT_EQ(engine.packages().size(), 1u);
        EXPECT_EQ(stepScales(engine.packages()[0]), c.scales);
        // Every step was made at its size.
        for (const ScaleStep& step : engine.packages()[0].steps) {
            // Sizes round up, so an odd side keeps its last pixel: 101 at scale 0.5 would give 51.
            EXPECT_EQ(step.width, static_cast<int>(std::ceil(c.width * step.scale)));
            EXPECT_EQ(step.height, static_cast<int>(std::ceil(c.height * step.scale)));
        }
    }
}

TEST(OvrinDecodeScan, BothSwitchesOffDecodeAtScaleOneOnly) {
    OvrinDecode engine;
    setUpScaleOneOnly(engine);
    const GreyRaster code = bcode::testing::qrOnCanvas("ONE STEP", 4, 320, 240, 20, 20);
    ASSERT_EQ(engine.ScanImage(code.pixels.data(), code.width, code.height), 0);
    // At default tuning 320 x 240 gets the steps 1 and 2. With both rules off planScaleSteps can
    // leave a package without steps, yet the scan still works with one step of scale 1.
    EXPECT_EQ(stepScales(engine.packages()[0]), (std::vector<float>{1.0f}));
    std::vector<OVRIN_RESULT> results;
    ASSERT_EQ(engine.GetResults(results), 1);
    EXPECT_EQ(results[0].info.strings[3], "1");
}

TEST(OvrinDecodeScan, ImagesTheEngineCannotHoldFindNothing) {
    OvrinDecode engine;
    ASSERT_EQ(engine.Init(stillMode()), 0);
    ASSERT_EQ(engine.SetReaders({2}), 0);
    const unsigned char pixel = 0;
    struct Case {
        const unsigned char* grey;
        int width;
        int height;
    };
    // A single pixel is enough as a buffer because these sizes must be refused before anything is
    // read. The last case has 2 to the power of 32 pixels, a product that does not fit in 32 bits.
    const Case cases[] = {{nullptr, 10, 10}, {&pixel, 0, 10}, {&pixel, 10, -1}, {&pixel, 65536, 65536}};
    for (const Case& c : cases) {
        ASSERT_EQ(engine.ScanImage(c.grey, c.width, c.height), 0);
        EXPECT_TRUE(engine.packages().empty());
        std::vector<OVRIN_RESULT> results;
        // On an initialised engine a refused image counts as a scan without results, so the answer
        // is 0 and not -1.
        EXPECT_EQ(engine.GetResults(results), 0);
    }
}

TEST(OvrinDecodeScan, RealScanImageRefusesWhatItCannotScan) {
    OvrinDecode engine;
    bcode::Ref<bcode::Result> result;
    bcode::ArrayRef<unsigned char> image(16);
    // The 4 x 4 size matches the 16 bytes exactly, so the missing Init is the only reason for -1.
    EXPECT_EQ(engine.RealScanImage(image, 4, 4, result), -1);
    ASSERT_EQ(engine.Init(stillMode()), 0);
    EXPECT_EQ(engine.RealScanImage(image, 0, 4, result), -2);
    EXPECT_EQ(engine.RealScanImage(bcode::ArrayRef<unsigned char>(), 4, 4, result), -2);
    EXPECT_EQ(engine.RealScanImage(image, 5, 4, result), -2);  // more than the image holds
    ASSERT_EQ(engine.SetReaders({2}), 0);
    // RealScanImage is called directly here, so the test sets the formats to look for itself.
    engine.SetHintsForType(0);
    // The image is accepted this time, and 253 reports that nothing was decoded. The smallest QR
    // Code has 21 modules a side, so 4 x 4 pixels cannot hold one.
    EXPECT_EQ(engine.RealScanImage(image, 4, 4, result), 253);
}

}  // namespace
