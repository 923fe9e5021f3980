// Matching detections to code tracks: the box overlap, the order by distance
// from the image centre, the video track limit, and still images whose
// tracks live for one scan. The detector is the scripted pass.
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/engine/OvrinDecode.h"
#include "barcode/engine/testing/CodeFrames.h"
#include "barcode/engine/testing/ScriptedDetectionPass.h"
#include "barcode/testing/DiagnosticCapture.h"
#include "barcode/testing/GreyRaster.h"
#include "support/testing/ManualClock.h"

namespace {

using bcode::testing::GreyRaster;
using ovrin::testing::ScriptedDetection;

std::vector<OvrinPoint> fourCorners(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(OvrinBoxIoU, OverlapOfCornerLists) {
    struct Case {
        const char* name;
        std::vector<OvrinPoint> a;
        std::vector<OvrinPoint> b;
        float iou;
    };
    const std::vector<Case> cases = {
        // 90 x 90 = 8100 over 10000 + 10000 - 8100 = 11900: 0.68067, above
        // the track threshold 0.68.
        {"shift 10", fourCorners(0, 0, 100, 100), fourCorners(10, 10, 110, 110), 8100.0f / 11900.0f},
        // 89 x 89 = 7921 over 12079: 0.6558, below it.
        {"shift 11", fourCorners(0, 0, 100, 100), fourCorners(11, 11, 111, 111), 7921.0f / 12079.0f},
        // The edges are truncated before the intersection: 100 - 10 = 90 in
        // both directions; the union 99.5^2 + 99.6^2 - 8100 = 11720.41 is
        // truncated to 11720.
        {"fractions", fourCorners(0.9f, 0.9f, 100.5f, 100.5f), fourCorners(10.7f, 10.7f, 110.2f, 110.2f),
         8100.0f / 11720.0f},
        {"3 corners", {{0, 0}, {100, 0}, {100, 100}}, {{0, 0}, {100, 0}, {100, 100}}, 0.0f},
        {"4 and 2 corners", fourCorners(0, 0, 100, 100), {{0, 0}, {100, 100}}, 0.0f},
        // Two corners are the top left and bottom right as given.
        {"2 corners", {{0, 0}, {100, 100}}, {{10, 10}, {110, 110}}, 8100.0f / 11900.0f},
        {"disjoint", fourCorners(0, 0, 10, 10), fourCorners(20, 20, 30, 30), 0.0f},
        {"touching edges", fourCorners(0, 0, 10, 10), fourCorners(10, 0, 20, 10), 0.0f},
        {"zero union", fourCorners(5, 5, 5, 5), fourCorners(5, 5, 5, 5), 0.0f},
        // Upside-down boxes give a negative union: no overlap.
        {"negative union", fourCorners(10, 0, 0, 10), fourCorners(10, 0, 0, 10), 0.0f},
        {"empty lists", {}, {}, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(OvrinDecode::BoxIoU(c.a, c.b), c.iou) << c.name;
        EXPECT_FLOAT_EQ(OvrinDecode::BoxIoU(c.b, c.a), c.iou) << c.name << " (swapped)";
    }
    EXPECT_GT(OvrinDecode::BoxIoU(cases[0].a, cases[0].b), 0.68f);
    EXPECT_LT(OvrinDecode::BoxIoU(cases[1].a, cases[1].b), 0.68f);
}

constexpr int kSceneWidth = 640;
constexpr int kSceneHeight = 480;
constexpr int kSide = 87;

struct SceneSymbol {
    const char* text;
    int x;
    int y;
};

// Squared distances of the box centres from (320, 240): 24.5, 31164,
// 52304, 83654 and 103104; the one at the top right corner 113414.
const SceneSymbol kNear{"FIVE-1", 280, 200};
const SceneSymbol kLeft{"FIVE-2", 100, 200};
const SceneSymbol kTopRight{"FIVE-3", 460, 60};
const SceneSymbol kTopLeft{"FIVE-4", 40, 30};
const SceneSymbol kBottomRight{"FIVE-5", 540, 380};
const SceneSymbol kCorner{"FAR-AWAY", 550, 0};

GreyRaster sceneOf(const std::vector<SceneSymbol>& symbols) {
    GreyRaster scene = bcode::testing::uniformRaster(kSceneWidth, kSceneHeight, 255);
    for (const SceneSymbol& s : symbols)
        ovrin::testing::pastePiece(scene, ovrin::testing::qrSymbol(s.text, 3), s.x, s.y);
    return scene;
}

std::vector<ScriptedDetection> detectionsOf(const std::vector<SceneSymbol>& symbols) {
    std::vector<ScriptedDetection> detections;
    for (const SceneSymbol& s : symbols) detections.push_back({1, s.x, s.y, kSide, kSide, 0.8f});
    return detections;
}

struct TrackScene {
    vantel::testing::ManualClock clock;
    std::shared_ptr<ovrin::testing::ScriptedDetectionPass> pass =
        std::make_shared<ovrin::testing::ScriptedDetectionPass>(clock);
    OvrinDecode engine{clock};

    void start(bool still, bool gate) {
        OVRIN_MODE mode;
        mode.mode = 1;
        mode.still_image = still ? 1 : 0;
        mode.use_ai = 1;
        mode.video_result_gate = gate ? 1 : 0;
        engine.setTuning(OvrinTuning());
        ASSERT_EQ(engine.Init(mode), 0);
        ASSERT_EQ(engine.SetReaders({2}), 0);
        engine.SetDetectionPass(pass);
    }

    void scan(const std::vector<SceneSymbol>& symbols) {
        pass->addScan(detectionsOf(symbols), 30);
        const GreyRaster scene = sceneOf(symbols);
        ASSERT_EQ(engine.ScanImage(scene.pixels.data(), scene.width, scene.height), 0);
    }

    std::vector<int> trackIds() const {
        std::vector<int> ids;
        for (const OvrinDecode::CodeTrack& track : engine.tracks()) ids.push_back(track.id);
        return ids;
    }

    std::vector<std::string> trackTexts() const {
        std::vector<std::string> texts;
        for (const OvrinDecode::CodeTrack& track : engine.tracks()) texts.push_back(track.info.text);
        return texts;
    }
};

// Detections in an order unlike their distances: ids 0..4 go to the bottom
// right, top right, near, top left and left symbols.
const std::vector<SceneSymbol> kFive = {kBottomRight, kTopRight, kNear, kTopLeft, kLeft};

TEST(OvrinCodeTracks, VideoKeepsTheTracksNearestTheCentreUpToTheLimit) {
    struct Case {
        bool gate;
        bool farTrackMissing;
        std::vector<int> ids;
    };
    const std::vector<Case> cases = {
        // Track limit 4, nothing missing before: near (2), left (4), top
        // right (1), top left (3).
        {false, false, {2, 4, 1, 3}},
        // The gate makes the result limit (3) the track limit.
        {true, false, {2, 4, 1}},
        // A track missing since the scan before (u = 1) raises the limit to
        // 1 + 4; sorted last by its distance it is the one cut, so all five
        // new tracks (ids 1..5) survive.
        {false, true, {3, 5, 2, 4, 1}},
        {true, true, {3, 5, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("gate ") + (c.gate ? "on" : "off") + (c.farTrackMissing ? ", one missing" : ""));
        TrackScene scene;
        scene.start(false, c.gate);
        if (c.farTrackMissing) {
            scene.scan({kCorner});
            scene.scan({});
            ASSERT_EQ(scene.engine.tracks().size(), 1u);
            ASSERT_EQ(scene.engine.tracks()[0].missing, 1);
        }
        scene.scan(kFive);
        EXPECT_EQ(scene.trackIds(), c.ids);
        // Every surviving track was decoded, nearest first.
        const std::vector<std::string> all = {"FIVE-1", "FIVE-2", "FIVE-3", "FIVE-4", "FIVE-5"};
        EXPECT_EQ(scene.trackTexts(), std::vector<std::string>(all.begin(), all.begin() + c.ids.size()));
    }
}

TEST(OvrinCodeTracks, StillImageTracksLiveForOneScan) {
    TrackScene scene;
    scene.start(true, false);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Ids by detection order: top left 0, left 1, near 2, top right 3.
        scene.scan({kTopLeft, kLeft, kNear, kTopRight});
        EXPECT_EQ(scene.trackIds(), (std::vector<int>{2, 1, 3, 0}));
        std::vector<OVRIN_RESULT> results;
        ASSERT_EQ(scene.engine.GetResults(results), 1);
        // The three nearest the centre, nearest first, each with its
        // detection box as corners and a one-entry filter's confidence.
        ASSERT_EQ(results.size(), 3u);
        const std::vector<SceneSymbol> nearest = {kNear, kLeft, kTopRight};
        const std::vector<int> ids = {2, 1, 3};
        for (size_t i = 0; i < 3; ++i) {
            const float x0 = static_cast<float>(nearest[i].x), y0 = static_cast<float>(nearest[i].y);
            EXPECT_EQ(results[i].id, ids[i]);
            EXPECT_EQ(results[i].info.text, nearest[i].text);
            EXPECT_EQ(results[i].corners, fourCorners(x0, y0, x0 + kSide, y0 + kSide));
            EXPECT_EQ(results[i].cls, 2);
            EXPECT_EQ(results[i].score, 0.8f);
            EXPECT_EQ(results[i].confidence, 1.0f);
            EXPECT_EQ(results[i].frameDistance, 0);
        }
    }
}

TEST(OvrinCodeTracks, DetectionsOutsideTheReaderClassesMakeNoPackage) {
    vantel::testing::ManualClock clock;
    auto pass = std::make_shared<ovrin::testing::ScriptedDetectionPass>(clock);
    // Labels 4 (one-dimensional, class 1), 1 (QR Code, class 2), 9 (none),
    // and a QR box hanging over the image's edges.
    pass->addScan(
        {{4, 0, 0, 20, 20, 0.9f}, {1, 10, 10, 30, 30, 0.7f}, {9, 0, 0, 5, 5, 0.9f}, {1, -5, 50, 30, 90, 0.6f}}, 0);
    OvrinDecode engine(clock);
    OVRIN_MODE mode;
    mode.use_ai = 1;
    ASSERT_EQ(engine.Init(mode), 0);
    ASSERT_EQ(engine.SetReaders({2}), 0);
    engine.SetDetectionPass(pass);
    const GreyRaster blank = bcode::testing::uniformRaster(100, 120, 255);
    ASSERT_EQ(engine.ScanImage(blank.pixels.data(), blank.width, blank.height), 0);
    ASSERT_EQ(engine.packages().size(), 2u);
    const OvrinProcessPackage& inside = engine.packages()[0];
    EXPECT_EQ(inside.cls, 2);
    EXPECT_EQ(inside.width, 31);
    EXPECT_EQ(inside.height, 31);
    const OvrinProcessPackage& edge = engine.packages()[1];
    // Clamped: x from 0, x1 = min(-5 + 30, 99) = 25, y1 = min(50 + 90, 119).
    EXPECT_EQ((std::vector<int>{edge.boxX0, edge.boxY0, edge.boxX1, edge.boxY1}), (std::vector<int>{0, 50, 25, 119}));
    EXPECT_EQ(edge.cropX, 0);
    EXPECT_EQ(edge.cropY, 50);
    EXPECT_EQ(edge.score, 0.6f);
}

// Two video sessions back to back on one engine: the second Init starts the
// tracks afresh, so no two live tracks share an id and each result goes
// with the code its track holds.
TEST(OvrinCodeTracks, ASecondVideoSessionStartsItsTracksAfresh) {
    TrackScene scene;
    scene.start(false, false);
    scene.scan({kNear, kLeft});
    EXPECT_EQ(scene.trackIds(), (std::vector<int>{0, 1}));
    scene.start(false, false);
    scene.scan({kTopRight});
    const std::vector<int> ids = scene.trackIds();
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size()) << "two live tracks share an id";
    EXPECT_EQ(ids, std::vector<int>{0});
    EXPECT_EQ(scene.trackTexts(), std::vector<std::string>{"FIVE-3"});
    std::vector<OVRIN_RESULT> results;
    ASSERT_EQ(scene.engine.GetResults(results), 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].id, 0);
    EXPECT_EQ(results[0].info.text, "FIVE-3");
}

TEST(OvrinCodeTracks, OnlyTracksFromBeforeTheScanTakeDetectionsAndTheLastTakerWins) {
    vantel::testing::ManualClock clock;
    auto pass = std::make_shared<ovrin::testing::ScriptedDetectionPass>(clock);
    pass->addScan({{1, 0, 0, 100, 100, 0.9f}}, 0);
    // Both of the first two continue track 0: the first with IoU 0.68067,
    // the second with 8464 / 11536 = 0.7337 against the box the first gave
    // it, and replaces the first. The last two are the same box: the first
    // makes track 1, which the second may not continue (made this scan).
    pass->addScan({{1, 10, 10, 100, 100, 0.5f},
                   {1, 2, 2, 100, 100, 0.6f},
                   {1, 300, 300, 50, 50, 0.7f},
                   {1, 300, 300, 50, 50, 0.8f}},
                  0);
    OvrinDecode engine(clock);
    OVRIN_MODE mode;
    mode.still_image = 0;
    mode.use_ai = 1;
    ASSERT_EQ(engine.Init(mode), 0);
    ASSERT_EQ(engine.SetReaders({2}), 0);
    engine.SetDetectionPass(pass);
    const GreyRaster blank = bcode::testing::uniformRaster(kSceneWidth, kSceneHeight, 255);
    for (int scan = 0; scan < 2; ++scan) {
        ASSERT_EQ(engine.ScanImage(blank.pixels.data(), blank.width, blank.height), 0);
    }
    // Ordered by distance from (320, 240): the new ones (7250, equal, in
    // the order made) before track 0 (268^2 + 188^2).
    const std::vector<OvrinDecode::CodeTrack>& tracks = engine.tracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].id, 1);
    EXPECT_EQ(tracks[0].package, 2);
    EXPECT_EQ(tracks[1].id, 2);
    EXPECT_EQ(tracks[1].package, 3);
    EXPECT_EQ(tracks[2].id, 0);
    EXPECT_EQ(tracks[2].package, 1);
    EXPECT_EQ(tracks[2].box.corners, fourCorners(2, 2, 102, 102));
    EXPECT_EQ(tracks[2].box.score, 0.6f);
    EXPECT_EQ(tracks[2].matches, 2);
    EXPECT_EQ(tracks[2].firstScan, 1);
    EXPECT_EQ(tracks[0].firstScan, 2);
    EXPECT_EQ(tracks[0].matches, 0);
}

