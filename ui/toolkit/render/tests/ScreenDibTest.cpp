// The screen DIB the opacity surface draws into: 4 bytes a pixel, a stride
// of 4 x width and the top row first in memory. A gradient drawn into it
// through a memory DC is written out row by row from the pixel memory as a
// PNG, and Pillow reads which end of the gradient comes first.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/imaging/ImageCodecs.h"
#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"
#include "ui/toolkit/render/RenderKitUI.h"
#include "ui/toolkit/render/ScreenTopDownDib.h"

namespace UiLib::testing {
namespace {

namespace gdi = platform::gdi;

TEST(ScreenDib, IsTopDownWithAStrideOfFourBytesAPixel) {
  constexpr int kWidth = 100, kHeight = 50;
  void* bits = nullptr;
  gdi::HBITMAP bitmap = CreateScreenTopDownDib(kWidth, kHeight, &bits);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_NE(bits, nullptr);
  gdi::DIBSECTION section{};
  ASSERT_GT(gdi::GetObjectW(bitmap, sizeof section, &section), 0);
  EXPECT_EQ(section.dsBm.bmWidthBytes, 400);
  EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
  EXPECT_EQ(section.dsBmih.biHeight, -kHeight);

  // Blue at the top, red at the bottom, drawn through GDI.
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
  CRenderKitUI::FillGradient(dc, gdi::RECT{0, 0, kWidth, kHeight}, 0xFF0000FF, 0xFFFF0000, false, 64);
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);

  // The PNG rows are the memory rows in order, 400 bytes apart.
  platform::imaging::RgbImage image;
  image.width = kWidth;
  image.height = kHeight;
  const auto* bytes = static_cast<const uint8_t*>(bits);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = bytes + y * 400 + x * 4;  // B, G, R, A
      image.rgb.insert(image.rgb.end(), {p[2], p[1], p[0]});
    }
  std::vector<unsigned char> png;
  ASSERT_TRUE(platform::imaging::encodePng(image, png));
  vantel::testing::TempDir dir("screen-dib-");
  std::ofstream(dir.file("g.png"), std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  EXPECT_EQ(numpyCheck(R"(
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
assert a.shape == (50, 100, 3), a.shape
top, bottom = a[0].mean(axis=0), a[-1].mean(axis=0)
assert top[2] > 200 and top[0] < 50, top       # blue first
assert bottom[0] > 200 and bottom[2] < 50, bottom
assert np.all(np.diff(a[:, 50, 0]) >= 0) and np.all(np.diff(a[:, 50, 2]) <= 0)
assert np.all(a == a[:, :1, :]), 'rows are not uniform'
print('ok')
)",
                       {dir.file("g.png")}),
            "");
  gdi::DeleteObject(bitmap);
}

TEST(ScreenDib, ASectionThatCannotBeMadeGivesNothing) {
  for (const auto& [width, height] : {std::pair{0, 10}, std::pair{-5, 10}, std::pair{10, 0}}) {
    void* bits = reinterpret_cast<void*>(uintptr_t{1});
    EXPECT_EQ(CreateScreenTopDownDib(width, height, &bits), nullptr) << width << "x" << height;
    EXPECT_EQ(bits, nullptr);
  }
}

}  // namespace
}  // namespace UiLib::testing
