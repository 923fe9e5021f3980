#include "barcode/symbologies/oned/OneDReader.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "barcode/core/common/Binarizer.h"
#include "barcode/core/common/OneDResultPoint.h"
#include "barcode/testing/MemoryLuminanceSource.h"

namespace bcode {
namespace oned {
namespace {

Ref<BitArray> bitRow(const std::string& pixels) {
    Ref<BitArray> row(new BitArray(static_cast<int>(pixels.size())));
    for (size_t i = 0; i < pixels.size(); ++i) {
        row->getBitArray()[i] = pixels[i] == '1' ? 1 : 0;
    }
    row->rebuildNextCaches();
    return row;
}

TEST(OneDRowRuns, RecordPatternTable) {
    // Runs: white 2 at 0, black 3 at 2, white 2 at 5, black 3 at 7.
    const Ref<BitArray> row = bitRow("0011100111");
    struct Case {
        int start;
        int counters;
        bool ok;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {0, 4, true, {2, 3, 2, 3}},
        {2, 3, true, {3, 2, 3}},
        {3, 3, true, {2, 2, 3}},   // inside a run: the rest of it
        {9, 1, true, {1}},         // the row's final run, partly
        {7, 2, false, {3, 0}},     // runs out before the last counter
        {10, 2, false, {0, 0}},    // at the row size
        {25, 1, false, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.start));
        // A context that does not fit the row is rebuilt from it first.
        OneDRowContext context;
        std::vector<int> counters(static_cast<size_t>(c.counters), 99);
        EXPECT_EQ(OneDReader::recordPattern(*row, c.start, counters, &context), c.ok);
        EXPECT_EQ(counters, c.expected);
        EXPECT_EQ(context.runCount, 4);
    }
}

TEST(OneDRowRuns, PatternMatchVarianceTable) {
    const int unit = 256;
    struct Case {
        std::vector<int> counters;
        std::vector<int> pattern;
        int maxIndividual;
        int expected;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0}, {1, 1, 1}, 179, INT_MAX},
        {{2, 2, 2}, {1, 1, 1}, 179, 0},
        {{3, 6, 9}, {1, 2, 3}, 179, 0},            // any whole multiple matches exactly
        {{1, 1, 1}, {2, 2, 2}, 179, INT_MAX},      // narrower than the pattern's modules
        {{2, 1, 1}, {0, 0, 0}, 179, INT_MAX},      // empty pattern
        // unit bar (4 << 8) / 3 = 341: variances 171, 85, 85, summed 341, / 4.
        {{2, 1, 1}, {1, 1, 1}, 179, 85},
        // Limit (341 * 100) >> 8 = 133 < 171.
        {{2, 1, 1}, {1, 1, 1}, 100, INT_MAX},
        {{20, 10, 10, 40}, {2, 1, 1, 4}, unit / 4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OneDReader::patternMatchVariance(c.counters, c.pattern, c.maxIndividual), c.expected);
        EXPECT_EQ(OneDReader::patternMatchVariance(c.counters, c.pattern.data(), c.maxIndividual), c.expected);
    }
}

TEST(OneDRowRuns, ReverseRowRunsTable) {
    struct Case {
        std::string row;
        std::vector<int> lengths;
        std::vector<int> starts;
        bool startsWhite;
    };
    const std::vector<Case> cases = {
        // Runs 3, 2, 5 from black: 5, 2, 3, still from black.
        {"1110011111", {5, 2, 3}, {0, 5, 7}, false},
        // Runs 3, 2 from black: 2, 3 from white.
        {"11100", {2, 3}, {0, 2}, true},
        {"0", {1}, {0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        OneDRowContext context;
        OneDReader::recordRowRuns(*bitRow(c.row), &context);
        OneDReader::reverseRowRuns(&context);
        const int count = context.runCount;
        ASSERT_EQ(count, static_cast<int>(c.lengths.size()));
        EXPECT_EQ(std::vector<int>(context.runLengths.begin(), context.runLengths.begin() + count), c.lengths);
        EXPECT_EQ(std::vector<int>(context.runStarts.begin(), context.runStarts.begin() + count), c.starts);
        EXPECT_EQ(context.startsWhite, c.startsWhite);
    }
}

TEST(OneDRowRuns, ReversedRunsAreTheRunsOfTheReversedRow) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        const int width = 1 + static_cast<int>(random() % 60);
        std::string pixels;
        for (int i = 0; i < width; ++i) {
            pixels.push_back(random() % 3 == 0 ? '1' : '0');
        }
        OneDRowContext reversed;
        OneDReader::recordRowRuns(*bitRow(pixels), &reversed);
        OneDReader::reverseRowRuns(&reversed);
        OneDRowContext expected;
        OneDReader::recordRowRuns(*bitRow(std::string(pixels.rbegin(), pixels.rend())), &expected);
        ASSERT_EQ(reversed.runCount, expected.runCount) << pixels;
        ASSERT_EQ(reversed.startsWhite, expected.startsWhite) << pixels;
        for (int k = 0; k < expected.runCount; ++k) {
            ASSERT_EQ(reversed.runLengths[k], expected.runLengths[k]) << pixels;
            ASSERT_EQ(reversed.runStarts[k], expected.runStarts[k]) << pixels;
        }
    }
}