class ThrowingDetectionPass : public OvrinDetectionPass {
public:
    void Detect(const unsigned char*, int, int, bool, const OvrinDetectionContext&,
                std::vector<OvrinProcessPackage>& packages) override {
        packages.emplace_back();
        packages.back().cls = 2;
        throw std::runtime_error("net broke");
    }
};

TEST(OvrinCodeTracks, DetectorThatThrowsGivesAScanWithoutPackages) {
    OvrinDecode engine;
    OVRIN_MODE mode;
    mode.use_ai = 1;
    ASSERT_EQ(engine.Init(mode), 0);
    ASSERT_EQ(engine.SetReaders({2}), 0);
    engine.SetDetectionPass(std::make_shared<ThrowingDetectionPass>());
    bcode::testing::DiagnosticCapture capture;
    const GreyRaster blank = bcode::testing::uniformRaster(50, 50, 255);
    ASSERT_EQ(engine.ScanImage(blank.pixels.data(), blank.width, blank.height), 0);
    EXPECT_TRUE(engine.packages().empty());
    EXPECT_TRUE(engine.tracks().empty());
    std::vector<OVRIN_RESULT> results;
    EXPECT_EQ(engine.GetResults(results), 0);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find("content:ObjDetect->VonrDetect exception:net broke"), std::string::npos);
}

}  // namespace
