#pragma once

#include <cstdint>
#include <vector>

#include "barcode/core/common/LuminanceSource.h"

namespace bcode {
namespace testing {

// Luminance source over a grey buffer held in memory, for binarizer tests.
class MemoryLuminanceSource : public LuminanceSource {
public:
    MemoryLuminanceSource(int width, int height, std::vector<uint8_t> pixels);

    ArrayRef<char> getRow(int y, ArrayRef<char> row, ErrorHandler& err) override;
    ArrayRef<char> getMatrix() override;
    Ref<ByteMatrix> getByteMatrix() override;

    // Rows from `row` on are refused with "Requested row is outside the image."
    // (to see how callers pass a source's failure on); -1 refuses none.
    void refuseRowsFrom(int row) { refuseFrom_ = row; }
    int rowCalls() const { return static_cast<int>(rowsRequested_.size()); }
    const std::vector<int>& rowsRequested() const { return rowsRequested_; }
    int matrixCalls() const { return matrixCalls_; }

private:
    std::vector<uint8_t> pixels_;
    // The whole image, shared by every getMatrix() call like the engine's own
    // source does.
    ArrayRef<char> matrix_;
    int refuseFrom_ = -1;
    std::vector<int> rowsRequested_;
    int matrixCalls_ = 0;
};

}  // namespace testing
}  // namespace bcode
