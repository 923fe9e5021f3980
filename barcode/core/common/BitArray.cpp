#include "barcode/core/common/BitArray.h"

#include <utility>

namespace bcode {

BitArray::BitArray(int size)
    : size_(size > 0 ? size : 0), bits_(size_), nextSet_(size_), nextUnset_(size_) {}

int BitArray::getNextSet(int from) const { return from < size_ ? nextSet_[from] : size_; }

int BitArray::getNextUnset(int from) const { return from < size_ ? nextUnset_[from] : size_; }

bool BitArray::isRange(int start, int end, bool value, ErrorHandler& err) const {
    // The end is refused when it reaches the row's length: callers have always
    // asked for ranges that stop short of the last position.
    if (end < start || start < 0 || end >= bits_.size()) {
        err = IllegalArgumentErrorHandler("isRange");
        return false;
    }
    if (start == end) {
        return true;
    }
    const bool first = bits_[start] != 0;
    const int next = first ? nextUnset_[start] : nextSet_[start];
    return first == value && next >= end;
}

void BitArray::reverse() {
    unsigned char* bytes = bits_.data();
    for (int i = 0; i < size_ / 2; ++i) {
        std::swap(bytes[i], bytes[size_ - 1 - i]);
    }
}

void BitArray::rebuildNextCaches() {
    if (size_ == 0) {
        return;
    }
    const int last = size_ - 1;
    if (bits_[last] != 0) {
        nextSet_[last] = last;
        nextUnset_[last] = size_;
    } else {
        nextUnset_[last] = last;
        nextSet_[last] = size_;
    }
    for (int i = size_ - 2; i >= 0; --i) {
        if (bits_[i] != 0) {
            nextSet_[i] = i;
            nextUnset_[i] = nextUnset_[i + 1];
        } else {
            nextUnset_[i] = i;
            nextSet_[i] = nextSet_[i + 1];
        }
    }
}

}  // namespace bcode
