#pragma once

#include <vector>

#include "barcode/core/common/Counted.h"

namespace bcode {

// Counted, growable array of elements held by value.
template <typename T>
class Array : public Counted {
public:
    std::vector<T> values;

    Array() = default;
    // n value-initialised elements: integers and bytes are 0, classes are
    // default-constructed. A negative size gives an empty array.
    explicit Array(int n) : values(n > 0 ? static_cast<size_t>(n) : 0) {}
    Array(const T* elements, int n) : values(elements, elements + (n > 0 ? n : 0)) {}

    int size() const { return static_cast<int>(values.size()); }
    T& operator[](int i) { return values[static_cast<size_t>(i)]; }
    const T& operator[](int i) const { return values[static_cast<size_t>(i)]; }
    T* data() { return values.data(); }
    const T* data() const { return values.data(); }
};

}  // namespace bcode
