#pragma once

#include <string>
#include <vector>

#include "barcode/symbologies/oned/UPCEANReader.h"

namespace bcode {
namespace oned {

// UPC-E: six digits whose number sets carry the number system and the check
// digit; checked through its expansion to UPC-A.
class UPCEReader : public UPCEANReader {
public:
    // Row s, entry d: the set-B mask for number system s and check digit d.
    static const int UPCE_PARITY[2][10];
    static const std::vector<int> UPCE_END_GUARD;

    UPCEReader();

    GuardRange decodeEnd(const BitArray& row, int endStart) override;
    int decodeMiddle(const BitArray& row, const GuardRange& startGuard, std::string& result) override;
    // Number systems 0 and 1 only.
    bool checkChecksum(Ref<String> text) override;
    BarcodeFormat getBarcodeFormat() const override { return BarcodeFormat::UPC_E; }

    // The eight UPC-E digits (number system first, check digit last) as the
    // twelve UPC-A digits they stand for.
    static std::string expandUpceToUpca(const std::string& upce);
    // Puts the number system in front and the check digit behind the six
    // digits when the mask matches; false (text unchanged) otherwise.
    static bool findNumberSystemAndCheckDigit(std::string& result, int parity);

private:
    std::vector<int> decodeMiddleCounters;
};

}  // namespace oned
}  // namespace bcode
