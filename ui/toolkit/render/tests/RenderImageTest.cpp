// Skin images made by Pillow at test time, packed into a skin with a Res@2x
// folder: loading and scaling, premultiplied pixels, masks, the refusal of
// oversized pictures, nine-grids against a numpy composition, and image
// strings through a manager that records what it is asked for.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"
#include "ui/testing/TestDib.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/render/RenderKitUI.h"
#include "ui/toolkit/render/tests/RenderTestManager.h"

namespace gdi = platform::gdi;
using UiLib::CRenderKitUI;
using UiLib::TImageRecordUI;
using UiLib::testing::numpyCheck;
using UiLib::testing::RenderTestManager;
using UiLib::testing::TestDib;

namespace {

// The pictures, made with Pillow into the skin folder: "alpha.png" (24 x 16,
// varied alpha), "opaque.png" (30 x 30, nine-grid cells of distinct
// colours), "magenta.png" (8 x 4, opaque with magenta pixels), "only2x.png"
// (only in Res@2x, 40 x 20), "both.png" (plain 20 x 10 and a Res@2x form of
// 40 x 20), and "huge.png" (a header claiming 60000 x 60000).
constexpr char kMakePictures[] = R"(
import os, struct, zlib
from PIL import Image
root = sys.argv[1]
os.makedirs(root + '/img', exist_ok=True)
os.makedirs(root + '/Res@2x/img', exist_ok=True)
rng = np.random.default_rng(5)
a = rng.integers(0, 256, (16, 24, 4), dtype=np.uint8)
a[0, 0, 3] = 0; a[0, 1, 3] = 255
Image.fromarray(a, 'RGBA').save(root + '/img/alpha.png')
o = np.zeros((30, 30, 3), np.uint8)
for j in range(3):
    for i in range(3):
        o[j*10:(j+1)*10, i*10:(i+1)*10] = (40 + 70 * i, 30 + 80 * j, 200 - 50 * i - 20 * j)
o += (np.arange(30)[None, :, None] % 3).astype(np.uint8) + (np.arange(30)[:, None, None] % 2).astype(np.uint8)
Image.fromarray(o, 'RGB').save(root + '/img/opaque.png')
m = np.full((4, 8, 3), (10, 200, 30), np.uint8)
m[1, 2] = m[3, 7] = (255, 0, 255)
Image.fromarray(m, 'RGB').save(root + '/img/magenta.png')
Image.new('RGBA', (40, 20), (0, 128, 255, 255)).save(root + '/Res@2x/img/only2x.png')
Image.new('RGB', (20, 10), (1, 2, 3)).save(root + '/img/both.png')
Image.new('RGB', (40, 20), (4, 5, 6)).save(root + '/Res@2x/img/both.png')
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
huge = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 60000, 60000, 8, 6, 0, 0, 0))
huge += chunk(b'IDAT', zlib.compress(b'\0' * 64)) + chunk(b'IEND', b'')
open(root + '/img/huge.png', 'wb').write(huge)
print('ok')
)";

class RenderImages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(numpyCheck(kMakePictures, {skin_.root()}), "");
    ASSERT_EQ(skin_.install(), "");
    UiLib::testing::setTestDpi(96);
  }
  void TearDown() override { UiLib::testing::setTestDpi(96); }

  UiLib::testing::TestSkin skin_;
  vantel::testing::TempDir dir_{"render-image-"};
};

std::string rectText(const gdi::RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

std::string bitmapBytes(TImageRecordUI* record) {
  gdi::DIBSECTION section{};
  gdi::GetObjectW(record->bitmap, sizeof section, &section);
  return std::string(static_cast<const char*>(section.dsBm.bmBits), size_t(record->width) * record->height * 4);
}

}  // namespace

