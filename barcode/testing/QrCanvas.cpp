/*
 * Has qrencode make the modules, renders them with their quiet zone and copies the result onto a
 * uniform canvas of the same light grey, so that the quiet zone blends into it.
 */
#include "barcode/testing/QrCanvas.h"

#include <stdexcept>

#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"

namespace bcode {
namespace testing {

GreyRaster qrOnCanvas(const std::string& payload, int modulePixels, int canvasWidth, int canvasHeight, int x, int y,
                      uint8_t light) {
    std::string error;
    const std::optional<ModuleMatrix> modules = qrencodeModules(payload, {"-l", "M"}, &error);
    if (!modules) throw std::runtime_error("qrencode: " + error);
    const GreyRaster symbol = renderModules(*modules, modulePixels, 4, 0, light);
    // The size includes the quiet zone: 21 modules at 3 pixels need (21 + 8) x 3 = 87 pixels each
    // way. The copy below has no bounds check and relies on this one.
    if (x < 0 || y < 0 || x + symbol.width > canvasWidth || y + symbol.height > canvasHeight) {
        throw std::runtime_error("symbol does not fit the canvas");
    }
    GreyRaster canvas = uniformRaster(canvasWidth, canvasHeight, light);
    for (int row = 0; row < symbol.height; ++row) {
        for (int column = 0; column < symbol.width; ++column) {
            canvas.pixels[static_cast<size_t>(y + row) * canvasWidth + x + column] = symbol.at(column, row);
        }
    }
    return canvas;
}

}  // namespace testing
}  // namespace bcode