// Hands out a fixed matrix, so that the walk sees exactly the rows a test draws.
class FixedBinarizer : public Binarizer {
public:
    FixedBinarizer(Ref<LuminanceSource> source, Ref<BitMatrix> matrix) : Binarizer(source) { blackMatrix_ = matrix; }
};

// Column 0 of every row is black and the rest white, so a reader can tell a
// mirrored row (its last pixel black) from a forward one.
Ref<BinaryBitmap> markedImage(int width, int height) {
    ErrorHandler err;
    Ref<BitMatrix> matrix(new BitMatrix(width, height, err));
    for (int y = 0; y < height; ++y) {
        matrix->set(0, y);
    }
    Ref<LuminanceSource> source(new bcode::testing::MemoryLuminanceSource(
        width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 255)));
    return Ref<BinaryBitmap>(new BinaryBitmap(Ref<Binarizer>(new FixedBinarizer(source, matrix))));
}

// Answers each (row, direction) from a script and records what it was asked.
class ScriptedReader : public OneDReader {
public:
    std::function<std::string(int row, bool forward)> script = [](int, bool) { return std::string(); };
    std::vector<std::pair<int, bool>> calls;
    bool contextMatchedRow = true;

    Ref<Result> decodeRow(int rowNumber, Ref<BitArray> row) override {
        const bool forward = row->get(0);
        calls.emplace_back(rowNumber, forward);
        // The shared context must describe the row as handed over.
        OneDRowContext fresh;
        recordRowRuns(*row, &fresh);
        if (fresh.runCount != rowContext->runCount || fresh.startsWhite != rowContext->startsWhite ||
            !std::equal(fresh.runLengths.begin(), fresh.runLengths.begin() + fresh.runCount,
                        rowContext->runLengths.begin())) {
            contextMatchedRow = false;
        }
        const std::string text = script(rowNumber, forward);
        if (text.empty()) {
            return Ref<Result>();
        }
        ArrayRef<Ref<ResultPoint>> points(2);
        points[0] = Ref<ResultPoint>(new OneDResultPoint(3.0f, static_cast<float>(rowNumber)));
        points[1] = Ref<ResultPoint>(new OneDResultPoint(5.5f, static_cast<float>(rowNumber)));
        return Ref<Result>(new Result(Ref<String>(new String(text)), ArrayRef<char>(0), points, BarcodeFormat::CODE_39));
    }
};

struct Walk {
    OneDRowContext context;
    Ref<ScriptedReader> reader{new ScriptedReader()};
    Walk() { reader->setContext(&context); }
    Ref<Result> run(Ref<BinaryBitmap> image, bool thorough = false) {
        ReaderHints hints;
        hints.setThorough(thorough);
        return reader->decode(image, hints, nullptr);
    }
    std::vector<int> rows() const {
        std::vector<int> rows;
        for (const auto& call : reader->calls) {
            if (rows.empty() || rows.back() != call.first) {
                rows.push_back(call.first);
            }
        }
        return rows;
    }
};

TEST(OneDRowWalk, RowOrderAndLimits) {
    {
        Walk walk;
        EXPECT_TRUE(walk.run(markedImage(12, 40)).empty());
        EXPECT_EQ(walk.rows(), (std::vector<int>{20, 19, 21, 18, 22, 17, 23, 16, 24, 15, 25, 14, 26, 13, 27}));
        // Both directions on every row, forward first.
        ASSERT_EQ(walk.reader->calls.size(), 30u);
        EXPECT_TRUE(walk.reader->calls[0].second);
        EXPECT_FALSE(walk.reader->calls[1].second);
        EXPECT_TRUE(walk.reader->contextMatchedRow);
    }
    {
        Walk walk;
        walk.run(markedImage(12, 1));
        EXPECT_EQ(walk.rows(), std::vector<int>{0});
    }
    {
        // Thorough: step 1000 >> 8 = 3, until a row leaves the picture.
        Walk walk;
        walk.run(markedImage(12, 1000), true);
        const std::vector<int> rows = walk.rows();
        ASSERT_GE(rows.size(), 4u);
        EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 4), (std::vector<int>{500, 497, 503, 494}));
        EXPECT_EQ(rows.size(), 333u);
        EXPECT_EQ(rows.back(), 500 + 3 * 166);
    }
}

