#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

// One row of modules for the one-dimensional readers, one byte per position
// (0 white, non-zero black), with two index tables that find the next black or
// white position in constant time. The tables describe the bytes only after
// rebuildNextCaches(); writers of the bytes never refresh them.
class BitArray : public Counted {
public:
    explicit BitArray(int size);

    int getSize() const { return size_; }
    bool get(int i) const { return bits_[i] != 0; }
    // The row's byte storage, `getSize()` bytes; writers use it directly.
    unsigned char* getBitArray() const { return bits_.data(); }

    // First black (white) position at or after `from`, or getSize() when none.
    int getNextSet(int from) const;
    int getNextUnset(int from) const;

    // Whether every position of [start, end) equals `value`. A reversed range,
    // a negative start or an end at or past the row's length is refused with
    // an illegal-argument error "isRange" and false.
    bool isRange(int start, int end, bool value, ErrorHandler& err) const;

    void reverse();
    void rebuildNextCaches();

private:
    int size_;
    ArrayRef<unsigned char> bits_;
    ArrayRef<int> nextSet_;
    ArrayRef<int> nextUnset_;
};

}  // namespace bcode
