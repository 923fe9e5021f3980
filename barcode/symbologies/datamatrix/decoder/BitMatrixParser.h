#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/datamatrix/decoder/Version.h"

namespace bcode {
namespace datamatrix {

// Reads the codewords of a sampled ECC 200 symbol: strips the finder and
// alignment borders off the data regions, then walks the mapping matrix in
// the standard placement order.
class BitMatrixParser : public Counted {
public:
    // Checks the size, finds the version and extracts the mapping matrix. The
    // caller tests the handler right after construction.
    BitMatrixParser(Ref<BitMatrix> bitMatrix, ErrorHandler& err);

    // The version found by the constructor, or a fresh lookup by the matrix's
    // size when the constructor found none.
    Version* readVersion(Ref<BitMatrix> bitMatrix, ErrorHandler& err);
    // All codewords in placement order (data codewords of all blocks
    // interleaved, then the check codewords). Throws ReaderException when the
    // walk does not produce exactly the version's count. Call it once.
    ArrayRef<char> readCodewords();

    // The data regions of the sampled symbol without their borders.
    Ref<BitMatrix> extractDataRegion(Ref<BitMatrix> bitMatrix, ErrorHandler& err);

    // Placement primitives over the mapping matrix; each marks what it reads.
    bool readModule(int row, int column, int numRows, int numColumns);
    int readUtah(int row, int column, int numRows, int numColumns);
    int readCorner1(int numRows, int numColumns);
    int readCorner2(int numRows, int numColumns);
    int readCorner3(int numRows, int numColumns);
    int readCorner4(int numRows, int numColumns);

    Ref<BitMatrix> getMappingMatrix() const { return bitMatrix; }

private:
    Ref<BitMatrix> bitMatrix;
    Version* parsedVersion;
    Ref<BitMatrix> readBitMatrix;
};

}  // namespace datamatrix
}  // namespace bcode
