/*
 * Defines the four level records and the table that finds one by its format bits.
 */
#include "barcode/symbologies/qrcode/decoder/ErrorCorrectionLevel.h"

namespace bcode {
namespace qrcode {

ErrorCorrectionLevel ErrorCorrectionLevel::L(0, 1, "L");
ErrorCorrectionLevel ErrorCorrectionLevel::M(1, 0, "M");
ErrorCorrectionLevel ErrorCorrectionLevel::Q(2, 3, "Q");
ErrorCorrectionLevel ErrorCorrectionLevel::H(3, 2, "H");

// The order differs from the ordinals: bits 2 select H, whose ordinal is 3, so format bits must
// not index block tables.
ErrorCorrectionLevel* const ErrorCorrectionLevel::FOR_BITS[] = {&M, &L, &H, &Q};
const int ErrorCorrectionLevel::N_LEVELS = 4;

ErrorCorrectionLevel& ErrorCorrectionLevel::forBits(int bits, ErrorHandler& err) {
    if (bits < 0 || bits >= N_LEVELS) {
        err = ReaderErrorHandler("Ellegal error correction level bits");
        return *FOR_BITS[0];
    }
    return *FOR_BITS[bits];
}

}  // namespace qrcode
}  // namespace bcode
