// Small black-and-white matrices drawn as text in the tests.
#pragma once

#include <string>
#include <vector>

#include "barcode/core/common/BitMatrix.h"

namespace bcode {
namespace testing {

// One string per row, all of the first row's width; `dark` marks a set module,
// any other character a clear one.
Ref<BitMatrix> matrixFromRows(const std::vector<std::string>& rows, char dark = '#');

}  // namespace testing
}  // namespace bcode
