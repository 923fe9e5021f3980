// Connected-component labels, sizes and bounds on small hand-made matrices.
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/UnicomBlock.h"
#include "barcode/testing/DiagnosticCapture.h"
#include "barcode/testing/MatrixFromRows.h"

namespace bcode {
namespace {

using bcode::testing::matrixFromRows;

Ref<UnicomBlock> blockOver(const Ref<BitMatrix>& matrix) {
    Ref<UnicomBlock> block(new UnicomBlock(matrix->getHeight(), matrix->getWidth()));
    block->init();
    block->reset(matrix);
    return block;
}

struct Region {
    int size;
    int minRow, minColumn, maxRow, maxColumn;
};

Region regionAt(UnicomBlock& block, int row, int column) {
    Region region{};
    region.size = block.getBlockSize(row, column);
    EXPECT_EQ(block.getBoundMin(row, column, region.minRow, region.minColumn), 0);
    EXPECT_EQ(block.getBoundMax(row, column, region.maxRow, region.maxColumn), 0);
    return region;
}

TEST(BcodeUnicomBlock, CentrePixelAndWhiteRing) {
    Ref<UnicomBlock> block = blockOver(matrixFromRows({"...", ".#.", "..."}));
    const Region centre = regionAt(*block, 1, 1);
    EXPECT_EQ(centre.size, 2) << "pixel count plus one";
    EXPECT_EQ(centre.minRow, 1);
    EXPECT_EQ(centre.minColumn, 1);
    EXPECT_EQ(centre.maxRow, 1);
    EXPECT_EQ(centre.maxColumn, 1);
    for (const auto& [row, column] : {std::pair{0, 0}, std::pair{0, 2}, std::pair{2, 1}, std::pair{1, 0}}) {
        const Region ring = regionAt(*block, row, column);
        EXPECT_EQ(ring.size, 9);
        EXPECT_EQ(ring.minRow, 0);
        EXPECT_EQ(ring.minColumn, 0);
        EXPECT_EQ(ring.maxRow, 2);
        EXPECT_EQ(ring.maxColumn, 2);
    }
    EXPECT_NE(block->getBlockId(0, 0), block->getBlockId(1, 1));
    EXPECT_EQ(block->getBlockId(0, 0), block->getBlockId(2, 2));
}

TEST(BcodeUnicomBlock, LabelsFollowFourConnectivity) {
    Ref<UnicomBlock> block = blockOver(matrixFromRows({
        "#....",
        ".#...",
        ".###.",
        "...#.",
        "##.#.",
    }));
    // Labels are handed out in the order regions are first asked for; pixels
    // touching only at a corner are separate regions.
    EXPECT_EQ(block->getBlockId(0, 0), 1);
    EXPECT_EQ(block->getBlockId(1, 1), 2);
    EXPECT_EQ(block->getBlockId(4, 3), 2) << "the bent stroke is one region";
    EXPECT_EQ(block->getBlockId(4, 0), 3);
    EXPECT_EQ(block->getBlockId(4, 1), 3);
    const Region stroke = regionAt(*block, 2, 2);
    EXPECT_EQ(stroke.size, 7);
    EXPECT_EQ(stroke.minRow, 1);
    EXPECT_EQ(stroke.minColumn, 1);
    EXPECT_EQ(stroke.maxRow, 4);
    EXPECT_EQ(stroke.maxColumn, 3);
    // The white area splits into the part right of the stroke and the pocket
    // below and left of it.
    EXPECT_EQ(block->getBlockId(0, 1), block->getBlockId(0, 4));
    EXPECT_EQ(block->getBlockId(0, 1), block->getBlockId(4, 4));
    EXPECT_EQ(block->getBlockId(1, 0), block->getBlockId(3, 0));
    EXPECT_NE(block->getBlockId(1, 0), block->getBlockId(0, 1));
    EXPECT_EQ(block->getBlockId(4, 2), block->getBlockId(3, 2));
}

TEST(BcodeUnicomBlock, OutsideTheImage) {
    Ref<UnicomBlock> block = blockOver(matrixFromRows({"#.", ".#"}));
    int a = 77;
    int b = 88;
    for (const auto& [row, column] : {std::pair{-1, 0}, std::pair{2, 0}, std::pair{0, -1}, std::pair{0, 2}}) {
        EXPECT_EQ(block->getBlockId(row, column), 0);
        EXPECT_EQ(block->getBlockSize(row, column), 0);
        EXPECT_EQ(block->getBoundMin(row, column, a, b), -1);
        EXPECT_EQ(block->getBoundMax(row, column, a, b), -1);
    }
    EXPECT_EQ(a, 77) << "outputs untouched";
    EXPECT_EQ(b, 88);
}

TEST(BcodeUnicomBlock, QueriesBeforeSetUpAndOnASmallerMatrix) {
    Ref<BitMatrix> matrix = matrixFromRows({"##", "##"});
    Ref<UnicomBlock> fresh(new UnicomBlock(4, 4));
    EXPECT_EQ(fresh->getBlockId(0, 0), 0) << "no lists yet";
    fresh->init();
    EXPECT_EQ(fresh->getBlockSize(0, 0), 0) << "no matrix yet";
    // A block larger than its matrix labels only the matrix.
    fresh->reset(matrix);
    EXPECT_EQ(fresh->getBlockSize(0, 0), 5);
    EXPECT_EQ(fresh->getBlockId(3, 3), 0);
}

TEST(BcodeUnicomBlock, ResetLabelsAfresh) {
    Ref<UnicomBlock> block = blockOver(matrixFromRows({"#.#"}));
    EXPECT_EQ(block->getBlockId(0, 2), 1);
    EXPECT_EQ(block->getBlockId(0, 1), 2);
    block->reset(matrixFromRows({"###"}));
    EXPECT_EQ(block->getBlockId(0, 1), 1);
    EXPECT_EQ(block->getBlockSize(0, 0), 4);
    block->init();  // a second init changes nothing
    EXPECT_EQ(block->getBlockId(0, 2), 1);
}

// 65,536 isolated black pixels and the white grid between them: the label
// after 65535 is 1 again, and later regions keep counting from there.
TEST(BcodeUnicomBlock, LabelsWrapFrom65535ToOne) {
    const int side = 512;
    ErrorHandler err;
    Ref<BitMatrix> matrix(new BitMatrix(side, side, err));
    for (int y = 0; y < side; y += 2) {
        for (int x = 0; x < side; x += 2) {
            matrix->set(x, y);
        }
    }
    Ref<UnicomBlock> block = blockOver(matrix);
    EXPECT_EQ(block->getBlockId(1, 1), 1) << "the white grid";
    EXPECT_EQ(block->getBlockSize(1, 1), 65535) << "capped";
    int label = 1;
    int last = 0;
    for (int y = 0; y < side && label < 65535; y += 2) {
        for (int x = 0; x < side && label < 65535; x += 2) {
            last = block->getBlockId(y, x);
            ++label;
        }
    }
    EXPECT_EQ(last, 65535);
    // The next black pixel gets label 1 again, the one after it 2.
    const int next = block->getBlockId(side - 2, side - 4);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(block->getBlockId(side - 2, side - 2), 2);
    EXPECT_EQ(block->getBlockSize(side - 2, side - 2), 2);
    // Regions labelled earlier keep their labels.
    EXPECT_EQ(block->getBlockId(1, 1), 1);
    EXPECT_EQ(block->getBlockId(0, 2), 3);
}

TEST(BcodeUnicomBlock, WideImagesKeepTheirBounds) {
    // Columns beyond 65535 and rows beyond 32767 must not mix in a packed value.
    ErrorHandler err;
    Ref<BitMatrix> wide(new BitMatrix(70000, 2, err));
    wide->setRegion(66000, 0, 3000, 2, err);
    Ref<UnicomBlock> block = blockOver(wide);
    int minRow = -1, minColumn = -1, maxRow = -1, maxColumn = -1;
    block->getBoundMin(1, 67000, minRow, minColumn);
    block->getBoundMax(1, 67000, maxRow, maxColumn);
    EXPECT_EQ(minColumn, 66000);
    EXPECT_EQ(maxColumn, 68999);
    EXPECT_EQ(minRow, 0);
    EXPECT_EQ(maxRow, 1);
    EXPECT_EQ(block->getBlockSize(0, 66000), 6001);

    Ref<BitMatrix> tall(new BitMatrix(2, 40000, err));
    tall->setRegion(1, 33000, 1, 5000, err);
    Ref<UnicomBlock> tallBlock = blockOver(tall);
    tallBlock->getBoundMin(35000, 1, minRow, minColumn);
    tallBlock->getBoundMax(35000, 1, maxRow, maxColumn);
    EXPECT_EQ(minRow, 33000);
    EXPECT_EQ(maxRow, 37999);
    EXPECT_EQ(minColumn, 1);
    EXPECT_EQ(maxColumn, 1);

    // 65536 a side is the widest whose records keep 16-bit bounds: the last
    // column and row are 65535.
    Ref<BitMatrix> edge(new BitMatrix(65536, 3, err));
    edge->setRegion(65000, 1, 536, 2, err);
    Ref<UnicomBlock> edgeBlock = blockOver(edge);
    edgeBlock->getBoundMin(2, 65535, minRow, minColumn);
    edgeBlock->getBoundMax(2, 65535, maxRow, maxColumn);
    EXPECT_EQ(minColumn, 65000);
    EXPECT_EQ(maxColumn, 65535);
    EXPECT_EQ(minRow, 1);
    EXPECT_EQ(maxRow, 2);
    EXPECT_EQ(edgeBlock->getBlockSize(1, 65500), 1073);
    Ref<BitMatrix> edgeTall(new BitMatrix(1, 65536, err));
    edgeTall->setRegion(0, 65530, 1, 6, err);
    Ref<UnicomBlock> edgeTallBlock = blockOver(edgeTall);
    edgeTallBlock->getBoundMax(65531, 0, maxRow, maxColumn);
    EXPECT_EQ(maxRow, 65535);
    EXPECT_EQ(edgeTallBlock->getBlockSize(0, 0), 65531) << "the white run above, plus one";
}

// Regions of a matrix by union-find over 4-neighbours of equal colour: an
// independent reference for the partition, the sizes and the bounds.
struct ReferenceRegions {
    std::vector<int> parent;
    int width;

