#pragma once

#include <vector>

#include "barcode/symbologies/oned/UPCEANReader.h"

namespace bcode {
namespace oned {

// EAN-13: the leading digit is carried by the number sets of the left half.
// Leaves what it read in the row context for UPC-E and UPC-A.
class EAN13Reader : public UPCEANReader {
public:
    // Entry d: the set-B mask of the left half for leading digit d (bit 5 - x
    // for left digit x).
    static const int FIRST_DIGIT_PARITY[10];

    EAN13Reader();

    int decodeMiddle(const BitArray& row, const GuardRange& startGuard, std::string& result) override;
    BarcodeFormat getBarcodeFormat() const override { return BarcodeFormat::EAN_13; }

private:
    std::vector<int> decodeMiddleCounters;
};

}  // namespace oned
}  // namespace bcode
