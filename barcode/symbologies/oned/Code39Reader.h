#pragma once

#include <string>
#include <vector>

#include "barcode/symbologies/oned/OneDReader.h"

namespace bcode {
namespace oned {

// Code 39, returned exactly as read between the asterisks: no check character
// is verified or removed and no full-ASCII pairs are expanded.
class Code39Reader : public OneDReader {
public:
    static const std::string ALPHABET_STRING;
    // Narrow/wide pattern of each alphabet character, first element highest.
    static const int CHARACTER_ENCODINGS[44];
    static constexpr int ASTERISK_ENCODING = 0x094;

    Code39Reader();

    Ref<Result> decodeRow(int rowNumber, Ref<BitArray> row) override;

    // {start, end} of the start asterisk, or empty.
    std::vector<int> findAsteriskPattern(const BitArray& row, std::vector<int>& counters, OneDRowContext* context);
    // Nine run widths as a 3-of-9 wide pattern, or -1.
    static int toNarrowWidePattern(const std::vector<int>& counters);

private:
    std::string decodeRowResult;
    std::vector<int> counters;
};

}  // namespace oned
}  // namespace bcode
