#pragma once

#include <string>
#include <vector>

#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/String.h"
#include "barcode/symbologies/oned/OneDReader.h"

namespace bcode {
namespace oned {

// Start of the start asterisk, its end, and whether it was found.
struct Code93Asterisk {
    int start = 0;
    int end = 0;
    bool found = false;
};

// Code 93: both check characters are verified and removed, and the
// full-ASCII shift pairs are expanded.
class Code93Reader : public OneDReader {
public:
    // The 43 data characters, the shift characters written a-d, the asterisk.
    static const std::string ALPHABET_STRING;
    // Module pattern of each alphabet character, first module highest, 1 a bar.
    static const int CHARACTER_ENCODINGS[48];
    static constexpr int ASTERISK_ENCODING = 0x15E;

    Code93Reader();

    Ref<Result> decodeRow(int rowNumber, Ref<BitArray> row) override;

    Code93Asterisk findAsteriskPattern(const BitArray& row);
    // Six run widths as a nine-module pattern, or -1.
    static int toPattern(const std::vector<int>& counters);
    // Sets a check-sum error in `err` when the character at `checkPosition`
    // is not the weighted sum of those before it.
    static void checkOneChecksum(const std::string& result, int checkPosition, int weightMax, ErrorHandler& err);
    // The text with each shift pair replaced by its character; an unpaired
    // or unknown pair sets an error and gives an empty reference.
    static Ref<String> decodeExtended(const std::string& encoded, ErrorHandler& err);

private:
    std::string decodeRowResult;
    std::vector<int> counters;
};

}  // namespace oned
}  // namespace bcode
