// A top-down 32-bit DIB section selected into its own memory DC, for tests
// that draw and then compare the bytes with a reference.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/Gdi.h"

namespace UiLib::testing {

class TestDib {
 public:
  // Every byte starts as `fill`.
  TestDib(int width, int height, uint8_t fill = 0);
  ~TestDib();
  TestDib(const TestDib&) = delete;
  TestDib& operator=(const TestDib&) = delete;

  platform::gdi::HDC dc() const { return dc_; }
  uint8_t* bits() const { return bits_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // B, G, R, A read as one little-endian number.
  uint32_t at(int x, int y) const;
  void set(int x, int y, uint32_t bgra);
  std::string bytes() const;
  // Writes the bytes to a file and answers its path.
  std::string save(const std::string& path) const;

 private:
  int width_;
  int height_;
  platform::gdi::HDC dc_ = nullptr;
  platform::gdi::HBITMAP bitmap_ = nullptr;
  platform::gdi::HGDIOBJ old_ = nullptr;
  uint8_t* bits_ = nullptr;
};

}  // namespace UiLib::testing
