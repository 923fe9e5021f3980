/*
 * Turns the 3-bit mask reference of a symbol into a mask object and applies that mask to a module
 * matrix, flipping each module for which the mask's condition holds.
 */
#include "barcode/symbologies/qrcode/decoder/DataMask.h"

#include <algorithm>

namespace bcode {
namespace qrcode {

void DataMask::unmaskBitMatrix(BitMatrix& bits, int dimension) {
    // Never step outside the matrix, whatever dimension the caller names.
    const int rows = std::min(dimension, bits.getHeight());
    const int columns = std::min(dimension, bits.getWidth());
    for (int y = 0; y < rows; y++) {
        for (int x = 0; x < columns; x++) {
            // The row goes first into isMasked but the column first into flip; swapping either
            // pair would apply a transposed mask.
            if (isMasked(static_cast<uint32_t>(y), static_cast<uint32_t>(x))) {
                bits.flip(x, y);
            }
        }
    }
}

int DataMask::buildDataMasks() {
    // The position in the list is the mask reference, so the order of these calls must stay.
    DATA_MASKS.push_back(Ref<DataMask>(new DataMask000()));
    DATA_MASKS.push_back(Ref<DataMask>(new DataMask001()));
    DATA_MASKS.push_back(Ref<DataMask>(new DataMask010()));
    DATA_MASKS.push_back(Ref<DataMask>(new DataMask011()));
    DATA_MASKS.push_back(Ref<DataMask>(new DataMask100()));
    DATA_MASKS.push_back(Ref<DataMask>(new DataMask101()));
    DATA_MASKS.push_back(Ref<DataMask>(new DataMask110()));
    DATA_MASKS.push_back(Ref<DataMask>(new DataMask111()));
    return static_cast<int>(DATA_MASKS.size());
}

DataMask& DataMask::forReference(int reference, ErrorHandler& err) {
    if (reference < 0 || reference > 7) {
        err = IllegalArgumentErrorHandler("reference must be between 0 and 7");
        // Mask 0 only gives the reference something to bind to; callers must test err.
        return *DATA_MASKS[0];
    }
    return *DATA_MASKS[static_cast<size_t>(reference)];
}

}  // namespace qrcode
}  // namespace bcode
