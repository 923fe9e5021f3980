#include "barcode/engine/testing/HexBytes.h"

namespace ovrin::testing {

std::vector<uint8_t> bytesFromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace ovrin::testing
