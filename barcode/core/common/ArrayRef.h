#pragma once

#include <cstddef>

#include "barcode/core/common/Array.h"
#include "barcode/core/common/Counted.h"

namespace bcode {

// Shared handle to an Array. It is itself Counted (its own count stays 0 in
// normal use) so that it can be kept where a Counted object is expected.
template <typename T>
class ArrayRef : public Counted {
public:
    ArrayRef() : array_(nullptr) {}
    // A new zero-filled array of n elements; ArrayRef(0) holds an array with no
    // elements, which is not the same as an empty handle.
    explicit ArrayRef(int n) : array_(nullptr) { reset(new Array<T>(n)); }
    ArrayRef(const T* elements, int n) : array_(nullptr) { reset(new Array<T>(elements, n)); }
    ArrayRef(Array<T>* array) : array_(nullptr) { reset(array); }
    ArrayRef(std::nullptr_t) : array_(nullptr) {}
    ArrayRef(const ArrayRef& other) : Counted(), array_(nullptr) { reset(other.array_); }
    ArrayRef(ArrayRef&& other) noexcept : Counted(), array_(other.array_) { other.array_ = nullptr; }

    ~ArrayRef() override {
        if (array_ != nullptr) {
            array_->dropReference();
        }
        array_ = nullptr;
    }

    void reset(Array<T>* array) {
        if (array != nullptr) {
            array->addReference();
        }
        Array<T>* old = array_;
        array_ = array;
        if (old != nullptr) {
            old->dropReference();
        }
    }

    ArrayRef& operator=(const ArrayRef& other) {
        reset(other.array_);
        return *this;
    }
    ArrayRef& operator=(ArrayRef&& other) noexcept {
        if (this != &other) {
            Array<T>* old = array_;
            array_ = other.array_;
            other.array_ = nullptr;
            if (old != nullptr) {
                old->dropReference();
            }
        }
        return *this;
    }
    ArrayRef& operator=(Array<T>* array) {
        reset(array);
        return *this;
    }

    // Element access is unchecked, as on the array itself.
    T& operator[](int i) const { return (*array_)[i]; }
    // An empty handle has no elements.
    int size() const { return array_ != nullptr ? array_->size() : 0; }
    bool empty() const { return array_ == nullptr; }
    Array<T>* array() const { return array_; }
    Array<T>* operator->() const { return array_; }
    T* data() const { return array_ != nullptr ? array_->data() : nullptr; }
    std::vector<T>& values() const { return array_->values; }

private:
    Array<T>* array_;
};

}  // namespace bcode
