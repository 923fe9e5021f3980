// The lines sampler's voting and row bookkeeping, the codeword candidates,
// and sampling of lines matrices drawn from known codeword grids.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "barcode/symbologies/pdf417/CodewordCandidates.h"
#include "barcode/symbologies/pdf417/Decoder.h"
#include "barcode/symbologies/pdf417/LinesSampler.h"
#include "barcode/symbologies/pdf417/tests/Pdf417TestGrid.h"

namespace bcode {
namespace pdf417 {
namespace {

using namespace testgrid;

// Each module `xScale` columns wide, each symbol row `yScale` lines high.
Ref<BitMatrix> linesMatrix(const std::vector<std::vector<int>>& patterns, int xScale, int yScale) {
    // Integer division maps each block of output pixels back to one grid cell: with xScale 3,
    // columns 0 to 2 read module 0 and columns 3 to 5 read module 1. The output size is an exact
    // multiple of the grid, so no lookup runs past its edge.
    Ref<BitMatrix> grid = drawPatterns(patterns);
    ErrorHandler err;
    Ref<BitMatrix> lines(new BitMatrix(grid->getWidth() * xScale, grid->getHeight() * yScale, err));
    for (int y = 0; y < lines->getHeight(); ++y) {
        for (int x = 0; x < lines->getWidth(); ++x) {
            if (grid->get(x / xScale, y / yScale)) {
                lines->set(x, y);
            }
        }
    }
    return lines;
}

// Reads a grid back into the form the drawing helpers take, one integer per 17 modules, so that a
// sampled grid can be compared directly with the patterns it was drawn from.
std::vector<std::vector<int>> gridPatterns(const Ref<BitMatrix>& grid) {
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < grid->getHeight(); ++y) {
        std::vector<int> row;
        // A remainder narrower than 17 modules is dropped. A width of 85 gives starts 0, 17, 34,
        // 51 and 68.
        for (int s = 0; s + 17 <= grid->getWidth(); s += 17) {
            int pattern = 0;
            for (int k = 0; k < 17; ++k) {
                // The leftmost module is shifted up to bit 16 and the rightmost stays in bit 0.
                pattern = (pattern << 1) | (grid->get(s + k, y) ? 1 : 0);
            }
            row.push_back(pattern);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(PDF417LinesSamplerTest, MaxVotesAndClusterNumbers) {
    struct Case {
        std::map<int, int> votes;
        int vote;
        bool indecisive;
    };
    // A tie for the top count yields the smaller value and sets the flag, even when a weaker value
    // lies between the tied ones, as in 5, 2, 5. A later value with strictly more votes clears an
    // earlier tie: 2, 2, 3 gives 7 without the flag. No votes at all give 0, which is not counted
    // as a tie.
    const Case cases[] = {
        {{}, 0, false},
        {{{4, 1}}, 4, false},
        {{{3, 2}, {5, 2}}, 3, true},
        {{{3, 2}, {5, 2}, {7, 3}}, 7, false},
        {{{3, 5}, {5, 2}, {7, 5}}, 3, true},
    };
    for (const Case& c : cases) {
        const auto [vote, indecisive] = LinesSampler::getValueWithMaxVotes(c.votes);
        EXPECT_EQ(vote, c.vote);
        EXPECT_EQ(indecisive, c.indecisive);
    }
    // Pattern 0 is what inserted rows are filled with, so it must not be mistaken for a member of
    // a real cluster.
    EXPECT_EQ(LinesSampler::calculateClusterNumber(0), -1);
    // Runs of a pattern at any scale sample back to its module counts.
    const int pattern = patternOf(123, 1);
    std::vector<int> runs;
    // No bit equals -1, so the first bit opens a run and runs.back() below has an element to work
    // on.
    int previous = -1;
    for (int bit = 16; bit >= 0; --bit) {
        const int value = (pattern >> bit) & 1;
        if (value != previous) {
            runs.push_back(0);
            previous = value;
        }
        // Five units per module: a bar three modules wide becomes a run of 15, which has to sample
        // back to 3.
        runs.back() += 5;
    }
    std::vector<int> counts = LinesSampler::sampleBitCounts(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(counts[i] * 5, runs[i]);
    }
}

// Cluster indices 0, 1 and 2 stand for clusters 0, 3 and 6. The whole row repeats one pattern, so
// its symbols agree on the cluster.
std::vector<int> rowOfCluster(int clusterIndex, int symbols) {
    return std::vector<int>(static_cast<size_t>(symbols), patternOf(100, clusterIndex));
}

TEST(PDF417LinesSamplerTest, MissingRowsAreInserted) {
    // First detected row of cluster 6: two rows before it; of cluster 3: one.
    for (int first : {1, 2}) {
        // The second row is the direct successor of the first (index 2 is followed by 0), so the
        // only gap to fill lies before the first row.
        LinesSampler::Grid rows = {rowOfCluster(first, 3), rowOfCluster((first + 1) % 3, 3)};
        int inserted = 0;
        const std::vector<int> at = LinesSampler::findMissingLines(3, rows, inserted);
        EXPECT_EQ(inserted, first);
        EXPECT_EQ(at, std::vector<int>(static_cast<size_t>(first), 0));
        EXPECT_EQ(rows.size(), static_cast<size_t>(2 + first));
        EXPECT_EQ(rows[0], std::vector<int>(3, 0));
    }
    // Cluster 0 then 6: one row missing between; 0 then 0: two.
    LinesSampler::Grid rows = {rowOfCluster(0, 2), rowOfCluster(2, 2), rowOfCluster(0, 2), rowOfCluster(0, 2)};
    int inserted = 0;
    // The positions are indices into the rows as they were before insertion, repeated once per
    // inserted row. Indices 0, 2, 0, 0 need one row before old row 1 and two before old row 3, so
    // the blank rows end up at 1, 4 and 5 of the seven.
    EXPECT_EQ(LinesSampler::findMissingLines(2, rows, inserted), (std::vector<int>{1, 3, 3}));
    EXPECT_EQ(inserted, 3);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1], std::vector<int>(2, 0));
    EXPECT_EQ(rows[4], std::vector<int>(2, 0));
    EXPECT_EQ(rows[5], std::vector<int>(2, 0));
}

TEST(PDF417LinesSamplerTest, RowCountFromIndicatorsAndSkippedRowNumbers) {
    // A 12-row symbol, level 1, 2 columns; the group of rows 3..5 (row
    // number 1) is missing, so rows numbered 0 and 2 are adjacent.
    const int rows = 12;
    const int cols = 2;
    LinesSampler::Grid detected;
    for (int r = 0; r < rows; ++r) {
        if (r >= 3 && r < 6) {
            continue;
        }
        // One row is the left indicator, two data symbols and the right indicator, which makes the
        // 4 symbols per row passed below. With rows 3 to 5 left out, row 2 (cluster index 2) meets
        // row 6 (cluster index 0). That is a regular succession, so the clusters alone show no gap
        // and only the row numbers in the indicators reveal it.
        detected.push_back({patternOf(leftIndicator(r, rows, cols, 1), r % 3), patternOf(5, r % 3),
                            patternOf(6, r % 3), patternOf(rightIndicator(r, rows, cols, 1), r % 3)});
    }
    std::vector<int> at;
    int inserted = 0;
    // Nine rows go in and the grid is extended in place to twelve. All three insertions refer to
    // index 3 of the nine-row input, where row 6 stood.
    EXPECT_EQ(LinesSampler::decodeRowCount(4, detected, at, inserted), rows);
    EXPECT_EQ(at, (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(inserted, 3);
    ASSERT_EQ(detected.size(), static_cast<size_t>(rows));
    for (int r = 3; r < 6; ++r) {
        EXPECT_EQ(detected[r], std::vector<int>(4, 0));
    }
}

TEST(PDF417LinesSamplerTest, SamplesDrawnLinesBackToTheGrid) {
    const int cols = 3;
    const int level = 1;
    const std::vector<int> codewords = symbolCodewords({1, 2, 3, 900, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, cols, level);
    const std::vector<std::vector<int>> patterns = patternRows(codewords, cols, level);
    for (int xScale : {3, 8}) {
        for (int yScale : {3, 6}) {
            // The second argument is the symbol width in modules: three data columns and two
            // indicators of 17 each, 85 in total.
            LinesSampler sampler(linesMatrix(patterns, xScale, yScale), 17 * (cols + 2));
            Ref<BitMatrix> grid;
            ErrorHandler err = sampler.sample(grid);
            ASSERT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
            ASSERT_TRUE(grid);
            EXPECT_EQ(gridPatterns(grid), patterns) << xScale << "x" << yScale;
            // Nothing was doubtful: the candidates give the grid once more.
            ErrorHandler candidateErr;
            Ref<BitMatrix> again = sampler.nextCandidate(candidateErr);
            ASSERT_TRUE(again);
            EXPECT_EQ(gridPatterns(again), patterns);
            // Without doubtful codewords there is just one combination, so the second request
            // comes back empty.
            EXPECT_FALSE(sampler.nextCandidate(candidateErr));
        }
    }
    // No symbol in the lines at all: no grid that could pass for one.
    ErrorHandler allocation;
    // 340 columns for 85 modules would be a plausible four columns per module, so the size alone
    // does not rule out a symbol.
    Ref<BitMatrix> white(new BitMatrix(340, 24, allocation));
    LinesSampler blank(white, 85);
    Ref<BitMatrix> grid;
    // The sampler may return no grid or a meaningless one; both pass, as long as the decoder gives
    // no result for the latter.
    blank.sample(grid);
    if (grid) {
        decoder::Decoder decoder;
        ErrorHandler err;
        EXPECT_FALSE(decoder.decode(grid, err));
    }
}

CodewordCandidates::Votes votesWith(const std::vector<std::map<int, int>>& positions) {
    // One row of positions.
    return {positions};
}

TEST(PDF417CodewordCandidatesTest, EnumeratesSubsetsThenPairs) {
    struct Case {
        int doubtful;
        int grids;
    };
    // Up to six doubtful positions, every subset is tried: 3 give 2^3 = 8 grids and 6 give 64.
    // Seven would need 128, and instead get 7 single swaps plus 7 * 7 ordered pairs, 56 in total.
    const Case cases[] = {{0, 1}, {3, 8}, {6, 64}, {7, 7 + 49}};
    for (const Case& c : cases) {
        std::vector<std::map<int, int>> positions;
        for (int i = 0; i < 8; ++i) {
            // Doubtful: the runner-up has half the votes.
            positions.push_back(i < c.doubtful ? std::map<int, int>{{100 + i, 10}, {200 + i, 5}}
                                               : std::map<int, int>{{100 + i, 10}});
        }
        CodewordCandidates candidates(votesWith(positions), 1);
        ASSERT_EQ(candidates.getPositions().size(), static_cast<size_t>(c.doubtful));
        CodewordCandidates::Grid grid;
        std::vector<CodewordCandidates::Grid> seen;
        while (candidates.next(grid)) {
            seen.push_back(grid);
            // Stops the test if next() keeps producing grids instead of running out.
            ASSERT_LE(seen.size(), 1000u);
        }
        EXPECT_EQ(static_cast<int>(seen.size()), c.grids) << c.doubtful;
        std::vector<int> best;
        for (int i = 0; i < 8; ++i) {
            best.push_back(100 + i);
        }
        const std::vector<int> firstSingle{200, 101, 102, 103, 104, 105, 106, 107};
        // Subsets begin with the empty one, the best grid itself. The enumeration for seven begins
        // with a single swap at position 0.
        EXPECT_EQ(seen.front()[0], c.doubtful >= 7 ? firstSingle : best);
        if (c.doubtful == 3) {
            // The last subset swaps all three doubtful positions; the other five keep their
            // winners.
            EXPECT_EQ(seen.back()[0], (std::vector<int>{200, 201, 202, 103, 104, 105, 106, 107}));
        }
        if (c.doubtful == 7) {
            // The last pair: position 6 twice.
            EXPECT_EQ(seen.back()[0], (std::vector<int>{100, 101, 102, 103, 104, 105, 206, 107}));
        }
    }
}

TEST(PDF417CodewordCandidatesTest, WhatCountsAsDoubtful) {
    // Equal counts: doubtful, the smaller pattern wins. Exactly 0.3 of the
    // winner's votes: not doubtful; just above: doubtful.
    CodewordCandidates candidates(votesWith({{{50, 4}, {40, 4}}, {{7, 10}, {8, 3}}, {{9, 100}, {3, 31}}}), 2);
    // Positions and alternatives run in parallel: position 0 may change to 50 and position 2 to 3.
    // Position 1 is absent because 3 of 10 votes is exactly the limit, while 31 of 100 is over it.
    EXPECT_EQ(candidates.getPositions(), (std::vector<int>{0, 2}));
    EXPECT_EQ(candidates.getAlternatives(), (std::vector<int>{50, 3}));
    // Two rows were requested but votes exist for one, so the second row is present and empty.
    ASSERT_EQ(candidates.getBestGrid().size(), 2u);
    EXPECT_EQ(candidates.getBestGrid()[0], (std::vector<int>{40, 7, 9}));
    EXPECT_TRUE(candidates.getBestGrid()[1].empty());
}

}  // namespace
}  // namespace pdf417
}  // namespace bcode
