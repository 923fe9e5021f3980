/*
 * Reads a lines matrix into a grid of 17-bit symbol patterns and draws that grid with one column
 * per module and one matrix row per symbol row. sample() runs the steps in a fixed order: symbol
 * widths, a pattern and cluster for each line and symbol position, votes per symbol row, row
 * insertion, row count, drawing. A pattern of 0 marks an unread cell, and its cluster is -1.
 * Insertion by cluster has to come before the row count, which reads the grid in groups of three
 * rows. The votes of a sample without insertions are kept for nextCandidate().
 */
#include "barcode/symbologies/pdf417/LinesSampler.h"

#include <algorithm>
#include <cfloat>

#include "barcode/symbologies/pdf417/BitMatrixParser.h"
#include "barcode/symbologies/pdf417/SymbolTables.h"

namespace bcode {
namespace pdf417 {

namespace {

// The binary search needs SYMBOL_TABLE in ascending order.
bool isSymbolPattern(int pattern) { return std::binary_search(SYMBOL_TABLE, SYMBOL_TABLE + SYMBOL_COUNT, pattern); }

// The codeword of a row indicator's pattern, -1 for none.
int indicatorValue(int pattern) {
    // An unread cell gives -1 without a lookup, and decodeRowCount() leaves such values out of its
    // votes.
    return pattern == 0 ? -1 : decoder::BitMatrixParser::getCodeword(pattern);
}

// Positions in insertAt refer to the grid before any insertion and must ascend; adding j makes up
// for the rows already put in. With {1, 1} and rows A, B the inserts land at 1 and 2, giving A, 0,
// 0, B. New rows hold only unread cells.
void insertRows(LinesSampler::Grid& rows, const std::vector<int>& insertAt, int symbolsPerLine) {
    for (size_t j = 0; j < insertAt.size(); ++j) {
        const size_t position = std::min(static_cast<size_t>(insertAt[j]) + j, rows.size());
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(position),
                    std::vector<int>(static_cast<size_t>(std::max(symbolsPerLine, 0)), 0));
    }
}

// The first readable cell decides for the whole row; -1 means the row has none.
int firstClusterNumber(const std::vector<int>& row) {
    for (int pattern : row) {
        const int cluster = LinesSampler::calculateClusterNumber(pattern);
        if (cluster != -1) {
            return cluster;
        }
    }
    return -1;
}

}  // namespace

LinesSampler::LinesSampler(Ref<BitMatrix> linesMatrix, int dimension)
    : ratiosTable(POSSIBLE_SYMBOLS, std::vector<float>(BARS_IN_SYMBOL)),
      maxInsertedShare(0.3f),
      linesMatrix(linesMatrix),
      dimension(dimension) {
    // Peels the runs off each pattern from the lowest bit up, so the last space comes first and is
    // stored at index 7. The topmost run ends because the shift brings in zeros after its ones. A
    // run of 4 modules is stored as 4 / 17.
    for (int i = 0; i < POSSIBLE_SYMBOLS; ++i) {
        int pattern = SYMBOL_TABLE[i];
        int bit = pattern & 1;
        for (int j = 0; j < BARS_IN_SYMBOL; ++j) {
            float size = 0.0f;
            while ((pattern & 1) == bit) {
                size += 1.0f;
                pattern >>= 1;
            }
            bit = pattern & 1;
            ratiosTable[i][BARS_IN_SYMBOL - j - 1] = size / MODULES_IN_SYMBOL;
        }
    }
}

LinesSampler::~LinesSampler() = default;

ErrorHandler LinesSampler::sample(Ref<BitMatrix>& grid) {
    // Cleared first, so that every early return leaves the caller without a stale grid.
    grid = Ref<BitMatrix>();
    if (!linesMatrix) {
        return NotFoundErrorHandler("Inconsistent number of symbols in this line.");
    }
    const int symbolsPerLine = dimension / MODULES_IN_SYMBOL;

    std::vector<float> symbolWidths;
    computeSymbolWidths(symbolWidths, symbolsPerLine, linesMatrix);

    std::vector<std::vector<int>> codewords;
    std::vector<std::vector<int>> clusterNumbers;
    ErrorHandler err = linesMatrixToCodewords(clusterNumbers, symbolsPerLine, symbolWidths, linesMatrix, codewords);
    if (err.failed()) {
        return err;
    }

    Votes votes = distributeVotes(symbolsPerLine, codewords, clusterNumbers);

    Grid detectedCodeWords(votes.size());
    // Positions without votes keep pattern 0; on a tie the smallest pattern wins.
    for (size_t i = 0; i < votes.size(); ++i) {
        detectedCodeWords[i].assign(votes[i].size(), 0);
        for (size_t j = 0; j < votes[i].size(); ++j) {
            if (!votes[i][j].empty()) {
                detectedCodeWords[i][j] = getValueWithMaxVotes(votes[i][j]).first;
            }
        }
    }

    int insertedRows = 0;
    // Cluster gaps are filled first so that each group of three rows starts at cluster 0, as
    // decodeRowCount() expects. That call then fills whole missing groups, and both add to
    // insertedRows.
    std::vector<int> insertLinesAt = findMissingLines(symbolsPerLine, detectedCodeWords, insertedRows);
    const int rowCount = decodeRowCount(symbolsPerLine, detectedCodeWords, insertLinesAt, insertedRows);

    // The share is taken of the grid after insertion: 4 inserted rows among 10 give 0.4, above the
    // limit of 0.3. The return carries no error and no grid, which callers must tell apart from a
    // failure.
    if (!detectedCodeWords.empty() &&
        static_cast<double>(insertedRows) / static_cast<double>(detectedCodeWords.size()) > maxInsertedShare) {
        return ErrorHandler();
    }
    // Only without insertions do the rows of the votes still line up with the rows of the grid.
    if (insertedRows == 0) {
        candidates = std::make_unique<CodewordCandidates>(votes, rowCount);
    }

    // The row count from the indicators overrules the number of rows found: surplus rows are cut
    // off, and added rows are empty and draw nothing.
    detectedCodeWords.resize(static_cast<size_t>(rowCount));
    Ref<BitMatrix> result(new BitMatrix(dimension, rowCount, err));
    if (err.failed()) {
        return err;
    }
    codewordsToBitMatrix(detectedCodeWords, result);
    grid = result;
    return ErrorHandler();
}

Ref<BitMatrix> LinesSampler::nextCandidate(ErrorHandler& err) {
    // Both empty returns before the allocation leave err untouched, so the caller can tell running
    // out of candidates from a failed allocation.
    if (!candidates) {
        return Ref<BitMatrix>();
    }
    Grid grid;
    if (!candidates->next(grid)) {
        return Ref<BitMatrix>();
    }
    Ref<BitMatrix> result(new BitMatrix(dimension, static_cast<int>(grid.size()), err));
    if (err.failed()) {
        return Ref<BitMatrix>();
    }
    codewordsToBitMatrix(grid, result);
    return result;
}

// Scans the columns for symbol starts and appends the distance between neighbouring starts, in
// columns. Where a start was missed, the nominal width (matrix width over symbolsPerLine) is used
// to split the stretch, so the list can have more or fewer entries than symbolsPerLine.
void LinesSampler::computeSymbolWidths(std::vector<float>& symbolWidths, int symbolsPerLine,
                                       Ref<BitMatrix> linesMatrix) {
    const int width = linesMatrix->getWidth();
    const int height = linesMatrix->getHeight();
    const float symbolWidth =
        symbolsPerLine > 0 ? static_cast<float>(width) / static_cast<float>(symbolsPerLine) : static_cast<float>(width);
    int symbolStart = 0;
    // Column 0 is the first symbol's start, so its opening bar must not be taken for another one.
    // The flag falls at the first column that does not qualify.
    bool lastWasSymbolStart = true;
    int lastWhiteColumn = 0;
    for (int x = 2; x < width; ++x) {
        int longest = 0;
        int run = 0;
        int whites = 0;
        for (int y = 0; y < height; ++y) {
            if (linesMatrix->get(x, y)) {
                ++run;
                longest = std::max(longest, run);
            } else {
                run = 0;
                ++whites;
            }
        }
        // A symbol starts with a bar: a nearly black column shortly after a
        // nearly white one.
        if (static_cast<float>(longest) / static_cast<float>(height) > 0.9f && x - lastWhiteColumn <= 5) {
            if (!lastWasSymbolStart) {
                float currentWidth = static_cast<float>(x - symbolStart);
                // A bar that comes too early belongs to the inside of a symbol. With a nominal
                // width of 68, a start less than or exactly 51 columns after the previous one is
                // ignored.
                if (currentWidth > 0.75f * symbolWidth) {
                    // A stretch this long hides a missed start. With a nominal width of 68, a
                    // stretch of 140 exceeds 102, so 68 is split off and the remaining 72 becomes
                    // the next width.
                    while (currentWidth > 1.5f * symbolWidth) {
                        symbolWidths.push_back(symbolWidth);
                        currentWidth -= symbolWidth;
                    }
                    symbolWidths.push_back(currentWidth);
                    lastWasSymbolStart = true;
                    symbolStart = x;
                }
            }
        } else {
            lastWasSymbolStart = false;
        }
        if (static_cast<float>(whites) / static_cast<float>(height) > 0.95f) {
            lastWhiteColumn = x;
        }
    }
    // No start follows the last symbol, so it is measured to the right edge and split in the same
    // way.
    float currentWidth = static_cast<float>(width - symbolStart);
    while (currentWidth > 1.5f * symbolWidth) {
        symbolWidths.push_back(symbolWidth);
        currentWidth -= symbolWidth;
    }
    symbolWidths.push_back(currentWidth);
}

// Cuts each line into runs, assigns the runs to symbol positions by symbolWidths and recognises
// each symbol, first exactly by its module counts and otherwise by the nearest bar ratios.
// Positions that stay unread keep pattern 0 and cluster -1. Both outputs get one entry per line,
// empty if symbolsPerLine is not positive.
ErrorHandler LinesSampler::linesMatrixToCodewords(std::vector<std::vector<int>>& clusterNumbers, int symbolsPerLine,
                                                  const std::vector<float>& symbolWidths, Ref<BitMatrix> linesMatrix,
                                                  std::vector<std::vector<int>>& codewords) const {
    const int width = linesMatrix->getWidth();
    const int height = linesMatrix->getHeight();
    codewords.assign(static_cast<size_t>(height), {});
    clusterNumbers.assign(static_cast<size_t>(height), {});
    if (symbolsPerLine <= 0) {
        return ErrorHandler();
    }
    // Per symbol position, the ratio-table index of the last full search:
    // consecutive lines of one row usually show the same symbol.
    std::vector<int> cache(static_cast<size_t>(symbolsPerLine), -1);
    std::vector<int> barWidths;
    std::vector<int> starts(static_cast<size_t>(symbolsPerLine));
    std::vector<float> ratios(BARS_IN_SYMBOL);
    std::vector<int> runs(BARS_IN_SYMBOL);

    for (int y = 0; y < height; ++y) {
        // symbolWidths is indexed by symbol position below, so a shorter list cannot be used.
        if (static_cast<int>(symbolWidths.size()) < symbolsPerLine) {
            return NotFoundErrorHandler("Inconsistent number of symbols in this line.");
        }
        codewords[y].assign(static_cast<size_t>(symbolsPerLine), 0);
        clusterNumbers[y].assign(static_cast<size_t>(symbolsPerLine), -1);

        // Columns 0 and 1 count as the start of a bar.
        barWidths.assign(1, 2);
        bool black = true;
        for (int x = 2; x < width; ++x) {
            if (linesMatrix->get(x, y) != black) {
                black = !black;
                barWidths.push_back(0);
            }
            ++barWidths.back();
        }
        // A spare entry past the last run: stepping from a final space to the next bar below still
        // reads a valid element. barCount leaves it out.
        barWidths.push_back(0);
        const int barCount = static_cast<int>(barWidths.size()) - 1;

        std::fill(starts.begin(), starts.end(), 0);
        int k = 1;
        float currentLength = 0.0f;
        // The run that carries the length past the current symbol's width opens the next symbol.
        // Runs alternate from a bar at index 0, so odd indexes are spaces. With eight runs adding
        // up to exactly 68 for a width of 68, run 8 is the first to exceed it and becomes the next
        // start.
        for (int i = 0; i < barCount && k < symbolsPerLine; ++i) {
            currentLength += static_cast<float>(barWidths[i]);
            if (currentLength > symbolWidths[k - 1]) {
                if (i % 2 == 1) {
                    // A symbol starts with a bar, never with a space.
                    ++i;
                }
                currentLength = static_cast<float>(barWidths[i]);
                starts[k] = i;
                ++k;
            }
        }

        for (int s = 0; s < symbolsPerLine; ++s) {
            const int first = starts[s];
            const int end = s == symbolsPerLine - 1 ? barCount : starts[s + 1];
            const int length = end - first;
            // A symbol has eight runs; one more or one fewer is tolerated as a misread edge. A
            // start that was never reached is still 0, which makes the length of the symbol before
            // it zero or negative, so that one is skipped here too.
            if (length < 7 || length > 9) {
                continue;
            }
            float sum = 0.0f;
            for (int b = 0; b < std::min(length, BARS_IN_SYMBOL); ++b) {
                sum += static_cast<float>(barWidths[first + b]);
            }
            // With exactly eight runs the pattern is built module by module, bars as 1 bits and
            // the leftmost module highest. Only a pattern found in the table is accepted; anything
            // else falls through to the ratio match.
            if (length == 8) {
                for (int b = 0; b < BARS_IN_SYMBOL; ++b) {
                    runs[b] = barWidths[first + b];
                }
                const std::vector<int> counts = sampleBitCounts(runs);
                int pattern = 0;
                for (int b = 0; b < BARS_IN_SYMBOL; ++b) {
                    for (int m = 0; m < counts[b]; ++m) {
                        pattern = (pattern << 1) | (b % 2 == 0 ? 1 : 0);
                    }
                }
                if (isSymbolPattern(pattern)) {
                    codewords[y][s] = pattern;
                    clusterNumbers[y][s] = calculateClusterNumber(pattern);
                    continue;
                }
            }
            const float expected = symbolWidths[s];
            if (length == 7) {
                for (int b = 0; b < 7; ++b) {
                    ratios[b] = static_cast<float>(barWidths[first + b]) / expected;
                }
                // The last space ran into the next symbol: it takes the rest.
                ratios[7] = (expected - sum) / expected;
            } else {
                // Dividing by the symbol's own width makes the ratios independent of scale. Of
                // nine runs only the first eight count, in the sum as well.
                for (int b = 0; b < BARS_IN_SYMBOL; ++b) {
                    ratios[b] = static_cast<float>(barWidths[first + b]) / sum;
                }
            }

            int& cached = cache[s];
            bool matched = false;
            // A cached symbol that is close enough is taken without a search, even if another
            // table entry might be nearer. This spares the pass over all 2787 entries on most
            // repeated lines.
            if (cached >= 0) {
                float distance = 0.0f;
                for (int b = 0; b < BARS_IN_SYMBOL; ++b) {
                    const float diff = ratios[b] - ratiosTable[cached][b];
                    distance += diff * diff;
                }
                matched = distance < RATIO_CACHE_DISTANCE;
            }
            if (!matched) {
                cached = -1;
                float bestDistance = FLT_MAX;
                for (int i = 0; i < POSSIBLE_SYMBOLS; ++i) {
                    float distance = 0.0f;
                    bool abandoned = false;
                    for (int b = 0; b < BARS_IN_SYMBOL; ++b) {
                        const float diff = ratios[b] - ratiosTable[i][b];
                        distance += diff * diff;
                        // The squared distance can only grow, so an entry that has reached the
                        // best one is dropped early. Equal distances keep the lower index.
                        if (distance >= bestDistance) {
                            abandoned = true;
                            break;
                        }
                    }
                    if (!abandoned && distance < bestDistance) {
                        bestDistance = distance;
                        cached = i;
                    }
                }
            }
            const int pattern = cached >= 0 ? SYMBOL_TABLE[cached] : 0;
            codewords[y][s] = pattern;
            clusterNumbers[y][s] = calculateClusterNumber(pattern);
        }
    }
    return ErrorHandler();
}

// Spreads 17 sample points over the total width, each in the middle of a module, and counts how
// many fall to each of the eight runs. With a total of 68 the points are 2, 6, 10, 14 and so on: a
// first run of 9 gets two and a second run of 3 gets one. The counts always add up to 17.
// runWidths must have eight entries.
std::vector<int> LinesSampler::sampleBitCounts(const std::vector<int>& runWidths) {
    float total = 0.0f;
    for (int w : runWidths) {
        total += static_cast<float>(w);
    }
    std::vector<int> counts(BARS_IN_SYMBOL, 0);
    int index = 0;
    float previous = 0.0f;
    for (int m = 0; m < MODULES_IN_SYMBOL; ++m) {
        const float sampleIndex = static_cast<float>(m) * total / MODULES_IN_SYMBOL + total / (2 * MODULES_IN_SYMBOL);
        // At most one run is passed per sample, and the last run takes whatever remains.
        if (index < BARS_IN_SYMBOL - 1 && sampleIndex >= previous + static_cast<float>(runWidths[index])) {
            previous += static_cast<float>(runWidths[index]);
            ++index;
        }
        ++counts[index];
    }
    return counts;
}

// Adds and subtracts bar widths in turn, starting with a minus at the lowest bit. For four bars b1
// to b4 from the left this is (b1 - b2 + b3 - b4) mod 9: widths 1, 1, 1, 4 give -3, hence 6.
int LinesSampler::calculateClusterNumber(int codeword) {
    if (codeword == 0) {
        return -1;
    }
    int barNumber = 0;
    bool blackBar = false;
    int clusterNumber = 0;
    for (int i = 0; i < MODULES_IN_SYMBOL; ++i) {
        if ((codeword & (1 << i)) != 0) {
            if (!blackBar) {
                blackBar = true;
                ++barNumber;
            }
            clusterNumber += barNumber % 2 == 0 ? 1 : -1;
        } else {
            blackBar = false;
        }
    }
    // The remainder of a negative number is negative in C++, so 9 is added before the second
    // modulo.
    return ((clusterNumber % 9) + 9) % 9;
}

// Walks down the lines while tracking the current symbol row. Neighbouring rows differ by 3 in
// cluster, modulo 9, so a line either stays in the row or moves on by one; any other reading
// counts as the current row.
LinesSampler::Votes LinesSampler::distributeVotes(int symbolsPerLine, const std::vector<std::vector<int>>& codewords,
                                                  const std::vector<std::vector<int>>& clusterNumbers) {
    const size_t columns = static_cast<size_t>(std::max(symbolsPerLine, 0));
    Votes votes(1, std::vector<std::map<int, int>>(columns));
    size_t row = 0;
    int lastClusterNumber = -1;
    for (size_t line = 0; line < codewords.size(); ++line) {
        std::map<int, int> clusterCount;
        for (size_t s = 0; s < clusterNumbers[line].size(); ++s) {
            if (clusterNumbers[line][s] != -1) {
                ++clusterCount[clusterNumbers[line][s]];
            }
        }
        if (clusterCount.empty()) {
            continue;
        }
        const auto [vote, indecisive] = getValueWithMaxVotes(clusterCount);
        int lineCluster = indecisive ? lastClusterNumber : vote;
        if (lastClusterNumber != -1 && lineCluster != (lastClusterNumber + 3) % 9) {
            lineCluster = lastClusterNumber;
        }
        const auto found = clusterCount.find(lineCluster);
        const int count = found == clusterCount.end() ? 0 : found->second;
        // A cluster needs a quarter of the positions behind it: one symbol of eight is 0.125 and
        // does not move the row on.
        if (static_cast<double>(count) / static_cast<double>(symbolsPerLine) < 0.25) {
            lineCluster = lastClusterNumber;
        }
        // The first row read is a row of cluster 0.
        if (lastClusterNumber == -1 && lineCluster != 0) {
            continue;
        }
        if (lastClusterNumber != -1 && lineCluster == (lastClusterNumber + 3) % 9) {
            ++row;
            // The row may already exist, because an earlier line can have voted ahead for it.
            if (votes.size() <= row) {
                votes.emplace_back(columns);
            }
        }
        // A slanted line can cross into a neighbouring row, so each symbol votes by its own
        // cluster. In a row of cluster 3, a symbol of cluster 6 goes to the next row and one of
        // cluster 0 to the previous row.
        for (size_t s = 0; s < columns && s < codewords[line].size(); ++s) {
            const int cluster = clusterNumbers[line][s];
            if (cluster == -1) {
                continue;
            }
            const int pattern = codewords[line][s];
            if (cluster == lineCluster) {
                ++votes[row][s][pattern];
            } else if (cluster == (lineCluster + 3) % 9) {
                if (votes.size() <= row + 1) {
                    votes.emplace_back(columns);
                }
                ++votes[row + 1][s][pattern];
            } else if (cluster == (lineCluster + 6) % 9 && row > 0) {
                ++votes[row - 1][s][pattern];
            }
        }
        lastClusterNumber = lineCluster;
    }
    return votes;
}

std::pair<int, bool> LinesSampler::getValueWithMaxVotes(const std::map<int, int>& votes) {
    int maxCount = 0;
    int vote = 0;
    bool indecisive = false;
    // The map runs through its keys in ascending order and only a larger count replaces the
    // leader, so a tie keeps the smaller key. A later, larger count clears the tie again. No votes
    // at all give {0, false}.
    for (const auto& [key, count] : votes) {
        if (count > maxCount) {
            maxCount = count;
            vote = key;
            indecisive = false;
        } else if (count == maxCount) {
            indecisive = true;
        }
    }
    return {vote, indecisive};
}

std::vector<int> LinesSampler::findMissingLines(int symbolsPerLine, Grid& detectedCodeWords, int& insertedRows) {
    std::vector<int> insertLinesAt;
    if (detectedCodeWords.size() > 1) {
        for (size_t i = 0; i + 1 < detectedCodeWords.size(); ++i) {
            const int clusterNumberRow = firstClusterNumber(detectedCodeWords[i]);
            const int clusterNumberNextRow = firstClusterNumber(detectedCodeWords[i + 1]);
            // The grid has to begin with cluster 0: a first row of cluster 3 lacks one row before
            // it, and one of cluster 6 lacks two.
            if (i == 0 && clusterNumberRow > 0) {
                insertLinesAt.push_back(0);
                if (clusterNumberRow > 3) {
                    insertLinesAt.push_back(0);
                }
            }
            // From cluster 0 to 6 one row is missing, while 0 followed by 0 lacks two, those of
            // clusters 3 and 6. Rows of unknown cluster give no evidence and are passed over.
            if (clusterNumberRow != -1 && clusterNumberNextRow != -1 &&
                clusterNumberNextRow != (clusterNumberRow + 3) % 9) {
                insertLinesAt.push_back(static_cast<int>(i) + 1);
                if (clusterNumberRow == clusterNumberNextRow) {
                    insertLinesAt.push_back(static_cast<int>(i) + 1);
                }
            }
        }
    }
    insertRows(detectedCodeWords, insertLinesAt, symbolsPerLine);
    insertedRows += static_cast<int>(insertLinesAt.size());
    return insertLinesAt;
}

int LinesSampler::decodeRowCount(int symbolsPerLine, Grid& detectedCodeWords, std::vector<int>& insertLinesAt,
                                 int& insertedRows) {
    std::map<int, int> rowCountVotes;
    std::map<int, int> ecLevelVotes;
    std::map<int, int> rowNumberVotes;
    int lastRowNumber = -1;
    // The positions passed in were already applied by findMissingLines() and must not be inserted
    // a second time.
    insertLinesAt.clear();

    const auto first = [](const std::vector<int>& row) { return row.empty() ? -1 : indicatorValue(row.front()); };
    const auto last = [](const std::vector<int>& row) { return row.empty() ? -1 : indicatorValue(row.back()); };

    // Rows are taken in groups of three, clusters 0, 3 and 6; one or two left over at the end are
    // not consulted.
    for (size_t i = 0; i + 2 < detectedCodeWords.size(); i += 3) {
        rowNumberVotes.clear();
        const int l0 = first(detectedCodeWords[i]);
        const int l1 = first(detectedCodeWords[i + 1]);
        const int l2 = first(detectedCodeWords[i + 2]);
        const int r0 = last(detectedCodeWords[i]);
        const int r1 = last(detectedCodeWords[i + 1]);
        const int r2 = last(detectedCodeWords[i + 2]);
        // The row count minus one is split over two indicators, its third in one and the remainder
        // in the other. The left side carries them in rows 0 and 1, the right side in rows 1 and
        // 2. Values 5 and 7 give 5 * 3 + 7 % 3 = 16, a vote for 17 rows.
        if (l0 != -1 && l1 != -1) {
            ++rowCountVotes[(l0 % 30) * 3 + (l1 % 30) % 3];
            ++ecLevelVotes[(l1 % 30) / 3];
        }
        if (r1 != -1 && r2 != -1) {
            ++rowCountVotes[(r1 % 30) * 3 + (r2 % 30) % 3];
            ++ecLevelVotes[(r2 % 30) / 3];
        }
        // Every indicator of a group carries the group's number as its multiple of 30, so all six
        // can vote on it.
        for (int value : {l0, l1, l2, r0, r1, r2}) {
            if (value != -1) {
                ++rowNumberVotes[value / 30];
            }
        }
        const int rowNumber = getValueWithMaxVotes(rowNumberVotes).first;
        // Each skipped group number stands for three lost rows: going from group 0 to group 2
        // inserts three before row i. Starting from -1 also covers groups lost at the top.
        for (int missing = lastRowNumber + 1; missing < rowNumber; ++missing) {
            for (int k = 0; k < 3; ++k) {
                insertLinesAt.push_back(static_cast<int>(i));
            }
        }
        lastRowNumber = rowNumber;
    }
    insertRows(detectedCodeWords, insertLinesAt, symbolsPerLine);
    insertedRows += static_cast<int>(insertLinesAt.size());
    // The votes hold the row count minus one; with no votes at all the result is 1.
    return getValueWithMaxVotes(rowCountVotes).first + 1;
}

// Bit 16 of a pattern is its leftmost module: module 3 of symbol 2 lands in column 37. Modules are
// only set and never cleared, and whatever lies beyond the matrix is dropped.
void LinesSampler::codewordsToBitMatrix(const Grid& codewords, Ref<BitMatrix>& matrix) {
    const int width = matrix->getWidth();
    const int height = matrix->getHeight();
    for (size_t i = 0; i < codewords.size() && static_cast<int>(i) < height; ++i) {
        for (size_t j = 0; j < codewords[i].size(); ++j) {
            const int moduleOffset = static_cast<int>(j) * MODULES_IN_SYMBOL;
            for (int k = 0; k < MODULES_IN_SYMBOL; ++k) {
                if (moduleOffset + k < width && (codewords[i][j] & (1 << (MODULES_IN_SYMBOL - k - 1))) != 0) {
                    matrix->set(moduleOffset + k, static_cast<int>(i));
                }
            }
        }
    }
}

}  // namespace pdf417
}  // namespace bcode
