/*
 * Builds grey test pictures from a QR symbol: one function renders it, another copies it into a
 * larger canvas and the last wipes part of a picture. They share the raster layout of one byte per
 * pixel, row after row without padding, so a pixel's index is row times width plus column.
 */
#include "barcode/engine/testing/CodeFrames.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"

namespace ovrin::testing {

using bcode::testing::GreyRaster;

GreyRaster qrSymbol(const std::string& payload, int modulePixels) {
    std::string error;
    const std::optional<bcode::testing::ModuleMatrix> modules =
        bcode::testing::qrencodeModules(payload, {"-l", "M"}, &error);
    if (!modules) throw std::runtime_error("qrencode: " + error);
    // The quiet zone is on both sides: 21 modules at 4 pixels give (21 + 8) * 4 = 116 pixels
    // across.
    return bcode::testing::renderModules(*modules, modulePixels, 4);
}

void pastePiece(GreyRaster& canvas, const GreyRaster& piece, int x, int y) {
    // Checked before any pixel is written, so a refused piece leaves the canvas untouched.
    // Touching the far edge is allowed: a piece 100 wide at x = 20 fits a canvas of 120.
    if (x < 0 || y < 0 || x + piece.width > canvas.width || y + piece.height > canvas.height) {
        throw std::runtime_error("the piece does not fit the canvas");
    }
    for (int row = 0; row < piece.height; ++row) {
        const auto from = piece.pixels.begin() + static_cast<std::ptrdiff_t>(row) * piece.width;
        std::copy(from, from + piece.width,
                  canvas.pixels.begin() + static_cast<std::ptrdiff_t>(y + row) * canvas.width + x);
    }
}

void whitenRightThird(GreyRaster& picture) {
    for (int row = 0; row < picture.height; ++row) {
        // Integer division rounds the third down: width 100 clears columns 67 to 99.
        for (int column = picture.width - picture.width / 3; column < picture.width; ++column) {
            picture.pixels[static_cast<size_t>(row) * picture.width + column] = 255;
        }
    }
}

}  // namespace ovrin::testing
