#include "barcode/symbologies/qrcode/detector/FinderPatternLocator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "barcode/symbologies/qrcode/detector/PatternOrders.h"

namespace bcode {
namespace qrcode {

namespace {

constexpr float kFinderPatternLocatorNotANumber = std::numeric_limits<float>::quiet_NaN();
// Largest symbol side in modules; the first row step lets even such a symbol
// be crossed by several scanned rows.
constexpr unsigned kMaxModules = 177;
// Fraction bits of the fixed-point comparison of run lengths.
constexpr int kIntegerMathShift = 8;
// A pattern seen at least this often counts as confirmed.
constexpr int kCenterQuorum = 2;
// Modules of the outer ring, the white ring, the stone, and white ring plus stone.
constexpr double kRingModules = 24.0;
constexpr double kWhiteModules = 16.0;
constexpr double kStoneModules = 9.0;
constexpr double kInnerModules = 25.0;
// Entries a column's re-check cache gets room for at its first.
constexpr size_t kRecheckCacheReserve = 8;
// A re-check that found no finder pattern.
constexpr FinderPatternLocator::Recheck kNoRecheck{kFinderPatternLocatorNotANumber, 0.0f};

// Whether the inner runs (white, stone, white) could pass the 1:1:3:1:1
// test: what isFinderRatio() requires of them whichever outer runs it drops,
// in its fixed-point units. The module size m it settles on lies within v of
// both white runs and 3m within 3v of the stone, so the white runs differ by
// at most 2v and three times either differs from the stone by at most 6v.
// Most windows of a busy row fail here, without the call.
inline bool innerRunsMayFit(int white1, int stone, int white2) {
    const int64_t s1 = static_cast<int64_t>(white1) << kIntegerMathShift;
    const int64_t s2 = static_cast<int64_t>(stone) << kIntegerMathShift;
    const int64_t s3 = static_cast<int64_t>(white2) << kIntegerMathShift;
    const int64_t variance = ((s1 + s2 + s3) / 5) / 2;
    return std::llabs(s1 - s3) <= 2 * variance && std::llabs(3 * s1 - s2) <= 6 * variance &&
           std::llabs(3 * s3 - s2) <= 6 * variance;
}

}  // namespace

FinderPatternLocator::FinderPatternLocator(Ref<BitMatrix> image, Ref<UnicomBlock> block, Ref<Counted> observer)
    : image(image),
      nearGrid(image ? image->getWidth() : 0, image ? image->getHeight() : 0),
      observer(observer),
      block(block) {
    readTunables();
}

bool FinderPatternLocator::isFinderRatio(const int runs[5]) {
    return isFinderRatio(runs[0], runs[1], runs[2], runs[3], runs[4]);
}

bool FinderPatternLocator::isFinderRatio(int r0, int r1, int r2, int r3, int r4) {
    if (r0 < 1 || r1 < 1 || r2 < 1 || r3 < 1 || r4 < 1) {
        return false;
    }
    const int64_t sum = static_cast<int64_t>(r0) + r1 + r2 + r3 + r4;
    if (sum < 7) {
        return false;
    }
    // 64-bit so that overlong outer runs of very large images cannot
    // overflow. Named values, not an array: a local array gives every call
    // a checked stack frame in the sanitizer build.
    const int64_t s0 = static_cast<int64_t>(r0) << kIntegerMathShift;
    const int64_t s1 = static_cast<int64_t>(r1) << kIntegerMathShift;
    const int64_t s2 = static_cast<int64_t>(r2) << kIntegerMathShift;
    const int64_t s3 = static_cast<int64_t>(r3) << kIntegerMathShift;
    const int64_t s4 = static_cast<int64_t>(r4) << kIntegerMathShift;
    const int64_t total = sum << kIntegerMathShift;
    const int64_t m5 = (s1 + s2 + s3) / 5;
    const int64_t variance = m5 / 2;
    const bool firstOff = std::llabs(m5 - s0) > variance;
    const bool lastOff = std::llabs(m5 - s4) > variance;
    int64_t moduleSize;
    if (firstOff && lastOff) {
        dropState = 3;
        moduleSize = m5;
    } else if (firstOff) {
        dropState = 1;
        moduleSize = (total - s0) / 6;
    } else if (lastOff) {
        dropState = 2;
        moduleSize = (total - s4) / 6;
    } else {
        dropState = 0;
        moduleSize = total / 7;
    }
    return std::llabs(moduleSize - s1) <= variance && std::llabs(3 * moduleSize - s2) <= 3 * variance &&
           std::llabs(moduleSize - s3) <= variance;
}

int FinderPatternLocator::totalForDropState(const int runs[5], int state) {
    return totalForDropState(runs[0], runs[1], runs[2], runs[3], runs[4], state);
}

int FinderPatternLocator::totalForDropState(int r0, int r1, int r2, int r3, int r4, int state) {
    const int inner = r1 + r2 + r3;
    switch (state) {
        case 0:
            return inner + r0 + r4;
        case 1:
            return inner + r1 + r4;
        case 2:
            return inner + r0 + r3;
        default:
            return inner;
    }
}

void FinderPatternLocator::buildColumns() {
    const int width = image->getWidth();
    const int height = image->getHeight();
    columnStride = (static_cast<size_t>(height) + BitMatrix::kWordBits - 1) / BitMatrix::kWordBits;
    columns.assign(static_cast<size_t>(width) * columnStride, 0);
    const size_t rowStride = image->wordsPerRow();
    const BitMatrix::Word* const words = image->rowWords(0);
    for (int y = 0; y < height; ++y) {
        const BitMatrix::Word* row = words + static_cast<size_t>(y) * rowStride;
        const size_t yWord = static_cast<size_t>(y) / BitMatrix::kWordBits;
        const BitMatrix::Word yBit = BitMatrix::Word{1} << (y % BitMatrix::kWordBits);
        for (size_t w = 0; w < rowStride; ++w) {
            BitMatrix::Word bits = row[w];
            while (bits != 0) {
                const size_t x = w * BitMatrix::kWordBits + static_cast<size_t>(__builtin_ctz(bits));
                bits &= bits - 1;
                if (x < static_cast<size_t>(width)) {
                    columns[x * columnStride + yWord] |= yBit;
                }
            }
        }
    }
    columnsBuilt = true;
}

int FinderPatternLocator::runFrom(const BitMatrix::Word* line, int p, int direction, int limit, bool black, int cap) {
    // A word at a time: in the sanitizer build every module read is checked,
    // and on pictures of 1-pixel patterns the re-check runs are long. Plain
    // comparisons rather than std::min, whose reference arguments give every
    // call a checked stack frame there.
    int n = 0;
    while (n < cap && p >= 0 && p < limit) {
        BitMatrix::Word word = line[static_cast<size_t>(p) / BitMatrix::kWordBits];
        if (!black) {
            word = ~word;
        }
        const int bit = p % BitMatrix::kWordBits;
        int rest;
        int same;
        if (direction > 0) {
            rest = BitMatrix::kWordBits - bit;
            const BitMatrix::Word stop = ~(word >> bit);
            same = stop == 0 ? rest : __builtin_ctz(stop);
            rest = rest < limit - p ? rest : limit - p;
        } else {
            rest = bit + 1;
            const BitMatrix::Word stop = ~(word << (BitMatrix::kWordBits - 1 - bit));
            same = stop == 0 ? rest : __builtin_clz(stop);
            rest = rest < p + 1 ? rest : p + 1;
        }
        int take = same < rest ? same : rest;
        take = take < cap - n ? take : cap - n;
        n += take;
        p += direction * take;
        if (take < (direction > 0 ? BitMatrix::kWordBits - bit : bit + 1)) {
            break;
        }
    }
    return n;
}

FinderPatternLocator::Recheck FinderPatternLocator::recheck(bool vertical, int start, int fixed, int maxCount,
                                                            int expectedTotal) {
    const int limit = vertical ? image->getHeight() : image->getWidth();
    // Vertical walks go down a column of the transposed copy, so both
    // directions read whole words.
    if (vertical && !columnsBuilt) {
        buildColumns();
    }
    const BitMatrix::Word* const line =
        vertical ? columns.data() + static_cast<size_t>(fixed) * columnStride : image->rowWords(fixed);
    constexpr int kNoCap = std::numeric_limits<int>::max();
    // Runs in named values and caps by if statements: a local array, or
    // std::max's reference arguments, would give every call (one or two per
    // candidate window of a busy picture) a checked stack frame in the
    // sanitizer build.
    int p = start;
    int run2 = runFrom(line, p, -1, limit, true, kNoCap);
    p -= run2;
    if (p < 0) {
        return kNoRecheck;
    }
    const int run1 = runFrom(line, p, -1, limit, false, maxCount + 1 > 0 ? maxCount + 1 : 0);
    p -= run1;
    if (p < 0 || run1 > maxCount) {
        return kNoRecheck;
    }
    const int run0 = runFrom(line, p, -1, limit, true, kNoCap);
    const bool firstLong = run0 >= maxCount;

    p = start + 1;
    const int below = runFrom(line, p, 1, limit, true, kNoCap);
    run2 += below;
    p += below;
    if (p == limit) {
        return kNoRecheck;
    }
    const int run3 = runFrom(line, p, 1, limit, false, maxCount > 0 ? maxCount : 0);
    p += run3;
    if (p == limit || run3 >= maxCount) {
        return kNoRecheck;
    }
    bool lastLong = false;
    int run4;
    if (firstLong) {
        // Only one outer run may be overlong.
        const int cap = maxCount > 1 ? maxCount : 1;
        run4 = runFrom(line, p, 1, limit, true, cap);
        if (run4 >= cap) {
            return kNoRecheck;
        }
    } else {
        run4 = runFrom(line, p, 1, limit, true, kNoCap);
        lastLong = run4 >= maxCount;
    }
    p += run4;
    const int overlong = firstLong ? 1 : (lastLong ? 2 : 0);

    if (!isFinderRatio(run0, run1, run2, run3, run4)) {
        return kNoRecheck;
    }
    if ((dropState == 1 && overlong == 2) || (dropState == 2 && overlong == 1)) {
        return kNoRecheck;
    }
    const int total = totalForDropState(run0, run1, run2, run3, run4, dropState);
    const int deviation = 5 * std::abs(total - expectedTotal);
    if (vertical ? deviation >= 2 * expectedTotal : deviation >= expectedTotal) {
        return kNoRecheck;
    }
    const int inner = run1 + run2 + run3;
    return Recheck{static_cast<float>(p - run4) - static_cast<float>(inner) / 2.0f, static_cast<float>(total) / 7.0f};
}

bool FinderPatternLocator::confirmCandidate(const int runs[5], int row, int endColumn) {
    const int inner = runs[1] + runs[2] + runs[3];
    float centerJ = static_cast<float>(endColumn - runs[4]) - static_cast<float>(inner) / 2.0f;
    const int rowState = dropState;
    const int total = totalForDropState(runs, rowState);
    const float moduleSize = static_cast<float>(total) / 7.0f;
    const float shift = moduleSize > 4.0f ? moduleSize / 2.0f : 1.0f;
    const int width = image->getWidth();

    // The centre column, then one shift left and right of it. No local
    // array, no out-parameter and no reference to a local: in the sanitizer
    // build any of them gives every call a checked stack frame.
    for (int attempt = 0; attempt < 3; ++attempt) {
        float column = centerJ;
        if (attempt == 1) {
            column = centerJ - shift;
        } else if (attempt == 2) {
            column = centerJ + shift;
        }
        if (column < 0.0f || column >= static_cast<float>(width)) {
            continue;
        }
        const Recheck vertical = recheck(true, row, static_cast<int>(column), runs[2], total);
        const float centerI = vertical.center;
        if (std::isnan(centerI) || centerI < 0.0f) {
            continue;
        }
        const float verticalSize = vertical.moduleSize;
        const int columnState = dropState;
        const float sizeDiff = std::fabs(moduleSize - verticalSize);
        if (sizeDiff > moduleSize || sizeDiff > verticalSize) {
            return false;
        }

        const int r = static_cast<int>(centerI);
        const int key = static_cast<int>(centerJ);
        bool cached = false;
        const std::vector<std::pair<int, float>>& entries = recheckCache[static_cast<size_t>(key)];
        const std::pair<int, float>* const entry = entries.data();
        for (size_t e = 0; e < entries.size(); ++e) {
            if (entry[e].first == r && entry[e].second >= 0.0f) {
                centerJ = entry[e].second;
                cached = true;
                break;
            }
        }
        if (!cached) {
            const float centerFromRow = recheck(false, key, r, runs[2], total).center;
            if (!std::isnan(centerFromRow)) {
                centerJ = centerFromRow;
                cacheRecheck(recheckCache[static_cast<size_t>(key)], r, centerFromRow);
            }
        }
        addCandidate(centerI, centerJ, (verticalSize + moduleSize) / 2.0f, rowState, columnState);
        return true;
    }
    return false;
}

void FinderPatternLocator::cacheRecheck(std::vector<std::pair<int, float>>& entries, int row, float column) {
    // A column of a busy picture collects several: room for a few at once.
    if (entries.capacity() == 0) {
        entries.reserve(kRecheckCacheReserve);
    }
    entries.emplace_back(row, column);
}

void FinderPatternLocator::rebuildCandidateIndex() {
    nearGrid.clear();
    confirmed.clear();
    for (size_t i = 0; i < centers.size(); ++i) {
        nearGrid.add(centers[i]->getX(), centers[i]->getY());
        if (centers[i]->getCount() >= kCenterQuorum) {
            confirmed.push_back(static_cast<uint32_t>(i));
        }
    }
}

bool FinderPatternLocator::addCandidate(float row, float column, float moduleSize, int rowState, int columnState) {
    syncCandidateIndex();
    // The first candidate in list order that the observation is near, as a
    // walk over the whole list would find it.
    const long near = nearGrid.firstNear(
        column, row, moduleSize, [&](uint32_t index) { return centers[index]->isNear(moduleSize, row, column); });
    if (near >= 0) {
        const uint32_t index = static_cast<uint32_t>(near);
        Ref<FinderPattern>& existing = centers[index];
        Ref<FinderPattern> merged = existing->mergeEstimate(row, column, moduleSize);
        merged->setLabelA(rowState != 0 ? rowState : existing->getLabelA());
        merged->setLabelB(columnState != 0 ? columnState : existing->getLabelB() - 3);
        nearGrid.move(index, existing->getX(), existing->getY(), merged->getX(), merged->getY());
        if (existing->getCount() < kCenterQuorum && merged->getCount() >= kCenterQuorum) {
            confirmed.insert(std::lower_bound(confirmed.begin(), confirmed.end(), index), index);
        }
        existing = merged;
        return false;
    }
    Ref<FinderPattern> pattern(new FinderPattern(column, row, moduleSize));
    pattern->setLabelA(rowState);
    pattern->setLabelB(columnState);
    centers.push_back(pattern);
    nearGrid.add(column, row);
    if (pattern->getCount() >= kCenterQuorum) {
        confirmed.push_back(static_cast<uint32_t>(centers.size() - 1));
    }
    return true;
}

int FinderPatternLocator::rowSkip() {
    if (!hasUnwalkedCandidates()) {
        return 0;
    }
    const size_t n = centers.size();
    // Only confirmed candidates can form the pair, and its second one must
    // lie at or after skipCheckedCount: so only those are walked, the same
    // pairs in the same order as over the whole list. Mostly no candidate
    // was confirmed since the last call, and then there is nothing to walk.
    syncCandidateIndex();
    const auto fresh = std::lower_bound(confirmed.begin(), confirmed.end(), skipCheckedCount);
    if (fresh != confirmed.end()) {
        for (size_t ia = 0; ia < confirmed.size() && confirmed[ia] + 1 < n; ++ia) {
            const size_t a = confirmed[ia];
            for (auto ib = std::upper_bound(fresh, confirmed.end(), confirmed[ia]); ib != confirmed.end(); ++ib) {
                const size_t b = *ib;
                if (std::fabs(centers[a]->getModuleSize() - centers[b]->getModuleSize()) < 1.0f) {
                    skipPairFound = true;
                    // Half the difference of the x and y offsets: how far down
                    // the third pattern of a pair found side by side may still be.
                    const float offset = std::fabs(centers[a]->getX() - centers[b]->getX()) -
                                         std::fabs(centers[a]->getY() - centers[b]->getY());
                    return static_cast<int>(offset) / 2;
                }
            }
        }
    }
    skipCheckedCount = static_cast<uint32_t>(n);
    return 0;
}

void FinderPatternLocator::rowPass(int& step) {
    const int height = image->getHeight();
    const int width = image->getWidth();
    for (int i = step - 1; i < height; i += step) {
        const BitMatrix::RunValue* lengths = image->getRunLengths(i);
        const BitMatrix::RunValue* starts = image->getRunStarts(i);
        const int n = image->getRunCount(i);
        int o = image->rowStartsWhite(i) ? 1 : 0;
        while (o + 4 < n) {
            if (!innerRunsMayFit(lengths[o + 1], lengths[o + 2], lengths[o + 3])) {
                o += 2;
                continue;
            }
            const int runs[5] = {lengths[o], lengths[o + 1], lengths[o + 2], lengths[o + 3], lengths[o + 4]};
            const int end = starts[o + 4] + lengths[o + 4];
            if (isFinderRatio(runs)) {
                if (end == width) {
                    if (confirmCandidate(runs, i, width)) {
                        step = std::max(1, static_cast<int>(centers.back()->getModuleSize()));
                    }
                    break;
                }
                if (confirmCandidate(runs, i, end)) {
                    step = 2;
                    if (skipPairFound) {
                        o += 4;
                    } else {
                        const int skip = rowSkipIfNew();
                        if (skip > runs[2]) {
                            i += skip - runs[2] - 2;
                            break;
                        }
                        o += 4;
                    }
                }
            }
            o += 2;
        }
    }
}

void FinderPatternLocator::componentPass(int step) {
    const int height = image->getHeight();
    for (int i = step - 1; i < height; i += step) {
        const BitMatrix::RunValue* lengths = image->getRunLengths(i);
        const BitMatrix::RunValue* starts = image->getRunStarts(i);
        const int n = image->getRunCount(i);
        int o = image->rowStartsWhite(i) ? 1 : 0;
        while (o + 4 < n) {
            const int id0 = block->getBlockId(i, starts[o]);
            const int id1 = block->getBlockId(i, starts[o + 1]);
            const int id2 = block->getBlockId(i, starts[o + 2]);
            const int id3 = block->getBlockId(i, starts[o + 3]);
            const int id4 = block->getBlockId(i, starts[o + 4]);
            if (id0 == id4 && id1 == id3 && id0 != id2) {
                const int ringArea = block->getBlockSize(i, starts[o]);
                const int whiteArea = block->getBlockSize(i, starts[o + 1]);
                const int stoneArea = block->getBlockSize(i, starts[o + 2]);
                const float ringSize = static_cast<float>(std::sqrt(ringArea / kRingModules));
                const float whiteSize = static_cast<float>(std::sqrt(whiteArea / kWhiteModules));
                const float stoneSize = static_cast<float>(std::sqrt(stoneArea / kStoneModules));
                const float innerSize = static_cast<float>(std::sqrt((whiteArea + stoneArea) / kInnerModules));
                const float runSize = static_cast<float>(lengths[o + 1] + lengths[o + 2] + lengths[o + 3]) / 5.0f;
                if (std::fabs(ringSize - whiteSize) <= blockAreaErr && std::fabs(whiteSize - stoneSize) <= blockAreaErr &&
                    std::fabs(innerSize - runSize) < blockMsErr) {
                    float row;
                    float column;
                    if (innerSize < static_cast<float>(blockAccept)) {
                        row = static_cast<float>(i);
                        column = static_cast<float>(starts[o + 2] + lengths[o + 2] / 2);
                    } else {
                        // Larger patterns: the centre of the white ring's bounding box.
                        int minY = 0, minX = 0, maxY = 0, maxX = 0;
                        block->getBoundMin(i, starts[o + 1], minY, minX);
                        block->getBoundMax(i, starts[o + 3], maxY, maxX);
                        row = static_cast<float>(static_cast<int>((minY + maxY) * 0.5));
                        column = static_cast<float>(static_cast<int>((minX + maxX) * 0.5));
                    }
                    addCandidate(row, column, innerSize, 0, 0);
                    const int skip = rowSkipIfNew();
                    if (skip > lengths[o + 2]) {
                        i += skip - lengths[o + 2] - step;
                        break;
                    }
                    o += 4;
                }
            }
            o += 2;
        }
    }
}

std::vector<Ref<FinderPatternInfo>> FinderPatternLocator::locate(const ReaderHints& hints, ErrorHandler& err) {
    const int height = image->getHeight();
    const int width = image->getWidth();
    recheckCache.clear();
    columnsBuilt = false;
    recheckCache.resize(static_cast<size_t>(width));

    int step = static_cast<int>((3u * static_cast<unsigned>(height)) / (4u * kMaxModules));
    if (step < 1 || hints.isThorough()) {
        step = 1;
    }
    image->initRunCaches();
    rowPass(step);
    if (hints.getAiFlag() && !hints.isVideoMode() && block) {
        componentPass(step);
    }

    std::vector<Ref<FinderPatternInfo>> infos = chooseTriples(hints, err);
    if (err.failed()) {
        return {};
    }
    std::sort(infos.begin(), infos.end(), InfoScoreOrder());
    return infos;
}

}  // namespace qrcode
}  // namespace bcode
