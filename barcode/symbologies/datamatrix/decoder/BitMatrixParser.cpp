/*
 * Turns a sampled symbol into its codewords in two stages. The constructor finds the version from
 * the size, copies the data regions without their borders into one mapping matrix and creates a
 * second matrix of equal size for marks. readCodewords then walks the mapping matrix diagonally
 * and builds a codeword from eight modules at a time. During the walk all reading goes through
 * readModule, which also marks the module, so that the walk can pass over positions already taken.
 * A constructor that failed leaves at least one of these members empty, and readCodewords throws
 * on that.
 */
#include "barcode/symbologies/datamatrix/decoder/BitMatrixParser.h"

#include "barcode/core/common/ReaderException.h"

namespace bcode {
namespace datamatrix {

namespace {

// The sampled symbol's height bounds: the smallest rectangle has 8 rows, the
// largest square 144.
constexpr int kMinDimension = 8;
constexpr int kMaxDimension = 144;

}  // namespace

BitMatrixParser::BitMatrixParser(Ref<BitMatrix> matrix, ErrorHandler& err) : parsedVersion(nullptr) {
    const int dimension = matrix->getHeight();
    // Both bounds are inclusive: 8 and 144 pass, while 6, 9 and 146 fail. Only the height is
    // tested here; the width takes part in the version lookup.
    if (dimension < kMinDimension || dimension > kMaxDimension || (dimension & 1) != 0) {
        err = ErrorHandler("Dimensio n must be even, > 8 < 144");
        return;
    }
    parsedVersion = Version::getVersionForDimensions(matrix->getHeight(), matrix->getWidth(), err);
    if (err.failed()) {
        err = ErrorHandler("Couldn't decode versio");
        return;
    }
    // Must follow the lookup, because extractDataRegion dereferences parsedVersion. Its own error
    // text is left in the handler.
    bitMatrix = extractDataRegion(matrix, err);
    if (err.failed()) {
        return;
    }
    readBitMatrix = new BitMatrix(bitMatrix->getWidth(), bitMatrix->getHeight(), err);
}

Version* BitMatrixParser::readVersion(Ref<BitMatrix> matrix, ErrorHandler& err) {
    if (parsedVersion != nullptr) {
        return parsedVersion;
    }
    Version* version = Version::getVersionForDimensions(matrix->getHeight(), matrix->getWidth(), err);
    if (err.failed()) {
        err = ErrorHandler("Couldn't decode versio");
        return nullptr;
    }
    return version;
}

// The marks outlast the call: a second walk would skip every shape whose anchor is already marked
// and end short of the total.
ArrayRef<char> BitMatrixParser::readCodewords() {
    if (parsedVersion == nullptr || !bitMatrix || !readBitMatrix) {
        throw ReaderException("Did not read all codewords");
    }
    const int total = parsedVersion->getTotalCodewords();
    ArrayRef<char> result(total);
    int offset = 0;
    // Row and column are the lower right module of the next shape. In an 8 by 8 mapping matrix the
    // walk reads anchors (4,0), (2,2), (0,4) going up, (1,7), (3,5), (5,3), (7,1) going down, then
    // (6,6): eight codewords, no corner shape.
    int row = 4;
    int column = 0;
    const int numRows = bitMatrix->getHeight();
    const int numColumns = bitMatrix->getWidth();
    bool corner1Read = false;
    bool corner2Read = false;
    bool corner3Read = false;
    bool corner4Read = false;

    // Every store is guarded: a mapping matrix that yields more codewords than
    // the version holds fails below instead of writing past the array.
    auto put = [&](int value) {
        if (offset < total) {
            result[offset] = static_cast<char>(value);
        }
        ++offset;
    };

    do {
        // With 12 rows and 12 columns, the first sweep up and down from (4,0) ends at row 12,
        // column 0, which selects this corner. The step afterwards is the same as after an
        // ordinary shape on the way up.
        if (row == numRows && column == 0 && !corner1Read) {
            put(readCorner1(numRows, numColumns));
            row -= 2;
            column += 2;
            corner1Read = true;
        } else if (row == numRows - 2 && column == 0 && (numColumns & 0x03) != 0 && !corner2Read) {
            // This test and the one for corner 4 share a position but exclude each other: 10
            // columns give 10 & 3 = 2 and come here, 12 columns give 12 & 3 = 0 and 12 & 7 = 4.
            put(readCorner2(numRows, numColumns));
            row -= 2;
            column += 2;
            corner2Read = true;
        } else if (row == numRows + 4 && column == 2 && (numColumns & 0x07) == 0 && !corner3Read) {
            put(readCorner3(numRows, numColumns));
            row -= 2;
            column += 2;
            corner3Read = true;
        } else if (row == numRows - 2 && column == 0 && (numColumns & 0x07) == 4 && !corner4Read) {
            put(readCorner4(numRows, numColumns));
            row -= 2;
            column += 2;
            corner4Read = true;
        } else {
            // Up and to the right.
            do {
                // A sweep may start outside the matrix, so the bounds are tested before the mark
                // is looked up. A marked anchor already belongs to another codeword.
                if (row < numRows && column >= 0 && !readBitMatrix->get(column, row)) {
                    put(readUtah(row, column, numRows, numColumns));
                }
                row -= 2;
                column += 2;
            } while (row >= 0 && column < numColumns);
            row += 1;
            column += 3;
            // Down and to the left.
            do {
                if (row >= 0 && column < numColumns && !readBitMatrix->get(column, row)) {
                    put(readUtah(row, column, numRows, numColumns));
                }
                row += 2;
                column -= 2;
            } while (row < numRows && column >= 0);
            row += 3;
            column += 1;
        }
    } while (row < numRows || column < numColumns);

    // Catches both directions: too few codewords, and surplus ones that put counted without
    // storing.
    if (offset != total) {
        throw ReaderException("Did not read all codewords");
    }
    return result;
}

// With 10 rows, row -1 and column 3 become row 9 and column 3 + 4 - (14 & 7) = 1. The column test
// comes second because the first shift can itself change the column.
bool BitMatrixParser::readModule(int row, int column, int numRows, int numColumns) {
    // Positions beyond an edge wrap round to the opposite edge.
    if (row < 0) {
        row += numRows;
        column += 4 - ((numRows + 4) & 0x07);
    }
    if (column < 0) {
        column += numColumns;
        row += 4 - ((numColumns + 4) & 0x07);
    }
    readBitMatrix->set(column, row);
    return bitMatrix->get(column, row);
}

// The shape is two modules above three above three, with the anchor at its lower right. The first
// cell is the highest bit: if only the first and last are dark, the value is 128 + 1 = 129.
int BitMatrixParser::readUtah(int row, int column, int numRows, int numColumns) {
    const int cells[8][2] = {{row - 2, column - 2}, {row - 2, column - 1}, {row - 1, column - 2},
                             {row - 1, column - 1}, {row - 1, column},     {row, column - 2},
                             {row, column - 1},     {row, column}};
    int value = 0;
    for (const auto& cell : cells) {
        value <<= 1;
        if (readModule(cell[0], cell[1], numRows, numColumns)) {
            value |= 1;
        }
    }
    return value;
}

namespace {

// Packs bits in the same order as readUtah, first cell highest. Corner cells are counted from the
// matrix edges, so readModule's wrapping does not come into play.
template <typename Parser>
int readShape(Parser& parser, const int (&cells)[8][2], int numRows, int numColumns) {
    int value = 0;
    for (const auto& cell : cells) {
        value <<= 1;
        if (parser.readModule(cell[0], cell[1], numRows, numColumns)) {
            value |= 1;
        }
    }
    return value;
}

}  // namespace

// Three modules at the left of the bottom row, then five around the top right corner. The order of
// the cells is the bit order and must not be rearranged.
int BitMatrixParser::readCorner1(int numRows, int numColumns) {
    const int r = numRows;
    const int c = numColumns;
    const int cells[8][2] = {{r - 1, 0}, {r - 1, 1}, {r - 1, 2}, {0, c - 2},
                             {0, c - 1}, {1, c - 1}, {2, c - 1}, {3, c - 1}};
    return readShape(*this, cells, numRows, numColumns);
}

int BitMatrixParser::readCorner2(int numRows, int numColumns) {
    const int r = numRows;
    const int c = numColumns;
    const int cells[8][2] = {{r - 3, 0}, {r - 2, 0}, {r - 1, 0}, {0, c - 4},
                             {0, c - 3}, {0, c - 2}, {0, c - 1}, {1, c - 1}};
    return readShape(*this, cells, numRows, numColumns);
}

// Joins both bottom corners to a block of two rows by three columns at the top right.
int BitMatrixParser::readCorner3(int numRows, int numColumns) {
    const int r = numRows;
    const int c = numColumns;
    const int cells[8][2] = {{r - 1, 0}, {r - 1, c - 1}, {0, c - 3}, {0, c - 2},
                             {0, c - 1}, {1, c - 3},     {1, c - 2}, {1, c - 1}};
    return readShape(*this, cells, numRows, numColumns);
}

int BitMatrixParser::readCorner4(int numRows, int numColumns) {
    const int r = numRows;
    const int c = numColumns;
    const int cells[8][2] = {{r - 3, 0}, {r - 2, 0}, {r - 1, 0}, {0, c - 2},
                             {0, c - 1}, {1, c - 1}, {2, c - 1}, {3, c - 1}};
    return readShape(*this, cells, numRows, numColumns);
}

// Callable only once parsedVersion is set.
Ref<BitMatrix> BitMatrixParser::extractDataRegion(Ref<BitMatrix> matrix, ErrorHandler& err) {
    const int symbolSizeRows = parsedVersion->getSymbolSizeRows();
    const int symbolSizeColumns = parsedVersion->getSymbolSizeColumns();
    // The width is checked as well: a narrower matrix would be read past its rows.
    if (matrix->getHeight() != symbolSizeRows || matrix->getWidth() != symbolSizeColumns) {
        err = ErrorHandler("Dimension of bitMatrix must match the version siz");
        return Ref<BitMatrix>();
    }
    const int regionRows = parsedVersion->getDataRegionSizeRows();
    const int regionColumns = parsedVersion->getDataRegionSizeColumns();
    // The division drops the border rows: 32 symbol rows with regions of 14 give 2 regions, each
    // taking 14 + 2 rows.
    const int regionsDown = symbolSizeRows / regionRows;
    const int regionsAcross = symbolSizeColumns / regionColumns;
    Ref<BitMatrix> mapping(new BitMatrix(regionsAcross * regionColumns, regionsDown * regionRows, err));
    if (err.failed()) {
        return Ref<BitMatrix>();
    }
    for (int r = 0; r < regionsDown; ++r) {
        const int rowOffset = r * regionRows;
        for (int c = 0; c < regionsAcross; ++c) {
            const int columnOffset = c * regionColumns;
            for (int i = 0; i < regionRows; ++i) {
                // Each region is preceded by its own border line and the borders of those before
                // it. With 14-row regions, the second starts at symbol row 1 * 16 + 1 = 17 and
                // lands in mapping row 14.
                const int readRow = r * (regionRows + 2) + 1 + i;
                for (int j = 0; j < regionColumns; ++j) {
                    const int readColumn = c * (regionColumns + 2) + 1 + j;
                    // Only dark modules are written, so the new matrix has to start out clear.
                    if (matrix->get(readColumn, readRow)) {
                        mapping->set(columnOffset + j, rowOffset + i);
                    }
                }
            }
        }
    }
    return mapping;
}

}  // namespace datamatrix
}  // namespace bcode
