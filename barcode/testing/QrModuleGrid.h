#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bcode {
namespace testing {

// Module grid of a QR Code symbol drawn by the reference encoder `qrencode`,
// row-major, 1 = dark, without quiet zone. Holds no barcode-core type.
struct QrModuleGrid {
    int size = 0;
    std::vector<uint8_t> modules;

    bool dark(int x, int y) const { return modules[static_cast<size_t>(y) * size + x] != 0; }
};

// Runs `qrencode -t ASCII -m 0` (no shell; the text travels on its standard
// input) with the given level ("L", "M", "Q", "H") and, when > 0, a minimum
// version. Throws std::runtime_error when qrencode fails or its output cannot
// be read.
QrModuleGrid qrencodeGrid(const std::string& text, const std::string& level = "M", int version = 0);

}  // namespace testing
}  // namespace bcode
