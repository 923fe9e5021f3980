#pragma once

#include <vector>

#include "barcode/symbologies/oned/OneDReader.h"

namespace bcode {
namespace oned {

// Code 128: start A, B or C, code-set switches, SHIFT and FNC4, the modulo-103
// check character and the stop character. FNC1 to FNC3 leave no trace in the
// text.
class Code128Reader : public OneDReader {
public:
    // Rows 0-105: the symbol characters of values 0-105; row 106: the first six
    // elements of the stop character.
    static const int CODE_PATTERNS[107][6];

    static constexpr int CODE_FNC_3 = 96;
    static constexpr int CODE_FNC_2 = 97;
    static constexpr int CODE_SHIFT = 98;
    static constexpr int CODE_CODE_C = 99;
    static constexpr int CODE_CODE_B = 100;
    static constexpr int CODE_CODE_A = 101;
    static constexpr int CODE_FNC_4_B = 100;
    static constexpr int CODE_FNC_4_A = 101;
    static constexpr int CODE_FNC_1 = 102;
    static constexpr int CODE_START_A = 103;
    static constexpr int CODE_START_B = 104;
    static constexpr int CODE_START_C = 105;
    static constexpr int CODE_STOP = 106;

    Ref<Result> decodeRow(int rowNumber, Ref<BitArray> row) override;

    // {start, end, start code} of the start character, or empty.
    std::vector<int> findStartPattern(const BitArray& row, OneDRowContext* context);
};

}  // namespace oned
}  // namespace bcode
