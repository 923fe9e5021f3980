/*
 * Keeps a window's pixels in a named shared memory object, behind a small header of size, stride,
 * frame counter and sequence number. A successful create must come first, as the other methods
 * work through the mapping it makes. Each change to the picture runs between beginWrite and
 * endWrite, so a reader in another process can notice a copy that overlapped a write. Nothing here
 * takes a lock, so writes to one surface must run one at a time: two at once would break the odd
 * and even pattern of the sequence.
 */
#include "platform/window/WindowSurface.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace platform::window {
namespace {

// Widened to size_t before multiplying, so a large picture does not wrap around in 32 bits.
size_t bytesFor(uint32_t width, uint32_t height) {
  return kSurfacePixelOffset + static_cast<size_t>(width) * 4u * height;
}

}  // namespace

bool WindowSurface::create(const std::string& name, uint32_t width, uint32_t height) {
  // O_EXCL makes an existing name fail. fd_ is then negative, so the destructor does not unlink an
  // object that this surface did not create.
  fd_ = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
  name_ = name;
  if (!ensureCapacity(bytesFor(width, height))) return false;
  // New shared memory reads as zeros, so the sequence goes from 0 to 1 here and to 2 in endWrite,
  // and the pixels start as transparent black.
  beginWrite();
  width_ = width;
  height_ = height;
  storeField(kSurfaceWidthOffset, width);
  storeField(kSurfaceHeightOffset, height);
  storeField(kSurfaceStrideOffset, width * 4u);
  storeField(kSurfaceFrameCounterOffset, 0);
  endWrite();
  return true;
}

WindowSurface::~WindowSurface() {
  if (map_) ::munmap(map_, mapSize_);
  if (fd_ >= 0) {
    ::close(fd_);
    ::shm_unlink(name_.c_str());
  }
}

bool WindowSurface::ensureCapacity(size_t bytes) {
  // The mapping only grows; a smaller picture uses the front part of it.
  if (bytes <= mapSize_) return true;
  if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) return false;
  void* map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (map == MAP_FAILED) return false;
  // The old mapping goes only once the new one exists, so after a failure the surface still works
  // at its old size. map_ may change here, so pointers into it must not be kept across a resize.
  if (map_) ::munmap(map_, mapSize_);
  map_ = static_cast<uint8_t*>(map);
  mapSize_ = bytes;
  return true;
}

void WindowSurface::storeField(size_t offset, uint32_t value) {
  // Header fields are little-endian on any host. The release store pairs with the acquire load of
  // a reader.
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(map_ + offset)).store(htole32(value), std::memory_order_release);
}

uint32_t WindowSurface::loadField(size_t offset) const {
  return le32toh(std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(map_ + offset)).load(std::memory_order_acquire));
}

