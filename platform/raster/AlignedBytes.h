// Pixel storage whose first byte lies on a 64-byte boundary, so that rows
// padded to 64 bytes start on one too: what lets the row kernels store
// whole vectors around the caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace platform::raster {

inline constexpr size_t kPixelAlignment = 64;

template <class T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <class U>
  explicit PixelAllocator(const PixelAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{kPixelAlignment})); }
  void deallocate(T* p, size_t) { ::operator delete (p, std::align_val_t{kPixelAlignment}); }
  bool operator==(const PixelAllocator&) const { return true; }
};

using AlignedBytes = std::vector<uint8_t, PixelAllocator<uint8_t>>;

}  // namespace platform::raster
