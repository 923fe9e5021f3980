#pragma once

#include <vector>

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/qrcode/decoder/ECBlocks.h"

namespace bcode {
namespace datamatrix {

// The block records are the same kind as the QR tables': check codewords per
// block and runs of blocks of one data size.
using ECB = qrcode::ECB;
using ECBlocks = qrcode::ECBlocks;

// One ECC 200 symbol size: the whole symbol, one data region without its
// finder/alignment border, and the interleaved blocks. The 30 sizes are built
// at start-up and shared by the whole process.
class Version : public Counted {
public:
    // Takes ownership of the block record.
    Version(int versionNumber, int symbolSizeRows, int symbolSizeColumns, int dataRegionSizeRows,
            int dataRegionSizeColumns, ECBlocks* ecBlocks);
    ~Version() override;

    Version(const Version&) = delete;
    Version& operator=(const Version&) = delete;

    int getVersionNumber() const { return versionNumber; }
    int getSymbolSizeRows() const { return symbolSizeRows; }
    int getSymbolSizeColumns() const { return symbolSizeColumns; }
    int getDataRegionSizeRows() const { return dataRegionSizeRows; }
    int getDataRegionSizeColumns() const { return dataRegionSizeColumns; }
    int getTotalCodewords() const { return totalCodewords; }
    ECBlocks& getECBlocks() const { return *ecBlocks; }

    // The size with these symbol rows and columns; null and an error when the
    // counts are odd or no size matches. The result lives as long as the process.
    static Version* getVersionForDimensions(int numRows, int numColumns, ErrorHandler& err);
    // Fills VERSIONS with the 30 sizes (squares 1-24, rectangles 25-30) and
    // returns how many there are.
    static int buildVersions();

    static std::vector<Ref<Version>> VERSIONS;
    static int N_VERSIONS;

private:
    int versionNumber;
    int symbolSizeRows;
    int symbolSizeColumns;
    int dataRegionSizeRows;
    int dataRegionSizeColumns;
    ECBlocks* ecBlocks;
    int totalCodewords;
};

}  // namespace datamatrix
}  // namespace bcode
