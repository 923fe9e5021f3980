// Connected-component labels, sizes and bounds on small hand-made matrices.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/UnicomBlock.h"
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
}

}  // namespace
}  // namespace bcode
