/*
 * Turns text drawings into bit matrices: character x of string y becomes module (x, y), so the
 * first string is the top row.
 */
#include "barcode/testing/MatrixFromRows.h"

namespace bcode {
namespace testing {

Ref<BitMatrix> matrixFromRows(const std::vector<std::string>& rows, char dark) {
    ErrorHandler err;
    // The first row gives the width, so `rows` must not be empty.
    Ref<BitMatrix> matrix(new BitMatrix(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), err));
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            if (rows[y][x] == dark) {
                matrix->set(static_cast<int>(x), static_cast<int>(y));
            }
        }
    }
    return matrix;
}

}  // namespace testing
}  // namespace bcode
