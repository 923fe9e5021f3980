#pragma once

#include <cstdint>

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/qrcode/decoder/ErrorCorrectionLevel.h"

namespace bcode {
namespace qrcode {

// The error-correction level and data mask that a QR symbol's 15-bit format
// information carries.
class FormatInformation : public Counted {
public:
    static const int FORMAT_INFO_MASK_QR;
    // {masked 15-bit codeword, 5 data bits}: the masked format-information
    // codes of the QR standard, row i holding the data value i.
    static const int FORMAT_INFO_DECODE_LOOKUP[][2];
    static const int N_FORMAT_INFO_DECODE_LOOKUPS;
    static const int BITS_SET_IN_HALF_BYTE[];

    // Decodes the two copies read from a symbol: the closest code within 3
    // bits, first as masked codes, then as codes written without the mask.
    // Empty when neither attempt finds one.
    static Ref<FormatInformation> decodeFormatInformation(int maskedFormatInfo1, int maskedFormatInfo2);
    static Ref<FormatInformation> doDecodeFormatInformation(int maskedFormatInfo1, int maskedFormatInfo2);
    static int numBitsDiffering(int a, int b);

    ErrorCorrectionLevel& getErrorCorrectionLevel() const { return *errorCorrectionLevel; }
    uint8_t getDataMask() const { return dataMask; }

private:
    explicit FormatInformation(int formatInfo);

    ErrorCorrectionLevel* errorCorrectionLevel;
    uint8_t dataMask;
};

}  // namespace qrcode
}  // namespace bcode
