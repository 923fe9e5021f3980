// Most-significant-bit-first reader over a byte array.
#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"

namespace bcode {

class BitSource : public Counted {
public:
    explicit BitSource(ArrayRef<char> bytes);

    // The next numBits bits as an unsigned number, first bit most significant.
    // A count above 32 (negative counts included) or above remainingBits()
    // reports the count as an IllegalArgumentErrorHandler, consumes nothing and
    // returns -1. Reading 0 bits returns 0.
    int readBits(int numBits, ErrorHandler& err);
    int remainingBits() const;

    int getByteOffset() const { return byteOffset; }
    int getBitOffset() const { return bitOffset; }

private:
    ArrayRef<char> bytes;
    int byteOffset;
    int bitOffset;
};

}  // namespace bcode
