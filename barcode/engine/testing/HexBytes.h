#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovrin::testing {

// The bytes of a hex string, two digits each, as the reference scripts print
// blobs and pictures on one line; anything else throws.
std::vector<uint8_t> bytesFromHex(const std::string& hex);

}  // namespace ovrin::testing
