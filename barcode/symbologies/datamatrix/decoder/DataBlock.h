#pragma once

#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/datamatrix/decoder/Version.h"

namespace bcode {
namespace datamatrix {

// One error-correction block of a Data Matrix symbol: its data codewords
// followed by its check codewords.
class DataBlock : public Counted {
public:
    // How the check codewords of a symbol with blocks of unequal data counts
    // (only 144 x 144) are dealt. Makers differ: the common practice starts
    // again at the first block; the standard's plain reading goes on from the
    // block after the last data codeword.
    enum class CheckInterleave { FROM_FIRST_BLOCK, AFTER_LAST_DATA };

    // Splits the symbol's codewords (placement order) into its blocks, in
    // table order. Empty with an error when the counts do not fit.
    static std::vector<Ref<DataBlock>> getDataBlocks(ArrayRef<char> rawCodewords, Version* version,
                                                     ErrorHandler& err,
                                                     CheckInterleave interleave = CheckInterleave::FROM_FIRST_BLOCK);

    int getNumDataCodewords() const { return numDataCodewords; }
    // A further share of the block's array: corrections written into it are
    // the block's own.
    ArrayRef<char> getCodewords() const { return codewords; }

private:
    DataBlock(int numDataCodewords, ArrayRef<char> codewords);

    int numDataCodewords;
    ArrayRef<char> codewords;
};

}  // namespace datamatrix
}  // namespace bcode
