// Byte strings that the bitstream tests build by joining pieces (start codes,
// NAL units, ADTS frames).
#pragma once

#include <cstdint>
#include <vector>

namespace rkcore::testing {

using Bytes = std::vector<uint8_t>;

// The bytes of `a`, then those of `b`.
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace rkcore::testing