// Sizes at 96 and 144 DPI from the plain and the 2x folders; scaling off
// keeps the decoded size; given sizes win.
TEST_F(RenderImages, SizesFollowTheDpiAndTheFolder) {
  struct Case {
    int dpi;
    bool scale;
    int w, h;
    const char16_t* name;
    int wantW, wantH;
  };
  const Case cases[] = {
      {96, true, 0, 0, u"Plenko\\img\\alpha.png", 24, 16},   {144, true, 0, 0, u"Plenko\\img\\alpha.png", 36, 24},
      {144, false, 0, 0, u"Plenko\\img\\alpha.png", 24, 16}, {96, true, 0, 0, u"Plenko\\img\\only2x.png", 20, 10},
      {144, true, 0, 0, u"Plenko\\img\\only2x.png", 30, 15}, {96, false, 0, 0, u"Plenko\\img\\only2x.png", 40, 20},
      {96, true, 50, 7, u"Plenko\\img\\alpha.png", 50, 7},   {96, true, 50, 0, u"Plenko\\img\\alpha.png", 24, 16},
      {192, true, 0, 0, u"Plenko\\img\\both.png", 40, 20},   {96, true, 0, 0, u"Plenko\\img\\both.png", 20, 10},
  };
  for (const Case& c : cases) {
    UiLib::testing::setTestDpi(c.dpi);
    std::unique_ptr<TImageRecordUI> record(CRenderKitUI::LoadSkinImage(c.scale, c.w, c.name, c.h, 0));
    ASSERT_TRUE(record) << c.dpi;
    EXPECT_EQ(record->width, c.wantW) << c.dpi << " " << c.scale;
    EXPECT_EQ(record->height, c.wantH) << c.dpi << " " << c.scale;
  }
  UiLib::testing::setTestDpi(96);
  for (const char16_t* missing : {u"Plenko\\img\\none.png", u"img\\alpha.png", u"Plenko\\img\\huge.png"})
    EXPECT_EQ(CRenderKitUI::LoadSkinImage(true, 0, missing, 0, 0), nullptr);
}

// Unscaled pixels are the PNG's, premultiplied, in B, G, R, A order; fully
// transparent pixels are zero; an opaque picture has no alpha; the mask
// clears its colour and marks the image as having alpha.
TEST_F(RenderImages, PixelsArePremultipliedAndMasked) {
  std::unique_ptr<TImageRecordUI> alpha(CRenderKitUI::LoadSkinImage(false, 0, u"Plenko\\img\\alpha.png", 0, 0));
  ASSERT_TRUE(alpha);
  EXPECT_TRUE(alpha->hasAlpha);
  std::ofstream(dir_.file("alpha.raw"), std::ios::binary) << bitmapBytes(alpha.get());
  const std::string code =
      "from PIL import Image\n"
      "a = np.asarray(Image.open(sys.argv[1] + '/img/alpha.png')).astype(int)\n"
      "got = np.fromfile(sys.argv[2], np.uint8).reshape(16, 24, 4)\n"
      "al = a[..., 3:4]\n"
      "pm = np.where(al == 255, a[..., :3], a[..., :3] * al // 255)\n"
      "want = np.dstack([pm[..., ::-1], al]).astype(np.uint8)\n"
      "print('ok' if (want == got).all() and (got[0, 0] == 0).all() else 'differs')\n";
  EXPECT_EQ(numpyCheck(code, {skin_.root(), dir_.file("alpha.raw")}), "");

  std::unique_ptr<TImageRecordUI> opaque(CRenderKitUI::LoadSkinImage(false, 0, u"Plenko\\img\\opaque.png", 0, 0));
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(opaque->hasAlpha);
  std::unique_ptr<TImageRecordUI> plain(CRenderKitUI::LoadSkinImage(false, 0, u"Plenko\\img\\magenta.png", 0, 0));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->hasAlpha);
  std::unique_ptr<TImageRecordUI> masked(
      CRenderKitUI::LoadSkinImage(false, 0, u"Plenko\\img\\magenta.png", 0, 0xFFFF00FF));
  ASSERT_TRUE(masked);
  EXPECT_TRUE(masked->hasAlpha);
  const std::string bytes = bitmapBytes(masked.get());
  int cleared = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) cleared += bytes.compare(i, 4, std::string(4, '\0')) == 0;
  EXPECT_EQ(cleared, 2);
  // Resized (from the 2x folder at 144 DPI): a uniform picture stays uniform.
  UiLib::testing::setTestDpi(144);
  std::unique_ptr<TImageRecordUI> scaled(CRenderKitUI::LoadSkinImage(true, 0, u"Plenko\\img\\only2x.png", 0, 0));
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->width, 30);
  const std::string s = bitmapBytes(scaled.get());
  for (size_t i = 0; i < s.size(); i += 4) ASSERT_EQ(s.substr(i, 4), std::string("\xff\x80\x00\xff", 4)) << i;
}

