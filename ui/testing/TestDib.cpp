/*
 * Puts GDI drawing and direct pixel access on one block of memory: a 32-bit DIB section selected
 * into a memory DC, which at, set, bytes and save address without going through GDI.
 */
#include "ui/testing/TestDib.h"

#include <cstring>
#include <fstream>

namespace UiLib::testing {

namespace gdi = platform::gdi;

TestDib::TestDib(int width, int height, uint8_t fill) : width_(width), height_(height) {
  dc_ = gdi::CreateCompatibleDC(nullptr);
  gdi::BITMAPINFO info{};
  // The negative height puts the top row first in memory, so y counts downwards.
  info.bmiHeader = gdi::BITMAPINFOHEADER{40, width, -height, 1, 32, gdi::BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  bitmap_ = gdi::CreateDIBSection(dc_, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<uint8_t*>(bits);
  if (bits_) std::memset(bits_, fill, static_cast<size_t>(width) * height * 4);
  old_ = gdi::SelectObject(dc_, bitmap_);
}

TestDib::~TestDib() {
  // The bitmap has to leave the DC before it can be deleted.
  gdi::SelectObject(dc_, old_);
  gdi::DeleteDC(dc_);
  gdi::DeleteObject(bitmap_);
}

uint32_t TestDib::at(int x, int y) const {
  uint32_t value = 0;
  // With width 10, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
  std::memcpy(&value, bits_ + (static_cast<size_t>(y) * width_ + x) * 4, 4);
  return value;
}

void TestDib::set(int x, int y, uint32_t bgra) {
  std::memcpy(bits_ + (static_cast<size_t>(y) * width_ + x) * 4, &bgra, 4);
}

std::string TestDib::bytes() const {
  return std::string(reinterpret_cast<const char*>(bits_), static_cast<size_t>(width_) * height_ * 4);
}

std::string TestDib::save(const std::string& path) const {
  std::ofstream(path, std::ios::binary) << bytes();
  return path;
}

}  // namespace UiLib::testing
