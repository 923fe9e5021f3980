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
    // Raw pointers and the running answers in locals: every row of every
    // one-dimensional reading passes here pixel by pixel, and in the
    // sanitizer build each read through a member or back from the arrays
    // is a checked access.
    const unsigned char* const bits = bits_->data();
    int* const nextSet = nextSet_->data();
    int* const nextUnset = nextUnset_->data();
    int setFrom = size_;
    int unsetFrom = size_;
    for (int i = size_ - 1; i >= 0; --i) {
        if (bits[i] != 0) {
            setFrom = i;
        } else {
            unsetFrom = i;
        }
        nextSet[i] = setFrom;
        nextUnset[i] = unsetFrom;
    }
}

}  // namespace bcode
