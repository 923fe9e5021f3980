// The shared-memory object behind one window: creation under an exclusive
// name, the header written field by field, growth on resize.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform::window {

// Byte offsets of the header fields (u32 little-endian each) and of the pixels.
inline constexpr size_t kSurfaceWidthOffset = 0;
inline constexpr size_t kSurfaceHeightOffset = 4;
inline constexpr size_t kSurfaceStrideOffset = 8;
inline constexpr size_t kSurfaceFrameCounterOffset = 12;
inline constexpr size_t kSurfaceSequenceOffset = 16;
inline constexpr size_t kSurfacePixelOffset = 64;

class WindowSurface {
 public:
  // Claims `name` exclusively (false when it exists) and sizes it for w x h.
  bool create(const std::string& name, uint32_t width, uint32_t height);
  ~WindowSurface();

  // Changes the pixel size; the object only grows, so a reader that mapped it
  // before never touches memory that went away. Pixels become black.
  bool resize(uint32_t width, uint32_t height);

  // Copies (or stretches) a picture in and counts one frame.
  void present(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride);

  // Has `write` fill a picture in place (or aside, stretched, when its size
  // differs) and counts one frame.
  void presentWith(uint32_t width, uint32_t height, const std::function<void(uint8_t*, size_t)>& write);

  // Copies a picture into the rectangle at (x, y), clipped, and counts one frame.
  void blit(int32_t x, int32_t y, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride);

  // Copies the rectangle at (x, y) out, rows of `stride` bytes; what lies
  // outside the surface reads as 0.
  void read(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out, int32_t stride) const;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  bool ensureCapacity(size_t bytes);
  void beginWrite();
  void endWrite();
  void storeField(size_t offset, uint32_t value);
  uint32_t loadField(size_t offset) const;

  std::string name_;
  int fd_ = -1;
  uint8_t* map_ = nullptr;
  size_t mapSize_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace platform::window
