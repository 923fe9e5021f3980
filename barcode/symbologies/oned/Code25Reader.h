#pragma once

#include <string>
#include <vector>

#include "barcode/core/common/ErrorHandler.h"
#include "barcode/symbologies/oned/OneDReader.h"

namespace bcode {
namespace oned {

// Interleaved 2 of 5, reported as CODE_25: digit pairs whose bars carry the
// first digit and whose spaces the second; more than four digits, no check
// digit.
class Code25Reader : public OneDReader {
public:
    static const int START_PATTERN[4];
    // Narrow/wide pattern of digits 0-9, first element highest, 1 wide.
    static const int DIGIT_PATTERNS[10];

    Code25Reader();

    Ref<Result> decodeRow(int rowNumber, Ref<BitArray> row) override;

    // {start, end} of the start pattern, or empty.
    std::vector<int> findStartPattern(const BitArray& row, std::vector<int>& startCounters, OneDRowContext* context);
    // Ten counters of one pair as the bars' and the spaces' 5-bit patterns.
    static bool splitPair(const std::vector<int>& counters, int& barPattern, int& spacePattern);
    // The digit character of a 5-bit pattern; an error in `err` when none.
    static char decodeDigit(int pattern, ErrorHandler& err);

private:
    std::string decodeRowResult;
    std::vector<int> counters;
};

}  // namespace oned
}  // namespace bcode
