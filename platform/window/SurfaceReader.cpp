/*
 * Copies a window's pixels out of shared memory while its owner may be drawing. The sequence
 * number in the header guards the copy: it is read before and after, and the copy counts only if
 * both reads give the same even number. Otherwise the whole attempt is repeated, with a new
 * mapping if the surface has outgrown the old one.
 */
#include "platform/window/SurfaceReader.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/window/WindowSurface.h"

namespace platform::window {
namespace {

// The offset must be a multiple of 4 for atomic_ref. The mapping is read-only, so the cast permits
// loads only.
uint32_t load(const uint8_t* map, size_t offset) {
  return le32toh(std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(map) + offset))
                     .load(std::memory_order_acquire));
}

class Mapping {
 public:
  explicit Mapping(int fd) : fd_(fd) {}
  ~Mapping() {
    if (map_) ::munmap(map_, size_);
    ::close(fd_);
  }
  // Maps the whole object as it stands now.
  bool remap() {
    struct stat st{};
    if (::fstat(fd_, &st) != 0 || static_cast<size_t>(st.st_size) < kSurfacePixelOffset) return false;
    if (map_) ::munmap(map_, size_);
    // Cleared first, so that after a failed mmap the destructor does not unmap the old range
    // again.
    map_ = nullptr;
    void* m = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd_, 0);
    if (m == MAP_FAILED) return false;
    map_ = static_cast<uint8_t*>(m);
    size_ = static_cast<size_t>(st.st_size);
    return true;
  }
  const uint8_t* data() const { return map_; }
  size_t size() const { return size_; }

 private:
  int fd_;
  uint8_t* map_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

uint32_t SurfaceSnapshot::at(uint32_t x, uint32_t y) const {
  // Rows are packed, so width counts here, not stride, and the caller keeps x and y in range.
  // Bytes 10 20 30 FF (hex) give 0xFF302010.
  const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

std::optional<SurfaceSnapshot> readSurface(WindowId id) {
  const int fd = ::shm_open(surfaceName(id).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  Mapping mapping(fd);
  if (!mapping.remap()) return std::nullopt;
  // Bounds the retries: a surface that keeps changing ends in nothing, as a missing one does.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint32_t before = load(mapping.data(), kSurfaceSequenceOffset);
    if (before & 1u) continue;  // a write is under way
    SurfaceSnapshot snap;
    snap.width = load(mapping.data(), kSurfaceWidthOffset);
    snap.height = load(mapping.data(), kSurfaceHeightOffset);
    snap.stride = load(mapping.data(), kSurfaceStrideOffset);
    snap.frameCounter = load(mapping.data(), kSurfaceFrameCounterOffset);
    const size_t rowBytes = static_cast<size_t>(snap.width) * 4u;
    const size_t needed = kSurfacePixelOffset + static_cast<size_t>(snap.stride) * snap.height;
    if (snap.stride < rowBytes) continue;
    // A resize grew the object after we mapped it: map it again.
    if (needed > mapping.size()) {
      if (!mapping.remap()) return std::nullopt;
      continue;
    }
    snap.pixels.resize(rowBytes * snap.height);
    for (uint32_t y = 0; y < snap.height; ++y)
      std::memcpy(snap.pixels.data() + y * rowBytes, mapping.data() + kSurfacePixelOffset + static_cast<size_t>(y) * snap.stride, rowBytes);
    // Keeps the pixel reads ahead of the second sequence read. A write during the copy moves 8 to
    // 9 or 10, and the mismatch discards the snapshot.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (load(mapping.data(), kSurfaceSequenceOffset) == before) return snap;
  }
  return std::nullopt;
}

}  // namespace platform::window
