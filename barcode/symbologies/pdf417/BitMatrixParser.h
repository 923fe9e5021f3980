// Reads the codewords of a PDF417 codeword grid (one row per symbol row, 17
// modules per symbol character): drops the row indicators, marks unreadable
// characters as erasures and takes the error-correction level from the row
// indicators.
#pragma once

#include <cstdint>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"

namespace bcode {
namespace pdf417 {
namespace decoder {

class BitMatrixParser : public Counted {
public:
    static constexpr int MAX_ROWS = 90;
    static constexpr int MAX_CW_CAPACITY = 929;
    static constexpr int MODULES_IN_SYMBOL = 17;

    explicit BitMatrixParser(Ref<BitMatrix> bitMatrix);

    // Every data and check codeword in reading order, erasures holding 0.
    // On error the out-parameter stays empty.
    ErrorHandler readCodewords(ArrayRef<int>& codewords);
    ArrayRef<int> getErasures() const { return erasures; }
    int getECLevel() const { return ecLevel; }

    // The codeword 0..928 of a 17-bit pattern, or -1 when the pattern is no
    // symbol character; the cluster index (0, 1, 2 for clusters 0, 3, 6) is
    // written only for a found pattern.
    static int getCodeword(int64_t symbol, int* cluster = nullptr);

    // Reads one grid row into codewords from index next; next advances.
    ErrorHandler processRow(int rowNumber, ArrayRef<int> codewords, int& next);
    static ErrorHandler trimArray(ArrayRef<int> array, int size, ArrayRef<int>& out);

private:
    Ref<BitMatrix> bitMatrix;
    int leftColumnECData;
    int rightColumnECData;
    int eraseCount;
    ArrayRef<int> erasures;
    int ecLevel;
};

}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode
