// Grey pictures of reference symbols for the barcode tests: rendering module
// matrices, geometric variants and binary PGM files.
#pragma once

#include <string>

#include "barcode/testing/GreyRaster.h"
#include "barcode/testing/ReferenceSymbols.h"

namespace bcode {
namespace testing {

// Dark modules become `dark`, light ones `light`, each module scale x scale
// pixels, with a light quiet zone of `margin` modules around the symbol.
GreyRaster renderModules(const ModuleMatrix& modules, int scale, int margin, uint8_t dark = 0, uint8_t light = 255);
// Light and dark exchanged.
GreyRaster inverted(const GreyRaster& image);
// Rows and columns exchanged: a mirror image about the main diagonal.
GreyRaster transposed(const GreyRaster& image);

// Binary PGM (P5, maxval 255).
std::string encodePgm(const GreyRaster& image);
void writePgm(const std::string& path, const GreyRaster& image);
// Reads binary PGM files with maxval 255 (as encodePgm and Pillow write them).
GreyRaster readPgm(const std::string& path);

}  // namespace testing
}  // namespace bcode
