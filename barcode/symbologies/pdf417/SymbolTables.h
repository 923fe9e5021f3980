// The PDF417 symbol characters: every bar-space pattern of the three
// clusters and the codeword it stands for. Shared by the codeword parser and
// the lines sampler.
#pragma once

namespace bcode {
namespace pdf417 {

constexpr int SYMBOL_COUNT = 2787;

// 17-bit patterns, bit 16 the leftmost module, 1 a bar module; ascending.
extern const int SYMBOL_TABLE[SYMBOL_COUNT];
// For SYMBOL_TABLE[i]: 929 * clusterIndex + codeword + 1, clusterIndex 0, 1
// and 2 standing for clusters 0, 3 and 6.
extern const int CODEWORD_TABLE[SYMBOL_COUNT];

}  // namespace pdf417
}  // namespace bcode