// The nine pieces and the centre's tiling against a numpy composition of the
// same table: corners copied, edges stretched (nearest texel), the centre
// tiled in widths 10, 10 and 5.
TEST_F(RenderImages, NineGridPiecesAndTilingMatchNumpy) {
  std::unique_ptr<TImageRecordUI> image(CRenderKitUI::LoadSkinImage(false, 0, u"Plenko\\img\\opaque.png", 0, 0));
  ASSERT_TRUE(image);
  struct Case {
    gdi::RECT dest;
    bool xtiled, ytiled, hole;
  };
  const Case cases[] = {{{2, 3, 47, 33}, true, true, false},
                        {{2, 3, 47, 53}, true, false, false},
                        {{0, 0, 30, 30}, false, false, false},
                        {{1, 1, 49, 40}, false, true, true}};
  for (const Case& c : cases) {
    TestDib d(50, 56, 0x11);
    CRenderKitUI::DrawNineGrid(d.dc(), image->bitmap, c.dest, {0, 0, 50, 56}, {0, 0, 30, 30}, {10, 10, 10, 10}, false,
                               255, c.hole, c.xtiled, c.ytiled);
    const std::string code =
        "src = np.fromfile(sys.argv[1], np.uint8).reshape(30, 30, 4)\n"
        "got = np.fromfile(sys.argv[2], np.uint8).reshape(56, 50, 4)\n"
        "L, T, R, B = " +
        rectText(c.dest) +
        "\n"
        "xt, yt, hole = " +
        (c.xtiled ? "True" : "False") + ", " + (c.ytiled ? "True" : "False") + ", " + (c.hole ? "True" : "False") +
        "\n"
        "want = np.full((56, 50, 4), 0x11, np.uint8)\n"
        "def put(x, y, w, h, sx, sy, sw, sh):\n"
        "    if w <= 0 or h <= 0: return\n"
        "    cols = sx + (np.arange(w) * sw) // w; rows = sy + (np.arange(h) * sh) // h\n"
        "    want[y:y + h, x:x + w] = src[rows][:, cols]\n"
        "W, H = R - L, B - T\n"
        "if not hole:\n"
        "    dl, dt, dr, db = L + 10, T + 10, R - 10, B - 10\n"
        "    if xt and yt:\n"
        "        for y in range(dt, db, 10):\n"
        "            for x in range(dl, dr, 10): put(x, y, min(10, dr - x), min(10, db - y), 10, 10, min(10, dr - x), "
        "min(10, db - y))\n"
        "    elif xt:\n"
        "        for x in range(dl, dr, 10): put(x, dt, min(10, dr - x), db - dt, 10, 10, min(10, dr - x), 10)\n"
        "    elif yt:\n"
        "        for y in range(dt, db, 10): put(dl, y, dr - dl, min(10, db - y), 10, 10, 10, min(10, db - y))\n"
        "    else: put(dl, dt, dr - dl, db - dt, 10, 10, 10, 10)\n"
        "put(L, T, 10, 10, 0, 0, 10, 10); put(L + 10, T, W - 20, 10, 10, 0, 10, 10); put(R - 10, T, 10, 10, 20, 0, 10, "
        "10)\n"
        "put(L, T + 10, 10, H - 20, 0, 10, 10, 10); put(R - 10, T + 10, 10, H - 20, 20, 10, 10, 10)\n"
        "put(L, B - 10, 10, 10, 0, 20, 10, 10); put(L + 10, B - 10, W - 20, 10, 10, 20, 10, 10); put(R - 10, B - 10, "
        "10, 10, 20, 20, 10, 10)\n"
        "print('ok' if (want == got).all() else 'differs in %d pixels' % (want != got).any(axis=2).sum())\n";
    std::ofstream(dir_.file("src.raw"), std::ios::binary) << bitmapBytes(image.get());
    EXPECT_EQ(numpyCheck(code, {dir_.file("src.raw"), d.save(dir_.file("got.raw"))}), "") << rectText(c.dest);
  }
  // Fade 0 on the blended path draws nothing; a part of the destination's
  // size without corners is one copy of the part.
  TestDib faded(40, 40, 0x22);
  CRenderKitUI::DrawNineGrid(faded.dc(), image->bitmap, {0, 0, 40, 40}, {0, 0, 40, 40}, {0, 0, 30, 30}, {5, 5, 5, 5},
                             false, 0, false, false, false);
  EXPECT_EQ(faded.bytes(), std::string(40 * 40 * 4, '\x22'));
  TestDib copy(40, 40, 0x22);
  CRenderKitUI::DrawNineGrid(copy.dc(), image->bitmap, {5, 5, 15, 15}, {0, 0, 12, 12}, {10, 10, 20, 20}, {0, 0, 0, 0},
                             false, 255, false, false, false);
  const std::string src = bitmapBytes(image.get());
  EXPECT_EQ(copy.at(5, 5), *reinterpret_cast<const uint32_t*>(src.data() + (10 * 30 + 10) * 4));
  EXPECT_EQ(copy.at(11, 11), *reinterpret_cast<const uint32_t*>(src.data() + (16 * 30 + 16) * 4));
  EXPECT_EQ(copy.at(12, 12), 0x22222222u);  // outside the paint rectangle
}

