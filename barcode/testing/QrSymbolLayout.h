// Where the codewords of a QR symbol lie, for tests that damage whole
// codewords, and a builder for the 19 x 19 version 0 that no reference
// encoder makes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Ref.h"
#include "barcode/testing/ReferenceSymbols.h"

namespace bcode {
namespace testing {

// The (x, y) modules of every codeword of a symbol of the version (0 to 40),
// in reading order, eight per codeword, most significant bit first.
std::vector<std::vector<std::pair<int, int>>> qrCodewordModules(int versionNumber);

// Reading-order indices of codewords that damage each error-correction block
// of the version at the level ('L', 'M', 'Q' or 'H') in `dataPerBlock` data
// and `ecPerBlock` check codewords.
std::vector<int> codewordsOfEveryBlock(int versionNumber, char level, int dataPerBlock, int ecPerBlock);

// Blocks, check codewords per block and data codewords of the shortest block.
struct BlockShape {
    int blocks = 0;
    int ecPerBlock = 0;
    int shortestData = 0;
    int totalData = 0;
};
BlockShape qrBlockShape(int versionNumber, char level);

// Inverts every module of the listed codewords.
void invertCodewords(ModuleMatrix& symbol, int versionNumber, const std::vector<int>& codewords);

// The modules as a bit matrix, one module per entry (1 = dark), with an
// optional light quiet zone of `margin` modules and `scale` entries a module.
Ref<BitMatrix> toBitMatrix(const ModuleMatrix& symbol, int margin = 0, int scale = 1);

// A 19 x 19 version-0 symbol holding `payload` (at most the level's data
// capacity less two bytes) as one byte segment, with the given data mask.
ModuleMatrix versionZeroSymbol(const std::string& payload, char level, int mask);

}  // namespace testing
}  // namespace bcode
