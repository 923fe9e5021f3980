// Codeword and coefficient lists written as vectors in the tests, turned into
// the arrays the decoders take and back.
#pragma once

#include <vector>

#include "barcode/core/common/ArrayRef.h"

namespace bcode {
namespace testing {

// A new array holding a copy of `values`.
ArrayRef<int> arrayOf(const std::vector<int>& values);

// A copy of the array's contents.
std::vector<int> valuesOf(const ArrayRef<int>& array);

}  // namespace testing
}  // namespace bcode