// Image strings: what is loaded and with which settings (the manager
// records each request), and what lands where.
TEST_F(RenderImages, ImageStringsThroughARecordingManager) {
  using Request = std::vector<std::u16string>;
  struct Case {
    const char16_t* image;
    const char16_t* modify;
    Request requests;
  };
  const Case cases[] = {
      {u"Plenko\\img\\opaque.png", nullptr, {u"Plenko\\img\\opaque.png"}},
      {u"file='Plenko\\img\\opaque.png' dest='0,0,16,16' file='Plenko\\img\\alpha.png' dest='16,0,32,16'",
       nullptr,
       {u"Plenko\\img\\opaque.png", u"Plenko\\img\\alpha.png"}},
      {u"res='Plenko\\img\\opaque.png' res='Plenko\\img\\alpha.png'", nullptr, {u"Plenko\\img\\alpha.png"}},
      {u"file='Plenko\\img\\opaque.png'file='Plenko\\img\\alpha.png'", nullptr, {u"Plenko\\img\\opaque.png"}},
      {u"file='Plenko\\img\\opaque.png' dest=", nullptr, {u"Plenko\\img\\opaque.png"}},
      {u"file='' file='Plenko\\img\\alpha.png'", nullptr, {u"Plenko\\img\\alpha.png"}},
      {u"file='Plenko\\img\\opaque.png' ",
       u"file='Plenko\\img\\alpha.png'",
       {u"Plenko\\img\\opaque.png", u"Plenko\\img\\alpha.png"}},
      {u"", nullptr, {}},
  };
  for (const Case& c : cases) {
    RenderTestManager manager;
    TestDib d(64, 40);
    EXPECT_TRUE(CRenderKitUI::DrawImageString(d.dc(), &manager, {0, 0, 64, 40}, {0, 0, 64, 40},
                                              UiLib::ThemeImageRef(c.image), c.modify));
    EXPECT_EQ(manager.requests, c.requests) << std::string(c.image, c.image + std::u16string(c.image).size());
  }
  RenderTestManager manager;
  TestDib d(8, 8);
  EXPECT_FALSE(CRenderKitUI::DrawImageString(nullptr, &manager, {}, {}, UiLib::ThemeImageRef(u"a.png")));
  EXPECT_FALSE(CRenderKitUI::DrawImageString(d.dc(), nullptr, {}, {}, UiLib::ThemeImageRef(u"a.png")));
}

