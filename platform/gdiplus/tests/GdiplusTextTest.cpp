// DrawString: the glyph coverage of the GDI stand-in's text painted with the
// brush's colour, checked against numpy's blend of that coverage with the
// gradient computed from its two points; alignment, the layout rectangle as
// a limit, single-bit hints and refusals.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/gdiplus/Gdiplus.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

namespace gdi = platform::gdi;
namespace gp = platform::gdiplus;

// Shared by the surfaces, the ink search and the Python check, which gets both as arguments to
// shape the raw bytes.
constexpr int kWidth = 120, kHeight = 40;

// A top-down 32-bit DIB in its own DC, every byte `fill`.
class Surface {
 public:
  // The fill sets the role: 0xFF gives a white page to paint on, 0 a black ground on which white
  // text reads as coverage.
  explicit Surface(uint8_t fill) {
    dc_ = gdi::CreateCompatibleDC(nullptr);
    gdi::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = gdi::BI_RGB;
    void* bits = nullptr;
    bitmap_ = gdi::CreateDIBSection(dc_, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<uint8_t*>(bits);
    std::memset(bits_, fill, size_t{kWidth} * kHeight * 4);
    old_ = gdi::SelectObject(dc_, bitmap_);
  }
  // The bitmap is taken out of the DC before it is deleted, because GDI doesn't delete a bitmap
  // that is still selected.
  ~Surface() {
    gdi::SelectObject(dc_, old_);
    gdi::DeleteDC(dc_);
    gdi::DeleteObject(bitmap_);
  }
  gdi::HDC dc() const { return dc_; }
  // Points at the blue byte of the pixel, with green and red after it. There is no range check, so
  // callers stay within kWidth and kHeight.
  const uint8_t* at(int x, int y) const { return bits_ + (size_t(y) * kWidth + size_t(x)) * 4; }
  std::string bytes() const { return std::string(reinterpret_cast<const char*>(bits_), size_t{kWidth} * kHeight * 4); }

 private:
  gdi::HDC dc_ = nullptr;
  gdi::HBITMAP bitmap_ = nullptr;
  gdi::HGDIOBJ old_ = nullptr;
  // Memory of the DIB section, not a separate allocation: it is valid as long as bitmap_ is.
  uint8_t* bits_ = nullptr;
};

// A negative height asks GDI for the character height instead of the cell height. The zeroed
// struct also supplies the terminating zero after the copied face name.
gdi::LOGFONTW sans(int size) {
  gdi::LOGFONTW lf{};
  lf.lfHeight = -size;
  lf.lfWeight = gdi::FW_BOLD;
  const std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  return lf;
}

// Draws once through DrawString and once through plain GDI, then has numpy compute the page from
// the GDI coverage and the gradient formula. The blend is thus checked against a calculation that
// shares none of the brush code.
TEST(GdiplusText, GradientTextIsCoverageTimesTheBrushBlendedOver) {
  const gdi::LOGFONTW lf = sans(20);
  const gp::RectF layout{10, 4, 100, 30};
  Surface page(0xFF);
  gp::Graphics graphics(page.dc());
  gp::Font font(page.dc(), &lf);
  ASSERT_TRUE(font.IsAvailable());
  gp::StringFormat format;
  format.SetAlignment(gp::StringAlignmentNear);
  format.SetLineAlignment(gp::StringAlignmentCenter);
  // The points lie close together, so the text runs through repeats of the gradient. At pixel
  // centre (40.5, 4.5) the position is -153.5 / 373, about -0.41, which wraps to 0.59. Alpha
  // changes along with the colour, from 200 to 90.
  const gp::LinearGradientBrush brush({7, 0}, {0, 18}, gp::Color(200, 255, 0, 0), gp::Color(90, 0, 0, 255));
  ASSERT_EQ(graphics.DrawString(u"Wave", -1, &font, layout, &format, &brush), gp::Ok);

  // The coverage as GDI draws the same text, white on black, in the same
  // place: near, and the line centred in the layout rectangle.
  Surface coverage(0);
  gdi::HFONT handle = gdi::CreateFontIndirectW(&lf);
  gdi::SelectObject(coverage.dc(), handle);
  gdi::SetBkMode(coverage.dc(), gdi::TRANSPARENT);
  gdi::SetTextColor(coverage.dc(), gdi::RGB(255, 255, 255));
  gdi::TEXTMETRICW tm{};
  gdi::GetTextMetricsW(coverage.dc(), &tm);
  // Repeats DrawString's own placing: the layout's left edge and top, plus half the spare height
  // with the same integer division. One row of difference would break the comparison.
  gdi::TextOutW(coverage.dc(), 10, 4 + (30 - tm.tmHeight) / 2, u"Wave", 4);
  gdi::DeleteObject(handle);

  vantel::testing::TempDir dir("gdiplus-text-");
  std::ofstream(dir.file("page")) << page.bytes();
  std::ofstream(dir.file("coverage")) << coverage.bytes();
  // The page was white, hence the 255 in the blend. A difference of 2 is allowed because the
  // drawing rounds to whole bytes at several steps, while numpy rounds only the gradient colour.
  // Requiring over 100 inked pixels keeps an empty drawing from passing.
  const char* kCheck = R"(
import sys
import numpy as np
d, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
page = np.frombuffer(open(d + '/page', 'rb').read(), np.uint8).reshape(h, w, 4).astype(np.int64)
cov = np.frombuffer(open(d + '/coverage', 'rb').read(), np.uint8).reshape(h, w, 4)[..., 1].astype(np.float64)
y, x = np.mgrid[0:h, 0:w] + 0.5
p1, p2 = np.array([7.0, 0.0]), np.array([0.0, 18.0])
dv = p2 - p1
t = ((x - p1[0]) * dv[0] + (y - p1[1]) * dv[1]) / (dv @ dv)
t -= np.floor(t)
c1, c2 = np.array([200, 255, 0, 0.0]), np.array([90, 0, 0, 255.0])
argb = np.round(c1 + (c2 - c1) * t[..., None])
alpha = argb[..., 0] * cov / 255.0
out = np.empty((h, w, 3))
for i, k in enumerate([3, 2, 1]):  # B, G, R from the ARGB components
    out[..., i] = 255 * (1 - alpha / 255.0) + argb[..., k] * alpha / 255.0
diff = np.abs(page[..., :3] - out)
inked = (cov > 0).sum()
assert inked > 100, inked
assert diff.max() <= 2, (diff.max(), np.argwhere(diff > 2)[:3])
print('ok')
)";
  const auto run = vantel::testing::runProcess(
      {"/usr/bin/python3", "-c", kCheck, dir.path(), std::to_string(kWidth), std::to_string(kHeight)});
  // The script prints ok after its assertions, so a failed one leaves the output empty and its
  // message appears from the error stream.
  EXPECT_EQ(run.out, "ok\n") << run.err;
}

