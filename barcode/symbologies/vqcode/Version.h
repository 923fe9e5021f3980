#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/qrcode/decoder/ECBlocks.h"
#include "barcode/symbologies/vqcode/ErrorCorrectionLevel.h"

namespace bcode {
namespace vqcode {

// Number of angular sectors and rings of the round symbol, and the module
// positions they make (index = 16 * sector + ring).
constexpr int kSectors = 72;
constexpr int kRings = 16;
constexpr int kModuleCount = kSectors * kRings;

// One version of the round code: its block structure per level and which
// modules of each sector carry data. The four versions are built at start-up
// and shared by the whole process.
class Version : public Counted {
public:
    using SectorMasks = std::array<uint16_t, kSectors>;

    // Takes ownership of the four block records, given in the order L, M, Q, H.
    Version(int versionNumber, qrcode::ECBlocks* l, qrcode::ECBlocks* m, qrcode::ECBlocks* q, qrcode::ECBlocks* h,
            const SectorMasks& dataModuleMasks);
    ~Version() override;

    Version(const Version&) = delete;
    Version& operator=(const Version&) = delete;

    int getVersionNumber() const { return versionNumber; }
    // The round code carries no alignment-centre table: always empty.
    const std::vector<int>& getAlignmentPatternCenters() const { return alignmentPatternCenters; }
    int getTotalCodewords() const { return totalCodewords; }
    // Number of data modules, 8 per codeword.
    int getTotalBits() const { return totalBits; }
    qrcode::ECBlocks& getECBlocksForLevel(const ErrorCorrectionLevel& ecLevel) const {
        return *ecBlocks[static_cast<size_t>(ecLevel.ordinal())];
    }
    // Bit r of entry s is set when ring r of sector s carries data.
    const SectorMasks& getDataModuleMasks() const { return dataModuleMasks; }

    // Versions 0 .. N_VERSIONS - 1; other numbers report an error and give
    // null. The result lives as long as the process.
    static Version* getVersionForNumber(int versionNumber, ErrorHandler& err);
    // Fills VERSIONS with versions 0 to 3 and returns how many there are.
    static int buildVersions();

    static std::vector<Ref<Version>> VERSIONS;
    static int N_VERSIONS;

private:
    int versionNumber;
    std::vector<int> alignmentPatternCenters;
    std::vector<qrcode::ECBlocks*> ecBlocks;
    int totalCodewords;
    int totalBits;
    SectorMasks dataModuleMasks;
};

}  // namespace vqcode
}  // namespace bcode
