/*
 * Copies the elements in both directions, so vector and array have separate storage and a change
 * to one doesn't reach the other.
 */
#include "barcode/testing/IntArrays.h"

#include <algorithm>

namespace bcode {
namespace testing {

ArrayRef<int> arrayOf(const std::vector<int>& values) {
    ArrayRef<int> array(static_cast<int>(values.size()));
    std::copy(values.begin(), values.end(), array.data());
    return array;
}

std::vector<int> valuesOf(const ArrayRef<int>& array) {
    return std::vector<int>(array.data(), array.data() + array.size());
}

}  // namespace testing
}  // namespace bcode
