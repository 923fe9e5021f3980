// The result protocol's video parts on their own: the equal-text rule on
// hand-made results, the frame cache, the status codes of the frame cache
// and of the video classification, and still images through the filter.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/engine/OvrinDecode.h"
#include "barcode/engine/testing/OvrinDecodeTestView.h"
#include "barcode/engine/testing/ScriptedDetectionPass.h"
#include "barcode/testing/GreyRaster.h"
#include "barcode/testing/QrCanvas.h"
#include "support/testing/ManualClock.h"

namespace {

using bcode::testing::GreyRaster;

OVRIN_RESULT handMade(int id, const std::string& text, int frameDistance) {
    OVRIN_RESULT result;
    result.id = id;
    result.info.text = text;
    result.frameDistance = frameDistance;
    return result;
}

struct ResultSpec {
    std::string text;
    int frameDistance;
};

TEST(OvrinEqualTexts, KeepsTheNewerOfTwoEqualTexts) {
    struct Case {
        const char* name;
        std::vector<ResultSpec> results;
        // Ids (positions in the input) that stay, in order.
        std::vector<int> kept;
    };
    const std::vector<Case> cases = {
        // The later one is older: it goes.
        {"(0, 1)", {{"A", 0}, {"A", 1}}, {0}},
        // The earlier one is older: it goes.
        {"(2, 1)", {{"A", 2}, {"A", 1}}, {1}},
        // Equally old, not both 0: the later one goes.
        {"(1, 1)", {{"A", 1}, {"A", 1}}, {0}},
        // Both decoded in this scan: both stay.
        {"(0, 0)", {{"A", 0}, {"A", 0}}, {0, 1}},
        {"unequal texts", {{"A", 3}, {"B", 1}}, {0, 1}},
        // Same length, one byte apart; and a prefix.
        {"near texts", {{"AB", 1}, {"AC", 2}, {"A", 0}}, {0, 1, 2}},
        // The first goes for the second, which then also meets the third
        // and stays (it is younger).
        {"chain", {{"A", 3}, {"A", 1}, {"A", 2}}, {1}},
        // Pairs of different texts are reduced each on its own.
        {"two pairs", {{"A", 2}, {"B", 0}, {"A", 0}, {"B", 4}}, {1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<OVRIN_RESULT> results;
        for (size_t i = 0; i < c.results.size(); ++i) {
            results.push_back(handMade(static_cast<int>(i), c.results[i].text, c.results[i].frameDistance));
        }
        OvrinDecode::ReduceEqualTexts(results);
        std::vector<int> kept;
        for (const OVRIN_RESULT& result : results) kept.push_back(result.id);
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

// A video engine with AI whose scripted detector reports one QR box per scan.
struct VideoEngine {
    vantel::testing::ManualClock clock;
    std::shared_ptr<ovrin::testing::ScriptedDetectionPass> pass =
        std::make_shared<ovrin::testing::ScriptedDetectionPass>(clock);
    OvrinDecode engine{clock};

    void start(bool video, bool ai, bool detector) {
        OVRIN_MODE mode;
        mode.still_image = video ? 0 : 1;
        mode.use_ai = ai ? 1 : 0;
        ASSERT_EQ(engine.Init(mode), 0);
        ASSERT_EQ(engine.SetReaders({2}), 0);
        if (detector) engine.SetDetectionPass(pass);
    }

    void scan() {
        const GreyRaster blank = bcode::testing::uniformRaster(200, 100, 255);
        ASSERT_EQ(engine.ScanImage(blank.pixels.data(), blank.width, blank.height), 0);
    }
};

TEST(OvrinFrameCache, WritesFiveSlotsInTurnAndReleaseEmptiesThem) {
    VideoEngine video;
    video.start(true, true, true);
    const OvrinDecodeTestView view(video.engine);
    // Scan k (1..7) reports k boxes of 10 x 10 at x = 20k.
    for (int k = 1; k <= 7; ++k) {
        video.pass->addScan(std::vector<ovrin::testing::ScriptedDetection>(k, {1, 20 * k, 5, 10, 10, 0.5f}), 0);
    }
    const std::vector<int> nextAfter = {1, 2, 3, 4, 0, 1, 2};
    for (int k = 1; k <= 7; ++k) {
        video.scan();
        EXPECT_EQ(view.nextFrameSlot(), nextAfter[k - 1]) << k;
    }
    // Slots 0 and 1 were overwritten by scans 6 and 7; 2..4 hold scans 3..5.
    const std::vector<int> scanInSlot = {6, 7, 3, 4, 5};
    ASSERT_EQ(video.engine.frameCache().size(), 5u);
    for (size_t slot = 0; slot < 5; ++slot) {
        const int k = scanInSlot[slot];
        const std::vector<OvrinBox>& boxes = video.engine.frameCache()[slot];
        ASSERT_EQ(boxes.size(), static_cast<size_t>(k)) << slot;
        const float x0 = static_cast<float>(20 * k);
        EXPECT_EQ(boxes[0].corners, (std::vector<OvrinPoint>{{x0, 5}, {x0 + 10, 5}, {x0 + 10, 15}, {x0, 15}}));
        EXPECT_EQ(boxes[0].cls, 2);
        EXPECT_EQ(boxes[0].score, 0.5f);
    }
    EXPECT_EQ(video.engine.Release(), 0);
    EXPECT_EQ(view.nextFrameSlot(), 0);
    ASSERT_EQ(video.engine.frameCache().size(), 5u);
    for (const std::vector<OvrinBox>& slot : video.engine.frameCache()) EXPECT_TRUE(slot.empty());
}

TEST(OvrinFrameCache, StillScansAndScansWithoutAiWriteNoSlot) {
    for (const bool video : {false, true}) {
        VideoEngine engine;
        engine.start(video, !video, !video);
        engine.pass->addScan({{1, 20, 5, 10, 10, 0.5f}}, 0);
        engine.scan();
        for (const std::vector<OvrinBox>& slot : engine.engine.frameCache()) EXPECT_TRUE(slot.empty()) << video;
        EXPECT_EQ(OvrinDecodeTestView(engine.engine).nextFrameSlot(), 0) << video;
    }
}

TEST(OvrinVideoCodes, FrameCacheAndClassificationReportWhatIsMissing) {
    const std::vector<OvrinBox> filled(2, OvrinBox{});
    auto codes = [&](OvrinDecode& engine) {
        std::vector<OvrinBox> slot = filled;
        const int cache = engine.UpdateFrameCache(slot);
        EXPECT_TRUE(slot.empty()) << "the slot is emptied whatever the code";
        std::vector<OVRIN_RESULT> results = {handMade(0, "A", 0), handMade(1, "B", 0)};
        results[0].info.videoStatus = 2;
        results[1].info.videoStatus = 1;
        const int classify = engine.ClassifyVideoResults(results, 1, 1);
        if (classify == 0) {
            EXPECT_EQ(results[0].id, 0);
            EXPECT_EQ(results[1].id, 1);
            EXPECT_EQ(results[0].info.videoStatus, 0);
            EXPECT_EQ(results[1].info.videoStatus, 0);
        } else {
            EXPECT_EQ(results[0].info.videoStatus, 2) << "left alone";
        }
        return std::vector<int>{cache, classify};
    };
    {
        // No AI: -1 for both (also outside video mode for the classification).
        VideoEngine none;
        EXPECT_EQ(codes(none.engine), (std::vector<int>{-1, -1}));
        none.start(true, false, false);
        EXPECT_EQ(codes(none.engine), (std::vector<int>{-1, -1}));
    }
    {
        // AI in still mode with a detector: the cache is written only for
        // video scans, but answers for any; the classification is video only.
        VideoEngine still;
        still.start(false, true, true);
        still.scan();
        EXPECT_EQ(codes(still.engine), (std::vector<int>{0, -1}));
    }
    {
        // AI in video mode without a detector: -2.
        VideoEngine noDetector;
        noDetector.start(true, true, false);
        EXPECT_EQ(codes(noDetector.engine), (std::vector<int>{-2, -2}));
        // A failed Init leaves the engine uninitialised (AI still set): -2.
        noDetector.engine.SetDetectionPass(noDetector.pass);
        OVRIN_MODE bad;
        bad.mode = 2;
        bad.still_image = 0;
        ASSERT_EQ(noDetector.engine.Init(bad), -1);
        EXPECT_EQ(codes(noDetector.engine), (std::vector<int>{-2, -2}));
    }
    {
        // With a detector, before a scan and after SetReaders: -3; after a
        // scan: 0.
        VideoEngine ready;
        ready.start(true, true, true);
        EXPECT_EQ(codes(ready.engine), (std::vector<int>{-3, -3}));
        ready.scan();
        EXPECT_EQ(codes(ready.engine), (std::vector<int>{0, 0}));
        ASSERT_EQ(ready.engine.SetReaders({2}), 0);
        EXPECT_EQ(codes(ready.engine), (std::vector<int>{-3, -3}));
    }
}

TEST(OvrinStillResults, ThroughTheFilterEqualTheResultsWithoutIt) {
    const GreyRaster picture = bcode::testing::qrOnCanvas("STILL-FILTER", 3, 240, 200, 40, 30);
    std::vector<std::vector<OVRIN_RESULT>> runs;
    for (const int filterSwitch : {3, 0, 3}) {
        OvrinDecode engine;
        OvrinTuning tuning;
        tuning.filterSwitch = filterSwitch;
        engine.setTuning(tuning);
        ASSERT_EQ(engine.Init(stillScanMode()), 0);
        ASSERT_EQ(engine.SetReaders({2}), 0);
        // Two scans of one engine: a still scan starts with no tracks, so
        // the filter never remembers the scan before.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(engine.ScanImage(picture.pixels.data(), picture.width, picture.height), 0);
            std::vector<OVRIN_RESULT> results;
            ASSERT_EQ(engine.GetResults(results), 1) << filterSwitch;
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].info.text, "STILL-FILTER");
            EXPECT_EQ(results[0].confidence, 1.0f);
            EXPECT_EQ(results[0].frameDistance, 0);
            EXPECT_EQ(results[0].id, 0);
            EXPECT_EQ(results[0].cls, 0);
            EXPECT_EQ(results[0].corners.size(), 4u);
            runs.push_back(results);
        }
    }
    for (size_t i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i][0].corners, runs[0][0].corners) << i;
        EXPECT_EQ(runs[i][0].info.points, runs[0][0].info.points) << i;
        EXPECT_EQ(runs[i][0].info.formatName, runs[0][0].info.formatName) << i;
        EXPECT_EQ(runs[i][0].score, runs[0][0].score) << i;
    }
}

}  // namespace
