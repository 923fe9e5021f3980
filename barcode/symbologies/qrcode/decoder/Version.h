#pragma once

#include <initializer_list>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/qrcode/decoder/ECBlocks.h"
#include "barcode/symbologies/qrcode/decoder/ErrorCorrectionLevel.h"

namespace bcode {
namespace qrcode {

// A QR symbol version: its size, alignment-pattern centres and block
// structure per level. Versions 1 to 40 are those of the QR standard;
// version 0 is this system's own 19 x 19 symbol with 16 codewords. All
// versions are built at start-up and shared by the whole process.
class Version : public Counted {
public:
    // Takes ownership of the centre list and the four block records, given
    // in the order L, M, Q, H.
    Version(int versionNumber, std::vector<int>* alignmentPatternCenters, ECBlocks* ecBlocks1, ECBlocks* ecBlocks2,
            ECBlocks* ecBlocks3, ECBlocks* ecBlocks4);
    ~Version() override;

    Version(const Version&) = delete;
    Version& operator=(const Version&) = delete;

    int getVersionNumber() const { return versionNumber; }
    std::vector<int>& getAlignmentPatternCenters() { return *alignmentPatternCenters; }
    int getTotalCodewords() const { return totalCodewords; }
    // 19 for version 0, 17 + 4 n for version n; -1 and an error otherwise.
    int getDimensionForVersion(ErrorHandler& err) const;
    ECBlocks& getECBlocksForLevel(const ErrorCorrectionLevel& ecLevel) const {
        return *ecBlocks[static_cast<size_t>(ecLevel.ordinal())];
    }

    // Every module that carries no data: finders with separators and format
    // areas, timing lines, alignment patterns, version areas.
    Ref<BitMatrix> buildFunctionPattern(ErrorHandler& err);
    // The modules whose colour is fixed (no format or version areas).
    Ref<BitMatrix> buildFunctionPatternMask(ErrorHandler& err);
    // The ideal dark and light modules of those fixed patterns.
    Ref<BitMatrix> buildFunctionPatternImage(ErrorHandler& err);

    // 0 gives version 0, 1 .. N_VERSIONS the standard versions; other numbers
    // report an error and give null. The result lives as long as the process.
    static Version* getVersionForNumber(int versionNumber, ErrorHandler& err);
    // The version a symbol of this many modules a side has: 19 (and 17)
    // give version 0.
    static Version* getProvisionalVersionForDimension(int dimension, ErrorHandler& err);
    // The version whose 18-bit version information is within 3 bits of
    // versionBits, or null.
    static Version* decodeVersionInformation(int versionBits);
    // Fills VERSIONS with versions 1 to 40 and returns how many there are.
    static int buildVersions();
    static Ref<Version> buildVersionZero();
    static std::vector<int>* intArray(std::initializer_list<int> values);

    static std::vector<Ref<Version>> VERSIONS;
    static int N_VERSIONS;
    static Ref<Version> VERSION_ZERO;
    // Version information of versions 7 to 40 (entry i is version i + 7).
    static const int VERSION_DECODE_INFO[];
    static const int N_VERSION_DECODE_INFOS;

private:
    int versionNumber;
    std::vector<int>* alignmentPatternCenters;
    std::vector<ECBlocks*> ecBlocks;
    int totalCodewords;
};

}  // namespace qrcode
}  // namespace bcode
