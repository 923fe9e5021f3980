/*
 * Thresholds an image block by block, so that uneven lighting does not spoil it. The constructor
 * does the costly preparation: it fetches the pixels, gives each block a black point and sums
 * these points into a table. Binarizing later reads the mean of any 5 x 5 group of blocks from
 * four table entries and compares the pixels with it. An empty table is the sign that the
 * preparation did not finish. Small images bypass all this and use the parent's single threshold.
 */
#include "barcode/core/common/HybridBinarizer.h"

#include <algorithm>
#include <new>

namespace bcode {

HybridBinarizer::HybridBinarizer(Ref<LuminanceSource> source)
    : GlobalHistogramBinarizer(source), subWidth_(0), subHeight_(0) {
    const int width = source.empty() ? 0 : source->getWidth();
    const int height = source.empty() ? 0 : source->getHeight();
    if (width < 1 || height < 1) {
        return;
    }
    // Rounds up so that a partial block counts: width 100 gives 12 + 1 = 13 blocks, width 96 gives
    // 12.
    subWidth_ = (width >> BLOCK_SIZE_POWER) + ((width & (BLOCK_SIZE - 1)) != 0 ? 1 : 0);
    subHeight_ = (height >> BLOCK_SIZE_POWER) + ((height & (BLOCK_SIZE - 1)) != 0 ? 1 : 0);
    try {
        // The order matters: the statistics read the pixels and fill the allocated blocks, and the
        // table sums the thresholds found there. Only a failed allocation is caught; other
        // exceptions leave the constructor.
        byteMatrix_ = source->getByteMatrix();
        initBlocks();
        computeBlockStatistics();
        buildThresholdIntegral();
    } catch (const std::bad_alloc&) {
        // Leaves the threshold table empty, which binarizing reports.
    }
}

void HybridBinarizer::initBlocks() { blocks_ = ArrayRef<BINARIZER_BLOCK>(subWidth_ * subHeight_); }

void HybridBinarizer::computeBlockStatistics() {
    // Without pixels the blocks keep their default threshold of 0 and the table is still built;
    // binarizing then refuses because of the missing byte matrix.
    if (byteMatrix_.empty() || byteMatrix_->getWidth() < 1 || byteMatrix_->getHeight() < 1) {
        return;
    }
    const int width = byteMatrix_->getWidth();
    const int height = byteMatrix_->getHeight();
    const unsigned char* grey = byteMatrix_->getData();
    // Images narrower or lower than a block get blocks clipped to the image,
    // so that no read leaves it; for all other images a block is 8 x 8.
    const int blockWidth = std::min(width, BLOCK_SIZE);
    const int blockHeight = std::min(height, BLOCK_SIZE);
    const int pixelCount = blockWidth * blockHeight;
    for (int by = 0; by < subHeight_; ++by) {
        const int yoffset = std::max(0, std::min(by << BLOCK_SIZE_POWER, height - BLOCK_SIZE));
        for (int bx = 0; bx < subWidth_; ++bx) {
            // The last block is moved back to stay inside the image: at width 100, block 12 starts
            // at 92 instead of 96 and shares columns 92 to 95 with block 11. The outer max keeps
            // the offset at 0 for images narrower than a block.
            const int xoffset = std::max(0, std::min(bx << BLOCK_SIZE_POWER, width - BLOCK_SIZE));
            int sum = 0;
            int min = 255;
            int max = 0;
            const unsigned char* row = grey + static_cast<size_t>(yoffset) * width + xoffset;
            for (int yy = 0; yy < blockHeight; ++yy, row += width) {
                for (int xx = 0; xx < blockWidth; ++xx) {
                    const int pixel = row[xx];
                    sum += pixel;
                    min = std::min(min, pixel);
                    max = std::max(max, pixel);
                }
                // Tested after each row. Once the range exceeds 24, min and max are no longer
                // updated, so for such a block they need not be the true extremes; the sum still
                // covers every pixel.
                if (max - min > MIN_DYNAMIC_RANGE) {
                    // Contrasty already: the rest only counts towards the mean.
                    for (++yy, row += width; yy < blockHeight; ++yy, row += width) {
                        for (int xx = 0; xx < blockWidth; ++xx) {
                            sum += row[xx];
                        }
                    }
                    break;
                }
            }
            BINARIZER_BLOCK& block = blocks_[by * subWidth_ + bx];
            block.sum = sum;
            block.min = min;
            block.max = max;
            // The mean of the block (sum >> 6 for a whole 8 x 8 block).
            int threshold = sum / pixelCount;
            if (max - min <= MIN_DYNAMIC_RANGE) {
                // A flat block is taken for background at first: half its darkest value lies below
                // its pixels unless they are 0.
                threshold = min >> 1;
                if (by > 0 && bx > 0) {
                    // Weighted mean of the blocks above, left (twice) and above left, all finished
                    // earlier in this scan order. Thresholds 100, 90 and 80 give (100 + 180 + 80)
                    // >> 2 = 90. A flat block with min 60 takes over 90, so that it can turn out
                    // black like a dark area; one with min 200 keeps 100.
                    const int neighbour = (blocks_[(by - 1) * subWidth_ + bx].threshold +
                                           2 * blocks_[by * subWidth_ + bx - 1].threshold +
                                           blocks_[(by - 1) * subWidth_ + bx - 1].threshold) >>
                                          2;
                    if (min < neighbour) {
                        threshold = neighbour;
                    }
                }
            }
            block.threshold = threshold;
        }
    }
}

void HybridBinarizer::buildThresholdIntegral() {
    // One extra row and column of zeros lets windows at the top or left edge use the same formula
    // as all others.
    const size_t stride = static_cast<size_t>(subWidth_) + 1;
    thresholdIntegral_.assign(stride * (static_cast<size_t>(subHeight_) + 1), 0);
    for (int r = 0; r < subHeight_; ++r) {
        int64_t rowSum = 0;
        for (int c = 0; c < subWidth_; ++c) {
            rowSum += blocks_[r * subWidth_ + c].threshold;
            // Each entry holds the sum of all thresholds above and to the left of it. For the
            // blocks {1, 2} and {3, 4} the last entry is 3 from the row above plus the row sum 7,
            // which is 10.
            thresholdIntegral_[(r + 1) * stride + c + 1] = thresholdIntegral_[r * stride + c + 1] + rowSum;
        }
    }
}

Ref<BitMatrix> HybridBinarizer::getBlackMatrix(ErrorHandler& err) {
    return cachedBlackMatrix(err);
}

int HybridBinarizer::binarizeImageUnguarded(ErrorHandler& err) {
    if (width_ < MINIMUM_DIMENSION || height_ < MINIMUM_DIMENSION) {
        // The call names the parent class because this class's own getBlackMatrix would lead back
        // here while blackMatrix_ is still empty. The lower bound of 40 pixels also ensures at
        // least 5 blocks each way, which the 5 x 5 window needs.
        blackMatrix_ = GlobalHistogramBinarizer::getBlackMatrix(err);
        return 1;
    }
    if (thresholdIntegral_.empty()) {
        err = ReaderErrorHandler("Not enough memory");
        return -1;
    }
    // thresholdBlocks steps through the pixels with width_ and height_, so a matrix of another
    // size would be read at wrong places.
    if (byteMatrix_.empty() || byteMatrix_->getWidth() != width_ || byteMatrix_->getHeight() != height_) {
        err = IllegalArgumentErrorHandler("The luminance source gave a matrix of another size");
        return -1;
    }
    Ref<BitMatrix> matrix(new BitMatrix(width_, height_, err));
    if (err.failed()) {
        return -1;
    }
    thresholdBlocks(matrix, err);
    if (err.failed()) {
        return -1;
    }
    blackMatrix_ = matrix;
    return 1;
}

void HybridBinarizer::thresholdBlocks(Ref<BitMatrix>& matrix, ErrorHandler& err) {
    static_assert(BLOCK_SIZE == 8, "a block row is written as eight modules at once");
    const int width = width_;
    const int height = height_;
    const size_t stride = static_cast<size_t>(subWidth_) + 1;
    const int64_t* integral = thresholdIntegral_.data();
    for (int by = 0; by < subHeight_; ++by) {
        const int yoffset = std::min(by << BLOCK_SIZE_POWER, height - BLOCK_SIZE);
        // Centre row of the window, kept two blocks away from the edges: with 13 block rows it
        // runs from 2 to 10, so row 0 uses rows 0 to 4 and row 12 uses rows 8 to 12.
        const int top = by < 2 ? 2 : std::min(by, subHeight_ - 3);
        for (int bx = 0; bx < subWidth_; ++bx) {
            const int xoffset = std::min(bx << BLOCK_SIZE_POWER, width - BLOCK_SIZE);
            const int left = bx < 2 ? 2 : std::min(bx, subWidth_ - 3);
            // Sum over block rows top - 2 to top + 2 and the matching columns. The lower and right
            // corners use + 3 because a table entry excludes its own row and column; the last term
            // restores the corner subtracted twice.
            const int64_t sum = integral[(top + 3) * stride + left + 3] - integral[(top - 2) * stride + left + 3] -
                                integral[(top + 3) * stride + left - 2] + integral[(top - 2) * stride + left - 2];
            const int average = static_cast<int>(sum / 25);
            const unsigned char* grey = byteMatrix_->getByteRow(yoffset, err);
            if (grey != nullptr) {
                grey += xoffset;
                for (int yy = 0; yy < BLOCK_SIZE; ++yy, grey += width) {
                    // Edge blocks overlap their neighbours: every module is
                    // written, white ones included.
                    if ((xoffset & 7) == 0) {
                        // At a multiple of 8 the eight pixels go out in one write, with the
                        // leftmost in bit 0.
                        unsigned modules = 0;
                        for (int xx = 0; xx < BLOCK_SIZE; ++xx) {
                            modules |= (grey[xx] <= average ? 1u : 0u) << xx;
                        }
                        matrix->setEight(xoffset, yoffset + yy, modules);
                    } else {
                        // Reached when the last block was moved back to an unaligned column, such
                        // as 92 at width 100.
                        for (int xx = 0; xx < BLOCK_SIZE; ++xx) {
                            matrix->setTo(xoffset + xx, yoffset + yy, grey[xx] <= average);
                        }
                    }
                }
            }
            if (err.failed()) {
                return;
            }
        }
    }
}

}  // namespace bcode