// Pairs of image strings that must draw the same pixels.
TEST_F(RenderImages, ImageStringSettingsDrawAsTheirPlainForms) {
  UiLib::testing::setTestDpi(144);
  struct Case {
    const char16_t* image;
    const char16_t* modify;
    const char16_t* same;
  };
  const Case cases[] = {
      // A dest beyond the control is cut at its right and bottom.
      {u"file='Plenko\\img\\opaque.png' dest='0,0,200,200'", nullptr,
       u"file='Plenko\\img\\opaque.png' dest='0,0,67,67'"},
      // A fade above 255 keeps its low byte.
      {u"file='Plenko\\img\\opaque.png' fade='300'", nullptr, u"file='Plenko\\img\\opaque.png' fade='44'"},
      // A mask with or without "#".
      {u"file='Plenko\\img\\magenta.png' mask='#FFFF00FF'", nullptr,
       u"file='Plenko\\img\\magenta.png' mask='FFFF00FF'"},
      // The modify string's dest in px overrides the scaled one.
      {u"file='Plenko\\img\\alpha.png' dest='0,0,10,10'", u"dest='2px,3px,40px,30px'",
       u"file='Plenko\\img\\alpha.png' dest='2px,3px,40px,30px'"},
      // Corners turn scaling off unless scale came first.
      {u"file='Plenko\\img\\opaque.png' corner='4,4,4,4'", nullptr,
       u"file='Plenko\\img\\opaque.png' scale='false' corner='4,4,4,4'"},
      {u"file='Plenko\\img\\alpha.png' source='2,2,12,10' ytiled='true' fade='200'", nullptr,
       u"file='Plenko\\img\\alpha.png' fade='200' ytiled='true' source='2,2,12,10'"},
  };
  for (const Case& c : cases) {
    RenderTestManager m1, m2;
    TestDib a(100, 100, 0x30), b(100, 100, 0x30);
    CRenderKitUI::DrawImageString(a.dc(), &m1, {0, 0, 100, 100}, {0, 0, 100, 100}, UiLib::ThemeImageRef(c.image),
                                  c.modify);
    CRenderKitUI::DrawImageString(b.dc(), &m2, {0, 0, 100, 100}, {0, 0, 100, 100}, UiLib::ThemeImageRef(c.same));
    EXPECT_EQ(a.bytes(), b.bytes()) << std::string(c.image, c.image + std::u16string(c.image).size());
    EXPECT_NE(a.bytes(), std::string(100 * 100 * 4, '\x30'));
  }
  // With scale given first, corners keep the scaling: the image grows.
  RenderTestManager scaled, unscaled;
  TestDib a(100, 100), b(100, 100);
  CRenderKitUI::DrawImageString(a.dc(), &scaled, {0, 0, 100, 100}, {0, 0, 100, 100},
                                UiLib::ThemeImageRef(u"file='Plenko\\img\\opaque.png' scale='true' corner='4,4,4,4'"));
  CRenderKitUI::DrawImageString(b.dc(), &unscaled, {0, 0, 100, 100}, {0, 0, 100, 100},
                                UiLib::ThemeImageRef(u"file='Plenko\\img\\opaque.png' corner='4,4,4,4'"));
  EXPECT_EQ(scaled.images.begin()->second->width, 45);
  EXPECT_EQ(unscaled.images.begin()->second->width, 30);
}
