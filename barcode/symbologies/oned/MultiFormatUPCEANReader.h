#pragma once

#include <vector>

#include "barcode/core/common/ReaderHints.h"
#include "barcode/symbologies/oned/UPCEANReader.h"

namespace bcode {
namespace oned {

// The whole UPC/EAN family as one reader: finds the start guard once per row
// and offers it to each member in turn.
class MultiFormatUPCEANReader : public OneDReader {
public:
    explicit MultiFormatUPCEANReader(const ReaderHints& hints);

    void setContext(OneDRowContext* context) override;
    Ref<Result> decodeRow(int rowNumber, Ref<BitArray> row) override;

    const std::vector<Ref<UPCEANReader>>& members() const { return readers; }

private:
    std::vector<Ref<UPCEANReader>> readers;
};

}  // namespace oned
}  // namespace bcode
