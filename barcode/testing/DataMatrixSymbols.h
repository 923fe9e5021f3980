// Data Matrix symbols made by the reference encoders (dmtxwrite, zint) for the
// barcode tests, as module grids, codeword listings and grey pictures. Holds
// no barcode-core type, so that it stays independent of the code it checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "barcode/testing/GreyRaster.h"

namespace bcode {
namespace testing {

// Module grid of any shape, row-major, 1 = dark.
struct ModuleGrid {
    int rows = 0;
    int columns = 0;
    std::vector<uint8_t> modules;

    bool dark(int x, int y) const { return modules[static_cast<size_t>(y) * columns + x] != 0; }
};

// A dmtxwrite symbol: its modules and the codewords it lists with -c, in
// that listing's order (placement order), data ("d:") and check ("e:") apart.
struct DmtxSymbol {
    ModuleGrid grid;
    std::vector<int> codewords;
    std::vector<int> dataCodewords;
    int checkCodewordCount = 0;
};

// dmtxwrite with encodation `encodation` (a, c, t, x, e, 8) and symbol size
// "RxC" (e.g. "10x10", "8x18"). Empty when dmtxwrite refuses; `error` then
// receives its message.
std::optional<DmtxSymbol> dmtxwriteSymbol(const std::string& payload, char encodation, const std::string& size,
                                          std::string* error = nullptr);

// dmtxwrite's own picture: `modulePixels` pixels a module and a margin of
// `marginPixels` pixels.
std::optional<GreyRaster> dmtxwriteImage(const std::string& payload, char encodation, const std::string& size,
                                         int modulePixels, int marginPixels, std::string* error = nullptr);

// zint Data Matrix (-b 71) of the payload with the extra options (e.g.
// "--vers=3", "--eci=26", "--esc"), read from its module dump.
std::optional<ModuleGrid> zintDataMatrix(const std::string& payload, const std::vector<std::string>& options,
                                         std::string* error = nullptr);

// Dark modules black, light ones white, each module scale x scale pixels,
// with a white quiet zone of `margin` modules.
GreyRaster renderGrid(const ModuleGrid& grid, int scale, int margin);

// What `dmtxread -N1` prints for the picture (written as PGM), or nullopt when
// it finds nothing.
std::optional<std::string> dmtxread(const GreyRaster& image);

}  // namespace testing
}  // namespace bcode
