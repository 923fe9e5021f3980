// The GDI+ stand-in: sizes of loaded pictures and drawing into a DIB section,
// checked against Pillow.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Gdiplus.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

namespace gdi = platform::gdi;
namespace gp = platform::gdiplus;

// A 40 x 30 RGBA picture with a transparent gradient, a JPEG with an EXIF
// turn, and Pillow's references: the PNG's colours over black at full size
// and reduced to 20 x 15 by averaging 2 x 2 blocks.
const char* kPictures = R"(
import sys
import numpy as np
from PIL import Image
d = sys.argv[1]
y, x = np.mgrid[0:30, 0:40]
a = np.dstack([x * 6, y * 8, 255 - x * 6, (x * 255) // 39]).astype(np.uint8)
Image.fromarray(a, 'RGBA').save(d + '/a.png')
over = (a[..., :3].astype(np.float64) * a[..., 3:4] / 255.0)
open(d + '/full.rgb', 'wb').write(np.round(over).astype(np.uint8).tobytes())
small = np.round(over).reshape(15, 2, 20, 2, 3).mean(axis=(1, 3))
open(d + '/half.rgb', 'wb').write(np.round(small).astype(np.uint8).tobytes())
ex = Image.new('RGB', (8, 4), (200, 10, 10))
exif = Image.Exif()
exif[0x0112] = 6
ex.save(d + '/turned.jpg', exif=exif.tobytes())
)";

// Turns the file's chars into unsigned bytes, so that values above 127 compare as 128 to 255 and
// not as negative numbers.
std::vector<unsigned char> bytesOf(const std::string& path) {
  const std::string bytes = vantel::testing::readFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Runs the Python script before each test, so every test has its own directory with fresh pictures
// and reference files. A failing script stops the test in SetUp and shows its error output.
class GdiplusDraw : public testing::Test {
 protected:
  void SetUp() override {
    const auto run = vantel::testing::runProcess({"/usr/bin/python3", "-c", kPictures, dir_.path()});
    ASSERT_EQ(run.status, 0) << run.err;
  }

  // Draws the picture into a fresh width x height section; its RGB bytes.
  std::vector<unsigned char> draw(const gp::Image& image, int width, int height, gp::Status& status) {
    // Builds the target by hand and passes the DrawImage status back through the parameter, so
    // callers can check a failed draw as well as its pixels.
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::BITMAPINFO info{};
    // The size in bytes of a BITMAPINFOHEADER. The compression field stays 0 from the initialiser,
    // which is BI_RGB.
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    // Top-down rows, so the bytes come out in the same order as in the reference files.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    gdi::HBITMAP section = gdi::CreateDIBSection(dc, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_NE(bits, nullptr);
    gdi::SelectObject(dc, section);
    gp::Graphics graphics(dc);
    graphics.SetInterpolationMode(gp::InterpolationModeHighQuality);
    status = graphics.DrawImage(&image, 0, 0, width, height);
    std::vector<unsigned char> rgb;
    const auto* bgra = static_cast<const unsigned char*>(bits);
    // The section stores B, G, R and a fourth byte; the reference files hold R, G, B. The swap
    // drops the fourth byte, so alpha isn't compared.
    for (int i = 0; i < width * height; ++i) {
      rgb.push_back(bgra[i * 4 + 2]);
      rgb.push_back(bgra[i * 4 + 1]);
      rgb.push_back(bgra[i * 4]);
    }
    // The bytes are already copied out here; deleting the section ends the life of the memory
    // behind them.
    gdi::DeleteDC(dc);
    gdi::DeleteObject(section);
    return rgb;
  }

  vantel::testing::TempDir dir_;
};

// Gives the largest difference between two bytes at the same position. Two bytes differ by 255 at
// most, so 256 for unequal sizes fails whatever limit the caller sets.
int worstDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Alpha in the picture runs from 0 in the first column to 255 in the last, so the comparison
// covers the blend over black across the whole range.
TEST_F(GdiplusDraw, SameSizeCopiesReductionAveragesAlphaOverBlack) {
  const gp::Image image(dir_.file("a.png"));
  ASSERT_EQ(image.GetLastStatus(), gp::Ok);
  ASSERT_EQ(image.GetWidth(), 40u);
  ASSERT_EQ(image.GetHeight(), 30u);
  // Starts as an error, so the Ok expected below must come from the draw.
  gp::Status status = gp::GenericError;
  EXPECT_EQ(worstDifference(draw(image, 40, 30, status), bytesOf(dir_.file("full.rgb"))), 0);
  EXPECT_EQ(status, gp::Ok);
  // Each target pixel averages a 2 x 2 block. The limit of 1 leaves room for a mean such as 10.5,
  // which may be rounded either way.
  EXPECT_LE(worstDifference(draw(image, 20, 15, status), bytesOf(dir_.file("half.rgb"))), 1);
  EXPECT_EQ(status, gp::Ok);
}

TEST_F(GdiplusDraw, NoExifTurnAndFailuresAreReported) {
  const gp::Image turned(dir_.file("turned.jpg"));
  // The file is 8 x 4 with orientation 6, a quarter turn; applying it would give 4 x 8.
  EXPECT_EQ(turned.GetWidth(), 8u);  // as stored, not turned
  EXPECT_EQ(turned.GetHeight(), 4u);

  // One name is never created and the other holds text, which covers both a file that can't be
  // opened and one that can't be decoded.
  for (const std::string& name : {std::string("missing.png"), std::string("garbage.png")}) {
    // The temporary stream closes at the end of this statement, so the text is written before the
    // picture is loaded.
    std::ofstream(dir_.file("garbage.png")) << "not a picture";
    const gp::Image bad(dir_.file(name));
    EXPECT_EQ(bad.GetWidth(), 0u) << name;
    EXPECT_EQ(bad.GetHeight(), 0u) << name;
    EXPECT_NE(bad.GetLastStatus(), gp::Ok) << name;
    gp::Status status = gp::Ok;
    draw(bad, 4, 4, status);
    // A picture that failed to load has no pixels, and DrawImage refuses it before it touches the
    // target.
    EXPECT_EQ(status, gp::InvalidParameter);
  }

  const gp::Image image(dir_.file("a.png"));
  // The switch holds for the whole process, so it is turned off again right after the draw; left
  // on, it would fail the draws of later tests.
  gp::failDrawing(true);
  gp::Status status = gp::Ok;
  const std::vector<unsigned char> untouched = draw(image, 40, 30, status);
  gp::failDrawing(false);
  EXPECT_EQ(status, gp::GenericError);
  // A new DIB section starts as zeros, so 3600 zero bytes show that the failed draw painted
  // nothing.
  EXPECT_EQ(untouched, std::vector<unsigned char>(40 * 30 * 3, 0));
}

TEST(GdiplusStartup, GivesTokensForVersionOne) {
  uintptr_t token = 0;
  gp::GdiplusStartupInput input;
  EXPECT_EQ(gp::GdiplusStartup(&token, &input, nullptr), gp::Ok);
  EXPECT_NE(token, 0u);
  input.GdiplusVersion = 2;
  EXPECT_EQ(gp::GdiplusStartup(&token, &input, nullptr), gp::InvalidParameter);
  // The refused version 2 call isn't counted. The exact 1 also needs this to be the only
  // successful start in the test process.
  EXPECT_EQ(gp::startupCount(), 1);
}

}  // namespace

// An in-memory ARGB bitmap: pixels as set, a lock that sees them in place,
// and what it refuses.
TEST(GdiplusBitmap, PixelsLocksAndRefusals) {
  using namespace platform::gdiplus;
  Bitmap bitmap(3, 2);
  ASSERT_EQ(bitmap.GetLastStatus(), Ok);
  EXPECT_EQ(bitmap.SetPixel(2, 1, 0x80102030), Ok);
  EXPECT_EQ(bitmap.SetPixel(3, 0, 1), InvalidParameter);
  uint32_t pixel = 1;
  EXPECT_EQ(bitmap.GetPixel(0, 0, &pixel), Ok);
  EXPECT_EQ(pixel, 0u);
  BitmapData data;
  // This rectangle starts at index 1 * 3 + 1 = 4 of the pixel vector. Element 1 from there is
  // index 5, the pixel (2, 1) set above.
  const Rect lower{1, 1, 2, 1};
  ASSERT_EQ(bitmap.LockBits(&lower, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
  EXPECT_EQ(data.Stride, 12);
  EXPECT_EQ(static_cast<uint32_t*>(data.Scan0)[1], 0x80102030u);
  // Refused because the first lock is still held, though the whole bitmap would be a valid area.
  EXPECT_EQ(bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), InvalidParameter);
  EXPECT_EQ(bitmap.UnlockBits(&data), Ok);
  // Starts inside, but 2 + 2 = 4 passes the width of 3. The unlock above makes sure that the area
  // is the reason for the refusal.
  const Rect outside{2, 0, 2, 1};
  EXPECT_EQ(bitmap.LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &data), InvalidParameter);
  EXPECT_EQ(Bitmap(0, 4).GetLastStatus(), InvalidParameter);
  EXPECT_EQ(Bitmap(4, 4, 0x21808).GetLastStatus(), InvalidParameter);
}