    explicit ReferenceRegions(const BitMatrix& matrix) : parent(), width(matrix.getWidth()) {
        const int height = matrix.getHeight();
        parent.resize(static_cast<size_t>(width) * height);
        std::iota(parent.begin(), parent.end(), 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (x + 1 < width && matrix.get(x, y) == matrix.get(x + 1, y)) join(y * width + x, y * width + x + 1);
                if (y + 1 < height && matrix.get(x, y) == matrix.get(x, y + 1)) {
                    join(y * width + x, (y + 1) * width + x);
                }
            }
        }
    }
    int root(int i) {
        while (parent[i] != i) {
            i = parent[i] = parent[parent[i]];
        }
        return i;
    }
    void join(int a, int b) { parent[root(a)] = root(b); }
};

// Random matrices of several densities, queried in a random order: pixels
// share a label exactly when they share a region (labels do not wrap at this
// size), and each region's size and bounds are the reference's. Long
// snaking regions at the middle density make deep fill queues. The larger
// matrix spans several of the labelling's tiles, so that regions cross tile
// edges and tiles hold many regions. Density 0 stands for a checkerboard in
// patches among noise: its tiles meet more regions than a byte numbers, and
// some of them only after they already hold labelled pixels.
TEST(BcodeUnicomBlock, RegionsAgreeWithAReferenceLabelling) {
    for (const auto& [width, height] : {std::pair{61, 47}, std::pair{530, 270}, std::pair{150, 100}}) {
        for (int density : {5, 45, 50, 55, 95, 0}) {
            if ((density == 0) != (width == 150)) {
                continue;
            }
            std::mt19937 random(static_cast<unsigned>(density));
            ErrorHandler err;
            Ref<BitMatrix> matrix(new BitMatrix(width, height, err));
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const bool black = density == 0 && (x / 12 + y / 10) % 3 != 0
                                           ? ((x + y) & 1) != 0
                                           : static_cast<int>(random() % 100) < (density == 0 ? 50 : density);
                    if (black) matrix->set(x, y);
                }
            }
            ReferenceRegions reference(*matrix);
            std::vector<int> sizes(reference.parent.size(), 0);
            std::vector<int> minRow(sizes.size(), height), maxRow(sizes.size(), -1);
            std::vector<int> minColumn(sizes.size(), width), maxColumn(sizes.size(), -1);
            for (int i = 0; i < width * height; ++i) {
                const int r = reference.root(i);
                ++sizes[r];
                minRow[r] = std::min(minRow[r], i / width);
                maxRow[r] = std::max(maxRow[r], i / width);
                minColumn[r] = std::min(minColumn[r], i % width);
                maxColumn[r] = std::max(maxColumn[r], i % width);
            }

            Ref<UnicomBlock> block = blockOver(matrix);
            std::vector<int> order(static_cast<size_t>(width) * height);
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), random);
            std::vector<int> labelOfRoot(sizes.size(), 0);
            int nextLabel = 1;
            for (int i : order) {
                const int row = i / width, column = i % width, r = reference.root(i);
                const int label = block->getBlockId(row, column);
                if (labelOfRoot[r] == 0) {
                    // A region first asked for gets the next label.
                    ASSERT_EQ(label, nextLabel) << "density " << density << " pixel " << row << "," << column;
                    labelOfRoot[r] = nextLabel++;
                }
                ASSERT_EQ(label, labelOfRoot[r]) << "density " << density << " pixel " << row << "," << column;
                const Region region = regionAt(*block, row, column);
                ASSERT_EQ(region.size, std::min(sizes[r] + 1, 65535)) << "sizes stop at 65535";
                ASSERT_EQ(region.minRow, minRow[r]);
                ASSERT_EQ(region.maxRow, maxRow[r]);
                ASSERT_EQ(region.minColumn, minColumn[r]);
                ASSERT_EQ(region.maxColumn, maxColumn[r]);
            }
        }
    }
}

// More pixels than the labelling can number: init() says so through the
// diagnostic sink and allocates nothing, and every query answers as for a
// pixel outside, as it does before init().
TEST(BcodeUnicomBlock, APictureBeyondTheLabellingsLimitIsReportedAndAnswersAsOutside) {
    testing::DiagnosticCapture capture;
    Ref<UnicomBlock> block(new UnicomBlock(65536, 32768));
    block->init();
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find("32768 x 65536 pixels"), std::string::npos) << capture.lines()[0];
    block->reset(matrixFromRows({"#."}));
    int a = 7, b = 8;
    EXPECT_EQ(block->getBlockId(0, 0), 0);
    EXPECT_EQ(block->getBlockSize(0, 0), 0);
    EXPECT_EQ(block->getBoundMin(0, 0, a, b), -1);
    EXPECT_EQ(a, 7);
}

}  // namespace
}  // namespace bcode
