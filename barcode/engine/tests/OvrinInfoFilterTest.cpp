// The result info filter alone, its cache look-up, and the filters the
// engine makes for its tracks.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/engine/OvrinDecode.h"
#include "barcode/engine/OvrinInfoFilter.h"
#include "barcode/engine/testing/ScriptedDetectionPass.h"
#include "barcode/testing/DiagnosticCapture.h"
#include "barcode/testing/GreyRaster.h"
#include "support/testing/ManualClock.h"

namespace {

OvrinResultInfo infoWithText(const std::string& text) {
    OvrinResultInfo info;
    info.text = text;
    return info;
}

// One call of the filter: the text decoded in that scan, or none.
using Scan = std::optional<std::string>;

struct FilterCase {
    const char* name;
    int32_t capacity;
    std::vector<Scan> scans;
    // What the last call reports.
    int hasInfo;
    std::string text;
    float confidence;
    int frameDistance;
    size_t entries;
};

TEST(OvrinInfoFilter, ReportsTheNewestTextWithItsShareAndAge) {
    const std::vector<FilterCase> cases = {
        // The sixth call drops the oldest "A" before inserting "B", which is
        // then the reference: 1 vote of 5 entries.
        {"five A then B", 5, {"A", "A", "A", "A", "A", "B"}, 1, "B", 1.0f / 5.0f, 0, 5},
        // "A" is the newest entry with info; the empty middle entry only
        // counts in the total.
        {"A, none, A", 5, {"A", std::nullopt, "A"}, 1, "A", 2.0f / 3.0f, 0, 3},
        // The reference is two scans old.
        {"A, none, none", 5, {"A", std::nullopt, std::nullopt}, 1, "A", 1.0f / 3.0f, 2, 3},
        // Without any info the new entry comes back unchanged.
        {"never an info", 5, {std::nullopt, std::nullopt}, 0, "", 0.0f, 0, 2},
        // A capacity above 15 still keeps 15 entries.
        {"capacity 20", 20, std::vector<Scan>(18, Scan("A")), 1, "A", 1.0f, 0, 15},
        // Unequal texts do not vote for the reference.
        {"A, B, A", 5, {"A", "B", "A"}, 1, "A", 2.0f / 3.0f, 0, 3},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        OvrinInfoFilter filter(c.capacity);
        OvrinBox box;
        box.cls = 2;
        box.corners = {{1, 2}, {3, 2}, {3, 4}, {1, 4}};
        OvrinPublicRecord out;
        int32_t scan = 10;
        for (const Scan& text : c.scans) {
            const OvrinResultInfo info = infoWithText(text.value_or(""));
            filter.Filter(out, &box, text ? &info : nullptr, ++scan);
        }
        EXPECT_EQ(out.hasInfo, c.hasInfo);
        EXPECT_EQ(out.info.text, c.text);
        EXPECT_EQ(out.confidence, c.confidence);
        EXPECT_EQ(out.frameDistance, c.frameDistance);
        EXPECT_EQ(out.frameNumber, scan);
        EXPECT_EQ(out.hasBox, 1);
        EXPECT_EQ(filter.entries().size(), c.entries);
        EXPECT_EQ(filter.capacity(), std::min(c.capacity, 15));
    }
}

TEST(OvrinInfoFilter, OutputTakesTheReferenceBoxButKeepsItsOwnBoxFlag) {
    OvrinInfoFilter filter(5);
    OvrinBox first;
    first.cls = 4;
    first.corners = {{0, 0}, {9, 0}, {9, 9}, {0, 9}};
    first.score = 0.5f;
    const OvrinResultInfo info = infoWithText("X");
    OvrinPublicRecord out;
    filter.Filter(out, &first, &info, 1);
    // No box and no info offered: the record of scan 1 answers with its box,
    // while the output still says no box was given this scan.
    filter.Filter(out, nullptr, nullptr, 2);
    EXPECT_EQ(out.hasBox, 0);
    EXPECT_EQ(out.box.cls, 4);
    EXPECT_EQ(out.box.corners, first.corners);
    EXPECT_EQ(out.frameDistance, 1);
    EXPECT_EQ(filter.entries().front().hasBox, 0);
    EXPECT_EQ(filter.entries().front().confidence, 0.0f);
}

TEST(OvrinInfoFilter, CacheLookUpTakesTheNewestEntryWithInfo) {
    OvrinInfoFilter filter(5);
    OvrinBox box;
    OvrinResultInfo looked = infoWithText("untouched");
    bcode::testing::DiagnosticCapture capture;
    EXPECT_FALSE(filter.PredictFromCache(box, looked));

    OvrinPublicRecord out;
    const OvrinResultInfo older = infoWithText("older");
    const OvrinResultInfo newer = infoWithText("newer");
    filter.Filter(out, &box, &older, 1);
    filter.Filter(out, &box, nullptr, 2);
    EXPECT_TRUE(filter.PredictFromCache(box, looked));
    EXPECT_EQ(looked.text, "older");
    filter.Filter(out, &box, &newer, 3);
    filter.Filter(out, &box, nullptr, 4);
    EXPECT_TRUE(filter.PredictFromCache(box, looked));
    EXPECT_EQ(looked.text, "newer");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"predictResultFromeCache sucess,from pre frame_num:1",
                                                         "predictResultFromeCache sucess,from pre frame_num:3"}));

    OvrinInfoFilter empty(5);
    empty.Filter(out, &box, nullptr, 1);
    looked = infoWithText("untouched");
    EXPECT_FALSE(empty.PredictFromCache(box, looked));
    EXPECT_EQ(looked.text, "untouched");
}

TEST(OvrinInfoFilter, EngineCapacityOfTwentyGivesTrackFiltersOfFifteen) {
    vantel::testing::ManualClock clock;
    auto pass = std::make_shared<ovrin::testing::ScriptedDetectionPass>(clock);
    pass->addScan({{1, 10, 10, 50, 50, 0.9f}}, 0);
    OvrinDecode engine(clock);
    OvrinTuning tuning;
    tuning.filterCapacity = 20;
    engine.setTuning(tuning);
    OVRIN_MODE mode;
    mode.still_image = 0;
    mode.use_ai = 1;
    ASSERT_EQ(engine.Init(mode), 0);
    ASSERT_EQ(engine.SetReaders({2}), 0);
    engine.SetDetectionPass(pass);
    const bcode::testing::GreyRaster blank = bcode::testing::uniformRaster(120, 100, 255);
    ASSERT_EQ(engine.ScanImage(blank.pixels.data(), blank.width, blank.height), 0);
    // The scan makes no filter; the track's first public record does.
    ASSERT_EQ(engine.tracks().size(), 1u);
    EXPECT_FALSE(engine.tracks()[0].filter);
    std::vector<OVRIN_RESULT> results;
    EXPECT_EQ(engine.GetResults(results), 0);
    ASSERT_TRUE(engine.tracks()[0].filter);
    EXPECT_EQ(engine.tracks()[0].filter->capacity(), 15);
    EXPECT_EQ(engine.tracks()[0].filter->entries().size(), 1u);
}

}  // namespace
