/*
 * Reads the format information, the version and then the codewords out of a sampled QR matrix. The
 * constructor only judges the shape, and the readers report a refused matrix through their
 * handler. For a mirrored symbol the order matters: setMirror(true) makes copyBit swap the
 * coordinates, format and version are read and cached that way, and mirror() then transposes the
 * matrix for readCodewords, which reads modules directly and takes the other two from the cache.
 * Calling setMirror after that would drop the cache. readCodewords unmasks the shared matrix in
 * place, so it no longer holds the symbol as sampled.
 */
#include "barcode/symbologies/qrcode/decoder/BitMatrixParser.h"

#include <algorithm>

#include "barcode/symbologies/qrcode/decoder/DataMask.h"

namespace bcode {
namespace qrcode {

namespace {

const char* const kBadDimension = "Dimension must be 1 mod 4 and >= 21";

}  // namespace

BitMatrixParser::BitMatrixParser(Ref<BitMatrix> bitMatrix, ErrorHandler& err)
    : bitMatrix(bitMatrix), parsedVersion(nullptr), mirrored(false), usable(false) {
    const int dimension = bitMatrix.empty() ? 0 : bitMatrix->getHeight();
    // Every reading indexes the matrix by the height in both directions, so a
    // matrix that is not square is refused like a wrong dimension.
    const bool square = !bitMatrix.empty() && bitMatrix->getWidth() == dimension;
    // 21 and 25 leave 1 when divided by four and pass; 23 leaves 3 and is refused. 19 also leaves
    // 3 and needs its own exception. An empty matrix has dimension 0 and is refused as not square.
    if (!square || (dimension != 19 && (dimension < 21 || (dimension & 0x03) != 1))) {
        err = ReaderErrorHandler(kBadDimension);
        return;
    }
    usable = true;
}

bool BitMatrixParser::checkUsable(ErrorHandler& err) const {
    if (!usable) {
        err = ReaderErrorHandler(kBadDimension);
    }
    return usable;
}

// Appends one module at the low end, so the first module read ends up as the highest bit: 5
// becomes 11 for a dark module and 10 for a light one.
int BitMatrixParser::copyBit(int x, int y, int versionBits) {
    const bool bit = mirrored ? bitMatrix->get(y, x) : bitMatrix->get(x, y);
    return bit ? (versionBits << 1) | 0x1 : versionBits << 1;
}

// Each copy gives 15 bits, and both go to the decoder together so that damage to one can be made
// up by the other. Only a success is cached; after a failure the next call reads the matrix again.
Ref<FormatInformation> BitMatrixParser::readFormatInformation(ErrorHandler& err) {
    if (!parsedFormatInfo.empty()) {
        return parsedFormatInfo;
    }
    if (!checkUsable(err)) {
        return Ref<FormatInformation>();
    }

    // Top-left copy: along row 8, then up column 8, skipping the timing line.
    int formatInfoBits1 = 0;
    for (int x = 0; x < 6; x++) {
        formatInfoBits1 = copyBit(x, 8, formatInfoBits1);
    }
    formatInfoBits1 = copyBit(7, 8, formatInfoBits1);
    formatInfoBits1 = copyBit(8, 8, formatInfoBits1);
    formatInfoBits1 = copyBit(8, 7, formatInfoBits1);
    for (int y = 5; y >= 0; y--) {
        formatInfoBits1 = copyBit(8, y, formatInfoBits1);
    }

    // Second copy: up column 8 from the bottom, then along row 8 on the right.
    const int dimension = bitMatrix->getHeight();
    int formatInfoBits2 = 0;
    // With 21 modules this reads rows 20 to 14 and then columns 13 to 20, seven and eight bits.
    // Row 13 of column 8 is left out because the module there is always dark and carries no data.
    const int yMin = dimension - 7;
    for (int y = dimension - 1; y >= yMin; y--) {
        formatInfoBits2 = copyBit(8, y, formatInfoBits2);
    }
    for (int x = dimension - 8; x < dimension; x++) {
        formatInfoBits2 = copyBit(x, 8, formatInfoBits2);
    }

    parsedFormatInfo = FormatInformation::decodeFormatInformation(formatInfoBits1, formatInfoBits2);
    if (parsedFormatInfo.empty()) {
        err = ReaderErrorHandler("Could not decode format information");
    }
    return parsedFormatInfo;
}

Version* BitMatrixParser::readVersion(ErrorHandler& err) {
    if (parsedVersion != nullptr) {
        return parsedVersion;
    }
    if (!checkUsable(err)) {
        return nullptr;
    }

    const int dimension = bitMatrix->getHeight();
    // 21 gives 1, 45 gives 7 and 177 gives 40, while 19 gives 0. Up to version 6 a symbol has no
    // version block, so the size alone decides.
    const int provisionalVersion = (dimension - 17) >> 2;
    if (provisionalVersion <= 6) {
        return Version::getVersionForNumber(provisionalVersion, err);
    }

    // A block is trusted only when it names the version of this very size.
    auto versionOfSize = [dimension](int versionBits) -> Version* {
        Version* version = Version::decodeVersionInformation(versionBits);
        ErrorHandler ignored;  // decoded versions (7 to 40) always have a size
        return version != nullptr && version->getDimensionForVersion(ignored) == dimension ? version : nullptr;
    };

    // Top-right version block.
    int versionBits = 0;
    // Six rows of three modules, 18 bits in all; at 45 modules these are columns 36 to 34 of rows
    // 5 to 0.
    for (int y = 5; y >= 0; y--) {
        for (int x = dimension - 9; x >= dimension - 11; x--) {
            versionBits = copyBit(x, y, versionBits);
        }
    }
    // At 45 modules only version 7 is accepted. A block that decodes to version 8 would mean 49
    // modules, so it is dropped and the other block is read.
    parsedVersion = versionOfSize(versionBits);
    if (parsedVersion != nullptr) {
        return parsedVersion;
    }

    // Bottom-left version block.
    versionBits = 0;
    // The same 18 bits with rows and columns exchanged, so the loops swap roles as well.
    for (int x = 5; x >= 0; x--) {
        for (int y = dimension - 9; y >= dimension - 11; y--) {
            versionBits = copyBit(x, y, versionBits);
        }
    }
    parsedVersion = versionOfSize(versionBits);
    if (parsedVersion != nullptr) {
        return parsedVersion;
    }
    err = ReaderErrorHandler("Could not decode version");
    return nullptr;
}

ArrayRef<char> BitMatrixParser::readCodewords(ErrorHandler& err) {
    Ref<FormatInformation> formatInfo = readFormatInformation(err);
    if (err.failed() || formatInfo.empty()) {
        return ArrayRef<char>();
    }
    Version* version = readVersion(err);
    if (err.failed() || version == nullptr) {
        return ArrayRef<char>();
    }

    DataMask& dataMask = DataMask::forReference(formatInfo->getDataMask(), err);
    if (err.failed()) {
        return ArrayRef<char>();
    }
    const int dimension = bitMatrix->getHeight();
    // Has to come before the loop below, which takes the modules as they stand in the matrix.
    dataMask.unmaskBitMatrix(*bitMatrix, dimension);

    Ref<BitMatrix> functionPattern = version->buildFunctionPattern(err);
    if (err.failed() || functionPattern.empty()) {
        return ArrayRef<char>();
    }

    const int totalCodewords = version->getTotalCodewords();
    ArrayRef<char> result(totalCodewords);
    int bytesRead = 0;
    int currentByte = 0;
    int bitsRead = 0;
    bool readingUp = true;
    // Column pairs from the right; the vertical timing line (column 6) is
    // stepped over. Up and down alternate, right column before left.
    for (int x = dimension - 1; x > 0; x -= 2) {
        // At 21 modules the pairs start at columns 20, 18 and so on down to 8, then 5, 3 and 1.
        // Without the step the timing column would be paired with column 5 and all later pairs
        // would be off by one.
        if (x == 6) {
            x--;
        }
        for (int count = 0; count < dimension; count++) {
            const int y = readingUp ? dimension - 1 - count : count;
            for (int col = 0; col < 2; col++) {
                // Finder, timing, alignment and similar modules hold no data and must not use up a
                // bit position.
                if (functionPattern->get(x - col, y)) {
                    continue;
                }
                bitsRead++;
                currentByte <<= 1;
                if (bitMatrix->get(x - col, y)) {
                    currentByte |= 1;
                }
                if (bitsRead == 8) {
                    // Bytes beyond the version's count are only counted, so
                    // that a wrong count is reported instead of overrunning.
                    if (bytesRead < totalCodewords) {
                        result[bytesRead] = static_cast<char>(currentByte);
                    }
                    bytesRead++;
                    bitsRead = 0;
                    currentByte = 0;
                }
            }
        }
        readingUp = !readingUp;
    }
    // Only full bytes are counted, so the few modules left over in some versions do no harm:
    // version 2 has 359 data modules, which make 44 codewords and 7 unused bits.
    if (bytesRead != totalCodewords) {
        err = ReaderErrorHandler("Did not read all codewords");
        return ArrayRef<char>();
    }
    return result;
}

// The cached values were read in the other orientation, so they are dropped even if the flag stays
// the same.
void BitMatrixParser::setMirror(bool mirrored) {
    parsedVersion = nullptr;
    parsedFormatInfo = Ref<FormatInformation>();
    this->mirrored = mirrored;
}

void BitMatrixParser::mirror() {
    if (bitMatrix.empty()) {
        return;
    }
    // Only the square part can be transposed in place.
    const int side = std::min(bitMatrix->getWidth(), bitMatrix->getHeight());
    for (int x = 0; x < side; x++) {
        // Starting above the diagonal visits each pair once; a loop from 0 would swap every pair
        // twice and leave the matrix as it was.
        for (int y = x + 1; y < side; y++) {
            // Flipping both modules swaps them only when they differ; equal ones are already in
            // place.
            if (bitMatrix->get(x, y) != bitMatrix->get(y, x)) {
                bitMatrix->flip(y, x);
                bitMatrix->flip(x, y);
            }
        }
    }
}

}  // namespace qrcode
}  // namespace bcode
