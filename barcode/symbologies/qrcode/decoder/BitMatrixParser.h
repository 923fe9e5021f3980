#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/qrcode/decoder/FormatInformation.h"
#include "barcode/symbologies/qrcode/decoder/Version.h"

namespace bcode {
namespace qrcode {

// Reads the format information, the version and the codewords of a sampled
// QR module matrix (one byte per module, 1 = dark). The matrix is changed in
// place: reading the codewords unmasks it, mirror() transposes it.
class BitMatrixParser : public Counted {
public:
    // Accepts square matrices of 19 (version 0) or of at least 21 modules
    // with a side of 1 mod 4; anything else reports "Dimension must be 1 mod
    // 4 and >= 21", and the parser then refuses every reading the same way.
    BitMatrixParser(Ref<BitMatrix> bitMatrix, ErrorHandler& err);

    // Cached after the first successful reading.
    Ref<FormatInformation> readFormatInformation(ErrorHandler& err);
    // From the dimension up to version 6, else from the version-information
    // blocks (cached once read).
    Version* readVersion(ErrorHandler& err);
    // Every codeword of the symbol in reading order; unmasks the matrix.
    ArrayRef<char> readCodewords(ErrorHandler& err);

    // Forgets what was read; with mirrored set, format and version
    // information are read at the transposed positions.
    void setMirror(bool mirrored);
    // Transposes the matrix in place.
    void mirror();

private:
    int copyBit(int x, int y, int versionBits);
    bool checkUsable(ErrorHandler& err) const;

    Ref<BitMatrix> bitMatrix;
    Version* parsedVersion;
    Ref<FormatInformation> parsedFormatInfo;
    bool mirrored;
    bool usable;
};

}  // namespace qrcode
}  // namespace bcode
