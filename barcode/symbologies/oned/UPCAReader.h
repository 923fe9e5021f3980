#pragma once

#include "barcode/symbologies/oned/EAN13Reader.h"

namespace bcode {
namespace oned {

// UPC-A: an EAN-13 whose leading digit is 0, reported without that digit.
class UPCAReader : public UPCEANReader {
public:
    UPCAReader();

    // Also hands the context to the inner EAN-13 reader.
    void setContext(OneDRowContext* context) override;
    Ref<Result> decodeRow(int rowNumber, Ref<BitArray> row) override;
    int decodeMiddle(const BitArray& row, const GuardRange& startGuard, std::string& result) override;
    Ref<Result> decodeRow(int rowNumber, Ref<BitArray> row, const GuardRange& startGuard) override;
    BarcodeFormat getBarcodeFormat() const override { return BarcodeFormat::UPC_A; }

    // The EAN-13 result without its leading 0 as UPC_A; empty for any other
    // leading digit or an empty result.
    static Ref<Result> upcaFromEan13Result(Ref<Result> result);

private:
    EAN13Reader ean13Reader;
};

}  // namespace oned
}  // namespace bcode
