#pragma once

#include <vector>

#include "barcode/symbologies/oned/UPCEANReader.h"

namespace bcode {
namespace oned {

// EAN-8: four set-A digits, the centre guard, four set-C digits.
class EAN8Reader : public UPCEANReader {
public:
    EAN8Reader();

    int decodeMiddle(const BitArray& row, const GuardRange& startGuard, std::string& result) override;
    BarcodeFormat getBarcodeFormat() const override { return BarcodeFormat::EAN_8; }

private:
    std::vector<int> decodeMiddleCounters;
};

}  // namespace oned
}  // namespace bcode
