// Turns the detector's lines matrix (several sample lines per symbol row,
// several columns per module) into a PDF417 codeword grid: finds the symbol
// boundaries, recognises each symbol on each line, groups lines into symbol
// rows by cluster votes, inserts rows that were missed, takes the row count
// from the row indicators and draws the winning patterns, 17 modules each.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/pdf417/CodewordCandidates.h"

namespace bcode {
namespace pdf417 {

class LinesSampler {
public:
    static constexpr int MODULES_IN_SYMBOL = 17;
    static constexpr int BARS_IN_SYMBOL = 8;
    static constexpr int POSSIBLE_SYMBOLS = 2787;
    static constexpr float RATIO_CACHE_DISTANCE = 0.0075f;

    using Votes = CodewordCandidates::Votes;
    using Grid = CodewordCandidates::Grid;

    LinesSampler(Ref<BitMatrix> linesMatrix, int dimension);
    ~LinesSampler();

    LinesSampler(const LinesSampler&) = delete;
    LinesSampler& operator=(const LinesSampler&) = delete;

    // A grid and no error; no grid and an error; or no grid and no error when
    // too many rows had to be inserted.
    ErrorHandler sample(Ref<BitMatrix>& grid);
    void setLinesMatrix(Ref<BitMatrix> matrix) { linesMatrix = matrix; }
    // The next alternative grid of the last sample that inserted no rows;
    // empty when there is none (left) or the allocation failed (then with
    // the error in the handler).
    Ref<BitMatrix> nextCandidate(ErrorHandler& err);

    static void computeSymbolWidths(std::vector<float>& symbolWidths, int symbolsPerLine,
                                    Ref<BitMatrix> linesMatrix);
    ErrorHandler linesMatrixToCodewords(std::vector<std::vector<int>>& clusterNumbers, int symbolsPerLine,
                                        const std::vector<float>& symbolWidths, Ref<BitMatrix> linesMatrix,
                                        std::vector<std::vector<int>>& codewords) const;
    static std::vector<int> sampleBitCounts(const std::vector<int>& runWidths);
    static int calculateClusterNumber(int codeword);
    static Votes distributeVotes(int symbolsPerLine, const std::vector<std::vector<int>>& codewords,
                                 const std::vector<std::vector<int>>& clusterNumbers);
    // {value with the most votes (smallest on ties), indecisive}.
    static std::pair<int, bool> getValueWithMaxVotes(const std::map<int, int>& votes);
    static std::vector<int> findMissingLines(int symbolsPerLine, Grid& detectedCodeWords, int& insertedRows);
    static int decodeRowCount(int symbolsPerLine, Grid& detectedCodeWords, std::vector<int>& insertLinesAt,
                              int& insertedRows);
    static void codewordsToBitMatrix(const Grid& codewords, Ref<BitMatrix>& matrix);

    float getMaxInsertedShare() const { return maxInsertedShare; }
    const CodewordCandidates* getCandidates() const { return candidates.get(); }

private:
    std::vector<std::vector<float>> ratiosTable;
    float maxInsertedShare;
    Ref<BitMatrix> linesMatrix;
    int dimension;
    std::unique_ptr<CodewordCandidates> candidates;
};

}  // namespace pdf417
}  // namespace bcode
