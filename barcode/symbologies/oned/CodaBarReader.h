#pragma once

#include <string>
#include <vector>

#include "barcode/core/common/ErrorHandler.h"
#include "barcode/symbologies/oned/OneDReader.h"

namespace bcode {
namespace oned {

// Codabar: each character is seven wide/narrow elements, the stripes of the
// whole symbol are checked against thresholds taken from the symbol itself,
// and the start and stop characters are removed from the text.
class CodaBarReader : public OneDReader {
public:
    static const std::string CODABAR_ALPHABET;
    // Element i of a character is wide when bit 6 - i is set.
    static const int CODABAR_ENCODINGS[20];
    static const std::string CODABAR_START_END;

    CodaBarReader();

    Ref<Result> decodeRow(int rowNumber, Ref<BitArray> row) override;

    // The row's runs from its first white run on.
    void setCounters(const BitArray& row);
    // Alphabet index of the character whose first bar is counter `position`, or -1.
    int toNarrowWidePattern(int position) const;
    // Checks every stripe of the characters read against the symbol's widths.
    void validatePattern(int start, ErrorHandler& err) const;

    const std::vector<int>& getCounters() const { return counters; }
    int getCounterLength() const { return counterLength; }

private:
    std::string decodeRowResult;
    std::vector<int> counters;
    int counterLength;
};

}  // namespace oned
}  // namespace bcode