TEST(GdiplusText, LayoutLimitsAlignmentHintsAndRefusals) {
  const gdi::LOGFONTW lf = sans(16);
  // No DC is needed when a LOGFONT is given.
  gp::Font font(nullptr, &lf);
  const gp::SolidBrush black(gp::Color(255, 0, 0, 0));
  gp::StringFormat near, far;
  far.SetAlignment(gp::StringAlignmentFar);
  // Looks at the blue byte alone, which is enough for black on white. Without ink the box stays at
  // left 120 and right -1, so right below left means that nothing was painted.
  auto inkBox = [](const Surface& s) {
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (s.at(x, y)[0] != 0xFF) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    return std::vector<int>{left, top, right, bottom};
  };
  // A long text in a small layout rectangle paints inside it only.
  Surface clipped(0xFF);
  gp::Graphics g1(clipped.dc());
  ASSERT_EQ(g1.DrawString(u"Much too long for the box", -1, &font, {20, 10, 40, 12}, &near, &black), gp::Ok);
  const std::vector<int> box = inkBox(clipped);
  // Makes sure there is ink at all; an empty box would pass the two upper limits below.
  ASSERT_GE(box[2], box[0]);
  EXPECT_GE(box[0], 20);
  EXPECT_GE(box[1], 10);
  // The layout runs from 20 to 20 + 40 = 60 and from 10 to 10 + 12 = 22, with both ends excluded.
  EXPECT_LT(box[2], 60);
  EXPECT_LT(box[3], 22);
  // Far alignment ends the text at the rectangle's right.
  Surface right(0xFF);
  gp::Graphics g2(right.dc());
  ASSERT_EQ(g2.DrawString(u"ab", -1, &font, {0, 0, 100, 30}, &far, &black), gp::Ok);
  // The left edge of the ink tells the alignments apart: near alignment would start it close to 0.
  EXPECT_GT(inkBox(right)[0], 70);
  EXPECT_LT(inkBox(right)[2], 100);
  // Single-bit hints leave no partly covered pixel.
  Surface bits(0xFF);
  gp::Graphics g3(bits.dc());
  // Coverage of 128 and more becomes 255 and the rest 0. With an opaque black brush on white, each
  // byte must then be exactly 0 or 255.
  ASSERT_EQ(g3.SetTextRenderingHint(gp::TextRenderingHintSingleBitPerPixel), gp::Ok);
  ASSERT_EQ(g3.DrawString(u"Sharp", -1, &font, {0, 0, 100, 30}, &near, &black), gp::Ok);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ASSERT_TRUE(bits.at(x, y)[0] == 0 || bits.at(x, y)[0] == 0xFF) << x << "," << y;
  // One above the highest known hint, 5.
  EXPECT_EQ(g3.SetTextRenderingHint(static_cast<gp::TextRenderingHint>(6)), gp::InvalidParameter);
  // Refusals and nothing to draw.
  EXPECT_EQ(g3.DrawString(nullptr, -1, &font, {0, 0, 10, 10}, &near, &black), gp::InvalidParameter);
  EXPECT_EQ(g3.DrawString(u"x", -1, nullptr, {0, 0, 10, 10}, &near, &black), gp::InvalidParameter);
  EXPECT_EQ(g3.DrawString(u"x", -1, &font, {0, 0, 10, 10}, &near, nullptr), gp::InvalidParameter);
  // An empty layout rectangle counts as nothing to draw, not as an error.
  EXPECT_EQ(g3.DrawString(u"x", -1, &font, {0, 0, 0, 10}, &near, &black), gp::Ok);
  // A font from the DC's own.
  gdi::HFONT handle = gdi::CreateFontIndirectW(&lf);
  gdi::SelectObject(bits.dc(), handle);
  gp::Font fromDc(bits.dc());
  EXPECT_TRUE(fromDc.IsAvailable());
  // Another font is selected first, so that the handle is free when it is deleted. The Font made
  // from the DC has a handle of its own and isn't affected.
  gdi::SelectObject(bits.dc(), gdi::GetStockObject(gdi::DEFAULT_GUI_FONT));
  gdi::DeleteObject(handle);
}

}  // namespace
