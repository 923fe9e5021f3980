// Every buffer whose size a package decides (tables, file bytes, inflation
// targets, chunk caches) is sized here, so that tests can watch every such
// allocation and see that a package lying about its sizes never makes the
// library allocate more than its bounds allow.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zp {

using Bytes = std::vector<uint8_t>;

// Resizes `bytes` to `size` zeroed bytes; false, leaving it empty, when they
// cannot be had.
bool resizeBytes(Bytes& bytes, uint64_t size);

// Sees the size of every resizeBytes request (tests); an empty function stops
// watching.
void setAllocationObserverForTesting(std::function<void(uint64_t)> observer);

}  // namespace zp
