/*
 * Converts hex text to bytes through support::decodeHex, quoting at most 40 characters of bad
 * input in the exception.
 */
#include "barcode/engine/testing/HexBytes.h"

#include <stdexcept>

#include "support/Hex.h"

namespace ovrin::testing {

std::vector<uint8_t> bytesFromHex(const std::string& hex) {
    const std::optional<std::string> bytes = support::decodeHex(hex);
    if (!bytes) throw std::invalid_argument("not hex: " + hex.substr(0, 40));
    return {bytes->begin(), bytes->end()};
}

}  // namespace ovrin::testing
