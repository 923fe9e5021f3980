/*
 * Builds the table of symbol sizes and looks sizes up in it by their rows and columns.
 * buildVersions has to fill the shared table before a lookup can match. The table entries hold the
 * references that keep the versions alive, while lookups hand out plain pointers to them.
 */
#include "barcode/symbologies/datamatrix/decoder/Version.h"

namespace bcode {
namespace datamatrix {

// Adds up data and check codewords over the runs of blocks, so ecBlocks must not be null. For 144
// x 144 this is 8 * (156 + 62) + 2 * (155 + 62) = 2178.
Version::Version(int versionNumber, int symbolSizeRows, int symbolSizeColumns, int dataRegionSizeRows,
                 int dataRegionSizeColumns, ECBlocks* ecBlocks)
    : versionNumber(versionNumber),
      symbolSizeRows(symbolSizeRows),
      symbolSizeColumns(symbolSizeColumns),
      dataRegionSizeRows(dataRegionSizeRows),
      dataRegionSizeColumns(dataRegionSizeColumns),
      ecBlocks(ecBlocks),
      totalCodewords(0) {
    const int ecCodewords = ecBlocks->getECCodewords();
    for (const ECB* run : ecBlocks->getECBlocks()) {
        totalCodewords += run->getCount() * (run->getDataCodewords() + ecCodewords);
    }
}

Version::~Version() { delete ecBlocks; }

// Rows and columns are matched in that order, without trying the turned symbol: 8 x 18 is found,
// 18 x 8 is not. The caller must not delete the returned pointer.
Version* Version::getVersionForDimensions(int numRows, int numColumns, ErrorHandler& err) {
    if ((numRows & 1) != 0 || (numColumns & 1) != 0) {
        err = ReaderErrorHandler("Number of rows and columns must be even");
        return nullptr;
    }
    // Both bounds are needed: the count and the table are separate statics, and the index must
    // stay inside the table even if the count is larger.
    for (int i = 0; i < N_VERSIONS && i < static_cast<int>(VERSIONS.size()); ++i) {
        Version* version = VERSIONS[static_cast<size_t>(i)].get();
        if (version->symbolSizeRows == numRows && version->symbolSizeColumns == numColumns) {
            return version;
        }
    }
    err = ReaderErrorHandler("Error version not found");
    return nullptr;
}

int Version::buildVersions() {
    // The ECC 200 symbol attribute table: number, symbol rows and columns,
    // data region rows and columns, check codewords per block, then the runs
    // of blocks (count, data codewords each).
    struct Row {
        int number, rows, columns, regionRows, regionColumns, ecCodewords, count1, data1, count2, data2;
    };
    // Each row can be checked by arithmetic when edited. A region plus its 2 border modules must
    // divide the symbol: 32 / (14 + 2) = 2 regions each way. The data modules divided by 8,
    // rounded down, must equal the codewords: 28 * 28 / 8 = 98 = 62 + 36.
    static const Row kTable[] = {
        {1, 10, 10, 8, 8, 5, 1, 3, 0, 0},
        {2, 12, 12, 10, 10, 7, 1, 5, 0, 0},
        {3, 14, 14, 12, 12, 10, 1, 8, 0, 0},
        {4, 16, 16, 14, 14, 12, 1, 12, 0, 0},
        {5, 18, 18, 16, 16, 14, 1, 18, 0, 0},
        {6, 20, 20, 18, 18, 18, 1, 22, 0, 0},
        {7, 22, 22, 20, 20, 20, 1, 30, 0, 0},
        {8, 24, 24, 22, 22, 24, 1, 36, 0, 0},
        {9, 26, 26, 24, 24, 28, 1, 44, 0, 0},
        {10, 32, 32, 14, 14, 36, 1, 62, 0, 0},
        {11, 36, 36, 16, 16, 42, 1, 86, 0, 0},
        {12, 40, 40, 18, 18, 48, 1, 114, 0, 0},
        {13, 44, 44, 20, 20, 56, 1, 144, 0, 0},
        {14, 48, 48, 22, 22, 68, 1, 174, 0, 0},
        {15, 52, 52, 24, 24, 42, 2, 102, 0, 0},
        {16, 64, 64, 14, 14, 56, 2, 140, 0, 0},
        {17, 72, 72, 16, 16, 36, 4, 92, 0, 0},
        {18, 80, 80, 18, 18, 48, 4, 114, 0, 0},
        {19, 88, 88, 20, 20, 56, 4, 144, 0, 0},
        {20, 96, 96, 22, 22, 68, 4, 174, 0, 0},
        {21, 104, 104, 24, 24, 56, 6, 136, 0, 0},
        {22, 120, 120, 18, 18, 68, 6, 175, 0, 0},
        {23, 132, 132, 20, 20, 62, 8, 163, 0, 0},
        {24, 144, 144, 22, 22, 62, 8, 156, 2, 155},
        {25, 8, 18, 6, 16, 7, 1, 5, 0, 0},
        {26, 8, 32, 6, 14, 11, 1, 10, 0, 0},
        {27, 12, 26, 10, 24, 14, 1, 16, 0, 0},
        {28, 12, 36, 10, 16, 18, 1, 22, 0, 0},
        {29, 16, 36, 14, 16, 24, 1, 32, 0, 0},
        {30, 16, 48, 14, 22, 28, 1, 49, 0, 0},
    };
    // Clearing first keeps a repeated call from doubling the entries, but it also drops the
    // table's references to versions whose plain pointers were handed out earlier.
    VERSIONS.clear();
    for (const Row& row : kTable) {
        // A count2 of 0 marks a size whose blocks are all equal, so no empty second run is
        // created.
        ECBlocks* blocks = row.count2 == 0
                               ? new ECBlocks(row.ecCodewords, new ECB(row.count1, row.data1))
                               : new ECBlocks(row.ecCodewords, new ECB(row.count1, row.data1),
                                              new ECB(row.count2, row.data2));
        VERSIONS.push_back(Ref<Version>(
            new Version(row.number, row.rows, row.columns, row.regionRows, row.regionColumns, blocks)));
    }
    return static_cast<int>(VERSIONS.size());
}

}  // namespace datamatrix
}  // namespace bcode
