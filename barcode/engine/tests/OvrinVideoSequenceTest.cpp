// Code tracks over a video sequence: which detections continue a track,
// what each track reports through its result filter, and the result
// protocol's return value, stability, count history, detector average, frame
// gap and frame cache, frame by frame. Every expected value was worked out
// by hand; the comments name the rule each one follows.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/engine/OvrinDecode.h"
#include "barcode/engine/testing/CodeFrames.h"
#include "barcode/engine/testing/OvrinDecodeTestView.h"
#include "barcode/engine/testing/ScriptedDetectionPass.h"
#include "barcode/testing/DiagnosticCapture.h"
#include "barcode/testing/GreyRaster.h"
#include "support/testing/ManualClock.h"

namespace {

using bcode::testing::GreyRaster;
using ovrin::testing::ScriptedDetection;

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;
// Version 1 symbols at 3 pixels per module: 21 + 8 quiet-zone modules.
constexpr int kSymbolSide = 87;

// One symbol in a frame, with its quiet zone's top-left corner at (x, y); the
// detector reports a box of exactly that square.
struct PlacedSymbol {
    std::string text;
    int x = 0;
    int y = 0;
    // A third of it painted white: detected, never decoded.
    bool unreadable = false;
};

// A track after the scan, in the engine's track order (nearest the image
// centre first).
struct TrackRow {
    int id;
    int missing;
};

// One result of GetResults, in its order; confidence as votes / total.
struct ResultRow {
    int id;
    std::string text;
    int votes;
    int total;
    int frameDistance;
};

struct FrameRow {
    const char* what;
    std::vector<PlacedSymbol> symbols;
    int detectorMs;
    std::vector<TrackRow> tracks;
    // Packages the scan decoded (a track predicted from its filter is not
    // decoded).
    int decoded;
    // The scans named by this frame's look-up lines, in track order.
    std::vector<int> lookUpFrames;
    std::vector<ResultRow> results;
    int ret;
    bool stableGateOff;
    bool stableGateOn;
    std::vector<int> countHistory;
    int averageMs;
    int frameGap;
    int slotWritten;
};

const PlacedSymbol kA0{"TRACK-A", 30, 70};
// Moved 3 px right and down: IoU 84*84 / (2*87*87 - 84*84) = 7056 / 8082 =
// 0.873 > 0.68.
const PlacedSymbol kA1{"TRACK-A", 33, 73};
// Moved a third of its width (29 px) right: IoU 58*87 / (2*7569 - 5046) =
// 5046 / 10092 = 0.5 < 0.68.
const PlacedSymbol kA2{"TRACK-A", 62, 73};
const PlacedSymbol kBUnreadable{"TRACK-B", 205, 73, true};
const PlacedSymbol kB{"TRACK-B", 205, 73};
// C in A's box: the box continues A's track, whose filter answers.
const PlacedSymbol kCInA{"TRACK-C", 62, 73};
// A second copy of A, away from both tracks (IoU with B's box 82*14 /
// (2*7569 - 1148) = 0.08).
const PlacedSymbol kACopy{"TRACK-A", 200, 0};

// Order keys (squared distance of the box centre from (160, 120)):
//   A at kA1 (33..120, 73..160): (76.5-160)^2 + (116.5-120)^2 = 6984.5
//   A at kA2 (62..149):          (105.5-160)^2 + 3.5^2 = 2982.5
//   B (205..292):                (248.5-160)^2 + 3.5^2 = 7844.5
//   copy of A (200..287, 0..87): 83.5^2 + 76.5^2 = 12824.5
// Detector times 100 ms for frames 1-5, then 40 ms. Average = (time +
// average) / 2, rounded down; gap 3 above 90, 4 above 50, else 5:
//   50 (5), 75 (4), 87 (4), 93 (3), 96 (3), 68 (4), 54 (4), 47 (5), 43, 41,
//   40, 40, 40 (5).
// Return value: needed = min(largest count-history entry, 3); stable = N >=
// needed; ret = scans-since-hit + 1 when stable or scans-since-hit >= gap,
// else 0. Scans-since-hit = scan - hit scan of the reported tracks; A's hit
// scan stays 3 from frame 3 on, because later frames take its text from the
// filter and decode nothing.
const std::vector<FrameRow>& sequence() {
    static const std::vector<FrameRow> rows = {
        // Track 0 made (no track to match), decoded: filter [A1] -> 1/1, d 0.
        // History [1]; needed 1, N 1 stable; hit 1 -> ssh 0, ret 1.
        {"A", {kA0}, 100, {{0, 0}}, 1, {}, {{0, "TRACK-A", 1, 1, 0}}, 1, true, true, {1}, 50, 5, 0},
        // Continues track 0; its filter holds frame 1's info, so step 8.2
        // takes it without decoding. Filter [A2 A1] -> 2/2, d 0 (the new
        // entry is the reference). ssh 2-1 = 1; stable -> ret 2.
        {"A moved 3 px", {kA1}, 100, {{0, 0}}, 0, {1}, {{0, "TRACK-A", 2, 2, 0}}, 2, true, true, {1, 1}, 75, 4, 1},
        // IoU 0.5: new track 1 (decoded). Track 0 gets no package: missing
        // 0 at matching (u 0), 1 after step 8.1, kept (1 is not above the
        // limit 1). Tracks sorted: 1 (2982.5) before 0 (6984.5). History
        // [1 1 2]: needed 2 > N 1, ssh 0 < gap 4 -> ret 0; gate on: not stable.
        {"A moved a third",
         {kA2},
         100,
         {{1, 0}, {0, 1}},
         1,
         {},
         {{1, "TRACK-A", 1, 1, 0}},
         0,
         true,
         false,
         {1, 1, 2},
         87,
         4,
         2},
        // A continues track 1 (predicted from frame 3); B makes track 2, not
        // decodable. Track 0 was already missing (u 1): 3 tracks <= 1 + 4;
        // its missing count reaches 2 in step 8.1 and step 9 removes it.
        // Track 2's filter is made by GetResults with an entry without info.
        // History [1 1 2 3] -> trimmed [1 2 3]: needed 3 > N 1; ssh 4-3 = 1
        // < gap 3 -> ret 0.
        {"B beside A, unreadable",
         {kA2, kBUnreadable},
         100,
         {{1, 0}, {2, 0}},
         0,
         {3},
         {{1, "TRACK-A", 2, 2, 0}},
         0,
         true,
         false,
         {1, 2, 3},
         93,
         3,
         3},
        // Both tracks missing 1, kept. No track with a package: no result,
        // ret 0; gate off the stable flag follows the empty list, gate on it
        // keeps its value (GetResults stops before the stability rule).
        // Neither filter gets an entry.
        {"no detections", {}, 100, {{1, 1}, {2, 1}}, 0, {}, {}, 0, false, false, {2, 3, 2}, 96, 3, 4},
        // Same ids: IoU 1 with their own boxes. Track 1 predicted from frame
        // 4: [A6 A4 A3] 3/3. Track 2's filter has no info: decoded, fails:
        // [- -], no result. History [3 2 2]: needed 3; ssh 6-3 = 3 < gap 4.
        {"A and B back, B unreadable",
         {kA2, kBUnreadable},
         40,
         {{1, 0}, {2, 0}},
         0,
         {4},
         {{1, "TRACK-A", 3, 3, 0}},
         0,
         true,
         false,
         {3, 2, 2},
         68,
         4,
         0},
        // B decoded: [B7 - -] 1/3 (frame 5 added nothing). A [A7 A6 A4 A3]
        // 4/4. History [2 2 2]: needed 2 = N -> stable; ssh max(7-3, 7-7) =
        // 4 -> ret 5.
        {"B readable 1",
         {kA2, kB},
         40,
         {{1, 0}, {2, 0}},
         1,
         {6},
         {{1, "TRACK-A", 4, 4, 0}, {2, "TRACK-B", 1, 3, 0}},
         5,
         true,
         true,
         {2, 2, 2},
         54,
         4,
         1},
        // Both predicted (frame 7). A 5/5; B [B8 B7 - -] 2/4; ssh 5 -> ret 6.
        {"B readable 2",
         {kA2, kB},
         40,
         {{1, 0}, {2, 0}},
         0,
         {7, 7},
         {{1, "TRACK-A", 5, 5, 0}, {2, "TRACK-B", 2, 4, 0}},
         6,
         true,
         true,
         {2, 2, 2},
         47,
         5,
         2},
        // Capacity 5: A drops A3 and stays 5/5; B [B9 B8 B7 - -] 3/5.
        {"B readable 3",
         {kA2, kB},
         40,
         {{1, 0}, {2, 0}},
         0,
         {8, 8},
         {{1, "TRACK-A", 5, 5, 0}, {2, "TRACK-B", 3, 5, 0}},
         7,
         true,
         true,
         {2, 2, 2},
         43,
         5,
         3},
        // B's oldest empty entry drops out: 4/5.
        {"B readable 4",
         {kA2, kB},
         40,
         {{1, 0}, {2, 0}},
         0,
         {9, 9},
         {{1, "TRACK-A", 5, 5, 0}, {2, "TRACK-B", 4, 5, 0}},
         8,
         true,
         true,
         {2, 2, 2},
         41,
         5,
         4},
        // The last empty entry drops out: 5/5.
        {"B readable 5",
         {kA2, kB},
         40,
         {{1, 0}, {2, 0}},
         0,
         {10, 10},
         {{1, "TRACK-A", 5, 5, 0}, {2, "TRACK-B", 5, 5, 0}},
         9,
         true,
         true,
         {2, 2, 2},
         40,
         5,
         0},
        // C's box continues track 1, whose filter holds "TRACK-A": nothing
        // is decoded and A is still reported (the decode skipping).
        {"C in A's box",
         {kCInA, kB},
         40,
         {{1, 0}, {2, 0}},
         0,
         {11, 11},
         {{1, "TRACK-A", 5, 5, 0}, {2, "TRACK-B", 5, 5, 0}},
         10,
         true,
         true,
         {2, 2, 2},
         40,
         5,
         1},
        // Two copies of A: one continues track 1 (predicted), the other makes
        // track 3 and is decoded. B's track was not missing before (u 0): 3
        // tracks, within 0 + 3 with the gate on. Both "TRACK-A" results have
        // distance 0, so the equal-text rule keeps both. History [2 2 3]:
        // needed 3 > N 2, not stable; ssh 13-3 = 10 >= gap 5 -> ret 11.
        {"two copies of A",
         {kA2, kACopy},
         40,
         {{1, 0}, {2, 1}, {3, 0}},
         1,
         {12},
         {{1, "TRACK-A", 5, 5, 0}, {3, "TRACK-A", 1, 1, 0}},
         11,
         true,
         false,
         {2, 2, 3},
         40,
         5,
         2},
    };
    return rows;
}

GreyRaster frameOf(const std::vector<PlacedSymbol>& symbols) {
    GreyRaster frame = bcode::testing::uniformRaster(kFrameWidth, kFrameHeight, 255);
    for (const PlacedSymbol& placed : symbols) {
        GreyRaster symbol = ovrin::testing::qrSymbol(placed.text, 3);
        if (placed.unreadable) ovrin::testing::whitenRightThird(symbol);
        ovrin::testing::pastePiece(frame, symbol, placed.x, placed.y);
    }
    return frame;
}

std::vector<int> lookUpFrames(const std::vector<std::string>& lines) {
    std::vector<int> frames;
    for (const std::string& line : lines) {
        int frame = 0;
        if (std::sscanf(line.c_str(), "predictResultFromeCache sucess,from pre frame_num:%d", &frame) == 1) {
            frames.push_back(frame);
        }
    }
    return frames;
}

class OvrinVideoSequence : public ::testing::TestWithParam<bool> {};

TEST_P(OvrinVideoSequence, TracksFiltersAndTheResultProtocolFrameByFrame) {
    const bool gate = GetParam();
    ASSERT_EQ(ovrin::testing::qrSymbol("TRACK-A", 3).width, kSymbolSide);

    vantel::testing::ManualClock clock;
    auto pass = std::make_shared<ovrin::testing::ScriptedDetectionPass>(clock);
    for (const FrameRow& row : sequence()) {
        std::vector<ScriptedDetection> detections;
        for (const PlacedSymbol& placed : row.symbols) {
            detections.push_back({1, placed.x, placed.y, kSymbolSide, kSymbolSide, 0.9f});
        }
        pass->addScan(detections, row.detectorMs);
    }

    OvrinDecode engine(clock);
    OvrinTuning tuning;
    tuning.filterSwitch = 3;
    engine.setTuning(tuning);
    OVRIN_MODE mode;
    mode.mode = 1;
    mode.still_image = 0;
    mode.timing = 1;
    mode.use_ai = 1;
    mode.video_result_gate = gate ? 1 : 0;
    ASSERT_EQ(engine.Init(mode), 0);
    ASSERT_EQ(engine.SetReaders({2}), 0);
    engine.SetDetectionPass(pass);
    const OvrinDecodeTestView view(engine);

    int frameNumber = 0;
    for (const FrameRow& row : sequence()) {
        ++frameNumber;
        SCOPED_TRACE(std::string("frame ") + std::to_string(frameNumber) + ": " + row.what);
        const GreyRaster frame = frameOf(row.symbols);
        bcode::testing::DiagnosticCapture capture;
        const int slotBefore = view.nextFrameSlot();
        ASSERT_EQ(engine.ScanImage(frame.pixels.data(), frame.width, frame.height), 0);
        std::vector<OVRIN_RESULT> results;
        const int ret = engine.GetResults(results);

        std::vector<std::pair<int, int>> tracks;
        for (const OvrinDecode::CodeTrack& track : engine.tracks()) tracks.emplace_back(track.id, track.missing);
        std::vector<std::pair<int, int>> expectedTracks;
        for (const TrackRow& track : row.tracks) expectedTracks.emplace_back(track.id, track.missing);
        EXPECT_EQ(tracks, expectedTracks);
        EXPECT_EQ(static_cast<int>(engine.foundResults().size()), row.decoded);
        EXPECT_EQ(lookUpFrames(capture.lines()), row.lookUpFrames);

        ASSERT_EQ(results.size(), row.results.size());
        for (size_t i = 0; i < results.size(); ++i) {
            const ResultRow& want = row.results[i];
            EXPECT_EQ(results[i].id, want.id) << i;
            EXPECT_EQ(results[i].info.text, want.text) << i;
            EXPECT_EQ(results[i].confidence, static_cast<float>(want.votes) / static_cast<float>(want.total)) << i;
            EXPECT_EQ(results[i].frameDistance, want.frameDistance) << i;
            EXPECT_EQ(results[i].info.videoStatus, 0) << i;
            // The corners are the track's detection box.
            ASSERT_EQ(results[i].corners.size(), 4u) << i;
            EXPECT_EQ(results[i].cls, 2) << i;
        }
        EXPECT_EQ(ret, row.ret);
        EXPECT_EQ(view.resultsStable(), gate ? row.stableGateOn : row.stableGateOff);
        EXPECT_EQ(view.countHistory(), std::vector<int32_t>(row.countHistory.begin(), row.countHistory.end()));
        EXPECT_EQ(view.detectorMs(), row.detectorMs);
        EXPECT_EQ(view.averageDetectorMs(), row.averageMs);
        EXPECT_EQ(view.frameGap(), row.frameGap);

        // The slot at the next index was written with one box per detection
        // (clamped box corners clockwise from the top left), then the index
        // moved on.
        EXPECT_EQ(slotBefore, row.slotWritten);
        EXPECT_EQ(view.nextFrameSlot(), (row.slotWritten + 1) % 5);
        const std::vector<OvrinBox>& slot = engine.frameCache()[row.slotWritten];
        ASSERT_EQ(slot.size(), row.symbols.size());
        for (size_t i = 0; i < slot.size(); ++i) {
            const float x0 = static_cast<float>(row.symbols[i].x), y0 = static_cast<float>(row.symbols[i].y);
            const float x1 = x0 + kSymbolSide, y1 = y0 + kSymbolSide;
            EXPECT_EQ(slot[i].cls, 2);
            EXPECT_EQ(slot[i].corners, (std::vector<OvrinPoint>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}));
            EXPECT_EQ(slot[i].score, 0.9f);
        }
    }
    // Ids are never reused: the next new track would be 4.
    EXPECT_EQ(view.trackIdCounter(), 4);
    EXPECT_TRUE(view.recentTexts().empty());
    EXPECT_TRUE(view.seenTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(GateOffAndOn, OvrinVideoSequence, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("GateOn") : std::string("GateOff");
                         });

}  // namespace
