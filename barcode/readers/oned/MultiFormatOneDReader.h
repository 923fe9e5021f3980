// The one-dimensional member of the reader family: the 1D readers the hints
// ask for, tried in a fixed order on every scanned row, sharing one row
// context.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "barcode/core/common/BitArray.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/Result.h"
#include "barcode/symbologies/oned/OneDReader.h"
#include "barcode/symbologies/oned/OneDRowContext.h"

namespace bcode {
namespace oned {

class MultiFormatOneDReader : public OneDReader {
public:
    explicit MultiFormatOneDReader(const ReaderHints& hints);
    ~MultiFormatOneDReader() override;

    MultiFormatOneDReader(const MultiFormatOneDReader&) = delete;
    MultiFormatOneDReader& operator=(const MultiFormatOneDReader&) = delete;

    Ref<Result> decodeRow(int rowNumber, Ref<BitArray> row) override;
    std::string name() const override { return "oned"; }

    const std::vector<Ref<OneDReader>>& getReaders() const { return readers; }

private:
    std::vector<Ref<OneDReader>> readers;
    std::unique_ptr<OneDRowContext> context;
};

}  // namespace oned
}  // namespace bcode