TEST(OneDRowWalk, ShortTextsNeedTwoReadsLongOnesOne) {
    {
        // Read once, on the middle row forwards only: nothing.
        Walk walk;
        walk.reader->script = [](int row, bool forward) { return row == 20 && forward ? "ABC" : ""; };
        EXPECT_TRUE(walk.run(markedImage(12, 40)).empty());
    }
    {
        // Read again on the next row.
        Walk walk;
        walk.reader->script = [](int row, bool forward) { return (row == 20 || row == 19) && forward ? "ABC" : ""; };
        Ref<Result> result = walk.run(markedImage(12, 40));
        ASSERT_FALSE(result.empty());
        EXPECT_EQ(result->getText()->getText(), "ABC");
        EXPECT_EQ(walk.reader->calls,
                  (std::vector<std::pair<int, bool>>{{20, true}, {20, false}, {19, true}}));
    }
    {
        // Read again in the other direction of the same row: confirmed, and
        // the points of the mirrored read are mapped back into the image.
        Walk walk;
        walk.reader->script = [](int row, bool) { return row == 20 ? "ABC" : ""; };
        Ref<Result> result = walk.run(markedImage(12, 40));
        ASSERT_FALSE(result.empty());
        EXPECT_EQ(walk.reader->calls.size(), 2u);
        EXPECT_FLOAT_EQ(result->getResultPoints()[0]->getX(), 12.0f - 3.0f);
        EXPECT_FLOAT_EQ(result->getResultPoints()[1]->getX(), 12.0f - 5.5f);
    }
    {
        Walk walk;
        walk.reader->script = [](int, bool) { return "ABCDEFGHIJKLMN"; };
        Ref<Result> result = walk.run(markedImage(12, 40));
        ASSERT_FALSE(result.empty());
        EXPECT_EQ(walk.reader->calls.size(), 1u);
        EXPECT_FLOAT_EQ(result->getResultPoints()[0]->getX(), 3.0f);
    }
    {
        // Thirteen characters are still short.
        Walk walk;
        walk.reader->script = [](int row, bool forward) { return row == 20 && forward ? "ABCDEFGHIJKLM" : ""; };
        EXPECT_TRUE(walk.run(markedImage(12, 40)).empty());
    }
}

TEST(OneDRowWalk, FirstReadFixesTheDirectionAndNothingCarriesOver) {
    Walk walk;
    walk.reader->script = [](int row, bool forward) { return row == 20 && !forward ? "XY" : ""; };
    EXPECT_TRUE(walk.run(markedImage(12, 40)).empty());
    // After the mirrored read on row 20, only mirrored reads follow.
    ASSERT_EQ(walk.reader->calls.size(), 2u + 14u);
    for (size_t i = 2; i < walk.reader->calls.size(); ++i) {
        EXPECT_FALSE(walk.reader->calls[i].second) << "call " << i;
    }
    EXPECT_TRUE(walk.reader->contextMatchedRow);
    // A second decode starts afresh: the text read before confirms nothing.
    walk.reader->calls.clear();
    EXPECT_TRUE(walk.run(markedImage(12, 40)).empty());
    EXPECT_TRUE(walk.reader->calls[0].second);
}

TEST(OneDRowWalk, NoMatrixOrNoContextGivesNothing) {
    Ref<LuminanceSource> source(
        new bcode::testing::MemoryLuminanceSource(8, 8, std::vector<uint8_t>(64, 255)));
    // The plain binarizer never has a matrix.
    Ref<BinaryBitmap> image(new BinaryBitmap(Ref<Binarizer>(new Binarizer(source))));
    Walk walk;
    EXPECT_TRUE(walk.run(image).empty());
    ErrorHandler err;
    walk.reader->doDecode(image, ReaderHints(), err);
    EXPECT_NE(err.getErrorCode(), 0);

    Ref<ScriptedReader> orphan(new ScriptedReader());
    EXPECT_TRUE(orphan->decode(markedImage(12, 40), ReaderHints(), nullptr).empty());
}

}  // namespace
}  // namespace oned
}  // namespace bcode