// The sequence is odd while a write is under way; readers retry until they see
// the same even value before and after their copy.
void WindowSurface::beginWrite() {
  storeField(kSurfaceSequenceOffset, loadField(kSurfaceSequenceOffset) + 1);
  // Keeps the pixel writes that follow from becoming visible ahead of the odd sequence value.
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void WindowSurface::endWrite() {
  // The pixel writes must be visible before the sequence turns even again, or a reader could
  // accept a half-written picture.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  storeField(kSurfaceSequenceOffset, loadField(kSurfaceSequenceOffset) + 1);
}

bool WindowSurface::resize(uint32_t width, uint32_t height) {
  // Done before beginWrite, so a failure cannot leave the sequence odd and readers retrying for
  // good.
  if (!ensureCapacity(bytesFor(width, height))) return false;
  beginWrite();
  width_ = width;
  height_ = height;
  storeField(kSurfaceWidthOffset, width);
  storeField(kSurfaceHeightOffset, height);
  storeField(kSurfaceStrideOffset, width * 4u);
  // The row length may have changed, so the old pixels would be skewed; the picture starts again
  // as transparent black.
  std::memset(map_ + kSurfacePixelOffset, 0, static_cast<size_t>(width) * 4u * height);
  endWrite();
  return true;
}

void WindowSurface::present(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
  beginWrite();
  uint8_t* dst = map_ + kSurfacePixelOffset;
  const size_t dstStride = static_cast<size_t>(width_) * 4u;
  if (width == width_ && height == height_) {
    for (uint32_t y = 0; y < height; ++y) std::memcpy(dst + y * dstStride, pixels + static_cast<size_t>(y) * stride, dstStride);
  } else {
    // A picture of another size is scaled to the surface by picking the nearest source pixel at or
    // before each position: from width 100 to width 200, column 151 takes source column 75. The
    // products are 64-bit so they cannot overflow.
    for (uint32_t y = 0; y < height_; ++y) {
      const uint8_t* srcRow = pixels + static_cast<size_t>(static_cast<uint64_t>(y) * height / height_) * stride;
      uint8_t* dstRow = dst + y * dstStride;
      for (uint32_t x = 0; x < width_; ++x) {
        const uint32_t sx = static_cast<uint32_t>(static_cast<uint64_t>(x) * width / width_);
        std::memcpy(dstRow + x * 4u, srcRow + sx * 4u, 4);
      }
    }
  }
  storeField(kSurfaceFrameCounterOffset, loadField(kSurfaceFrameCounterOffset) + 1);
  endWrite();
}

void WindowSurface::presentWith(uint32_t width, uint32_t height, const std::function<void(uint8_t*, size_t)>& write) {
  // The callback fills a picture of the size it was told, so on a mismatch it draws into a
  // temporary one that present scales. With equal sizes it writes straight into shared memory,
  // inside the write sequence and without a copy.
  if (width != width_ || height != height_) {
    std::vector<uint8_t> picture(static_cast<size_t>(width) * 4u * height);
    write(picture.data(), static_cast<size_t>(width) * 4u);
    present(picture.data(), width, height, width * 4u);
    return;
  }
  beginWrite();
  write(map_ + kSurfacePixelOffset, static_cast<size_t>(width_) * 4u);
  storeField(kSurfaceFrameCounterOffset, loadField(kSurfaceFrameCounterOffset) + 1);
  endWrite();
}

void WindowSurface::blit(int32_t x, int32_t y, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
  // Parts above or left of the surface are skipped in the source too: at x = -2, y = -3 the copy
  // starts at source row 3, column 2. The sums below are 64-bit because x + width may not fit in
  // 32 bits.
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + width, width_);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + height, height_);
  beginWrite();
  uint8_t* dst = map_ + kSurfacePixelOffset;
  const size_t dstStride = static_cast<size_t>(width_) * 4u;
  for (int64_t row = top; row < bottom; ++row)
    std::memcpy(dst + static_cast<size_t>(row) * dstStride + static_cast<size_t>(left) * 4,
                pixels + static_cast<size_t>(row - y) * stride + static_cast<size_t>(left - x) * 4,
                static_cast<size_t>(right - left) * 4);
  storeField(kSurfaceFrameCounterOffset, loadField(kSurfaceFrameCounterOffset) + 1);
  endWrite();
}

}  // namespace platform::window

namespace platform::window {

// Does not look at the sequence, so no write may run on another thread meanwhile.
void WindowSurface::read(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out, int32_t stride) const {
  const size_t srcStride = static_cast<size_t>(width_) * 4u;
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* line = out + static_cast<size_t>(row) * stride;
    // Each row is cleared first, so whatever lies outside the surface reads as 0. For x = -2 and
    // width 5 on a wide surface, two pixels stay 0 and surface columns 0 to 2 follow at byte 8.
    std::memset(line, 0, static_cast<size_t>(width) * 4);
    const int64_t sy = int64_t{y} + row;
    if (sy < 0 || sy >= height_) continue;
    const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(int64_t{x} + width, width_);
    if (left >= right) continue;
    std::memcpy(line + (left - x) * 4, map_ + kSurfacePixelOffset + static_cast<size_t>(sy) * srcStride + left * 4,
                static_cast<size_t>(right - left) * 4);
  }
}

}  // namespace platform::window
