// The base painting of a control read back from the window's surface and
// compared with numpy pictures built from the control's geometry: the
// background colours and gradients, borders, the focus outlines, the leaf
// layer, a background image that cannot be drawn, and the snapshot bitmap.
#include "platform/gdiplus/Bitmap.h"
#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

// The root's fill as ARGB. The numpy prefix spells the same colour as the bytes 40 30 20 FF for
// `base`, and the translucent case repeats it, so the three must change together.
constexpr uint32_t kPaintBase = 0xFF203040;

// Reads the surface after the loop is idle and saves it for numpy.
std::string saveSurface(const ManagerHost& host, vantel::testing::TempDir& dir, const char* name) {
  auto snapshot = win::readSurface(host.window());
  EXPECT_TRUE(snapshot);
  // The expectation above does not stop the function, so this return keeps a missing snapshot from
  // being dereferenced.
  if (!snapshot) return "";
  const std::string path = dir.file(name);
  FILE* f = fopen(path.c_str(), "wb");
  // Writes bare pixels without a header; the script supplies the shape, 150 rows of 200 pixels
  // with 4 bytes each.
  fwrite(snapshot->pixels.data(), 1, snapshot->pixels.size(), f);
  fclose(f);
  return path;
}

// numpy code prefix: `got` is the surface (H x W x 4, BGRA), `base` the
// picture of the root alone, `bgra(c)` a colour's bytes.
const char* const kPicture =
    "W, H = 200, 150\n"
    "got = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(H, W, 4).astype(int)\n"
    "base = np.zeros((H, W, 4), int); base[:, :] = [0x40, 0x30, 0x20, 0xFF]\n"
    "def bgra(c, a=None):\n"
    "    return [c & 255, (c >> 8) & 255, (c >> 16) & 255, (c >> 24) if a is None else a]\n"
    "def same(want):\n"
    "    d = np.argwhere((want != got).any(axis=2))\n"
    "    return 'ok' if len(d) == 0 else '%d pixels differ, first (x, y) %s: got %s want %s' % (\n"
    "        len(d), d[0][::-1], got[tuple(d[0])], want[tuple(d[0])])\n";

// A control that notes the DCs its background step painted on.
class StepControl : public CControlUI {
 public:
  // Notes the DC before the real painting, so the list follows the order of the calls.
  void PaintBkColor(HDC dc) override {
    bkDcs.push_back(dc);
    CControlUI::PaintBkColor(dc);
  }
  std::vector<HDC> bkDcs;
};

// A test opens a control in a fresh window with open() and hands check() the Python lines that
// describe the expected picture. check() saves the surface, runs the lines after the shared prefix
// and returns an empty string when they print ok, otherwise the reported difference.
class ControlPaint : public ManagerTest {
 protected:
  std::unique_ptr<ManagerHost> open(CControlUI* control, RECT where,
                                    std::function<void(CWindowManagerUI&)> configure = {}) {
    auto* root = new TestContainer(u"root", kPaintBase);
    root->Add(control, where);
    auto host = std::make_unique<ManagerHost>(ManagerHost::Options{.onCreate = [root, configure](CWindowManagerUI& m) {
      // Manager switches are set before the root is attached, so they already hold for the first
      // layout and paint.
      if (configure) configure(m);
      m.AttachRoot(root);
    }});
    // The surface may be read only after this, when the first paint is done.
    pump();
    return host;
  }
  std::string check(const ManagerHost& host, const std::string& expected) {
    // The saved surface becomes sys.argv[1]. The file name is the same for every call, so a later
    // check overwrites the earlier picture.
    return numpyCheck(std::string(kPicture) + expected, {saveSurface(host, dir_, "surface.raw")});
  }
  vantel::testing::TempDir dir_{"control-paint-"};
};

// Each case sets a control up at its rectangle and gives the numpy lines
// that build `want` from `base` (GDI fills write no fourth byte; the
// gradient's vertices carry their alpha).
TEST_F(ControlPaint, BackgroundsAndBordersMatchTheirGeometry) {
  struct Case {
    const char* what;
    // Left, top, right, bottom, while the numpy slices put rows first: {20, 20, 80, 70} becomes
    // [20:70, 20:80], with right and bottom excluded in both.
    RECT where;
    std::function<void(CControlUI&)> setUp;
    std::string expected;
  };
  // In the translucent row alpha 0x80 is 128, so the root's blue 64 becomes (64 * 127 + 255 * 128
  // + 127) // 255 = 160. The gradient and blend rows allow a difference of 1 for rounding; the
  // others compare exactly.
  const std::vector<Case> cases = {
      {"background colour 1 only", RECT{20, 20, 80, 70}, [](CControlUI& c) { c.SetBkColor(0xFF3060C0); },
       "want = base.copy(); want[20:70, 20:80] = bgra(0xFF3060C0, 0)\nprint(same(want))\n"},
      {"bkcolor2 alone paints nothing", RECT{20, 20, 80, 70}, [](CControlUI& c) { c.SetBkColor2(0xFF3060C0); },
       "print(same(base))\n"},
      {"bkcolor3 with bkcolor2 and no bkcolor paints nothing", RECT{20, 20, 80, 70},
       [](CControlUI& c) {
         // The second and third colours count only once the first is set, so the root must show
         // through unchanged.
         c.SetBkColor2(0xFF3060C0);
         c.SetBkColor3(0xFF000080);
       },
       "print(same(base))\n"},
      // 0..101: (0 + 101) / 2 = 50 splits the two gradients.
      {"three colours on a 0..101 item", RECT{20, 0, 80, 101},
       [](CControlUI& c) {
         // The upper ramp fills rows 0 to 49 and the lower one rows 50 to 100. Each reaches its
         // end colours exactly, so rows 49 and 50 both show the second colour.
         c.SetBkColor(0xFF102030);
         c.SetBkColor2(0xFFE0A060);
         c.SetBkColor3(0xFF20F010);
       },
       "def ramp(c0, c1, n):\n"
       "    c0, c1 = np.array(bgra(c0)[:3]), np.array(bgra(c1)[:3])\n"
       "    return c0 + (c1 - c0) * np.arange(n)[:, None] / (n - 1)\n"
       "want = base.astype(float)\n"
       "want[0:50, 20:80, :3] = ramp(0xFF102030, 0xFFE0A060, 50)[:, None, :]\n"
       "want[50:101, 20:80, :3] = ramp(0xFFE0A060, 0xFF20F010, 51)[:, None, :]\n"
       "want[0:101, 20:80, 3] = 255\n"
       "print('ok' if np.abs(want - got).max() <= 1 else 'off by %s at %s' % (np.abs(want - got).max(axis=(0, 1)), "
       "np.argwhere(np.abs(want - got).max(axis=2) > 1)[0]))\n"},
      {"two colours: one gradient over the item", RECT{30, 10, 90, 140},
       [](CControlUI& c) {
         // Row k of the 130 has c0 + (c1 - c0) * k / 129. Red runs from 16 to 240, so row 64 has
         // about 16 + 224 * 64 / 129 = 127.
         c.SetBkColor(0xFF000000 | 0x102030);
         c.SetBkColor2(0xFFF0E0D0);
       },
       "c0, c1 = np.array(bgra(0xFF102030)[:3]), np.array(bgra(0xFFF0E0D0)[:3])\n"
       "want = base.astype(float)\n"
       "want[10:140, 30:90, :3] = (c0 + (c1 - c0) * np.arange(130)[:, None] / 129)[:, None, :]\n"
       "want[10:140, 30:90, 3] = 255\n"
       "print('ok' if np.abs(want - got).max() <= 1 else 'off by %s at %s' % (np.abs(want - got).max(axis=(0, 1)), "
       "np.argwhere(np.abs(want - got).max(axis=2) > 1)[0]))\n"},
      {"per-side sizes (1, 0, 1, 0): left and right lines, the right at x = right - 1", RECT{20, 20, 80, 70},
       [](CControlUI& c) {
         c.SetBorderColor(0xFF00FF00);
         // The sides come in the order left, top, right, bottom. A side of 0 draws no line, even
         // though the border colour is set.
         c.SetBorderRect(RECT{1, 0, 1, 0});
       },
       "want = base.copy(); want[20:70, 20] = bgra(0xFF00FF00, 0); want[20:70, 79] = bgra(0xFF00FF00, 0)\n"
       "print(same(want))\n"},
      {"per-side bottom 3: a 3-pixel line centred at bottom - 2", RECT{20, 20, 80, 70},
       [](CControlUI& c) {
         c.SetBorderColor(0xFF00FF00);
         // The centre is 70 - 2 = 68, so the line covers rows 67 to 69. The comparison leaves out
         // two pixels at either end of the line and so does not fix how a thick line ends.
         c.SetBorderRect(RECT{0, 0, 0, 3});
       },
       "want = base.copy(); want[67:70, 20:80] = bgra(0xFF00FF00, 0)\n"
       "print('ok' if (want[60:72, 22:78] == got[60:72, 22:78]).all() else same(want))\n"},
      {"border size 2 without round: a 2-pixel frame inside the item", RECT{20, 20, 80, 70},
       [](CControlUI& c) {
         c.SetBorderColor(0xFF0000FF);
         // The frame grows inward: rows 20, 21, 68 and 69 and columns 20, 21, 78 and 79 carry the
         // colour, with nothing outside the item.
         c.SetBorderSize(2);
       },
       "want = base.copy(); c = bgra(0xFF0000FF, 0)\n"
       "want[20:22, 20:80] = c; want[68:70, 20:80] = c; want[20:70, 20:22] = c; want[20:70, 78:80] = c\n"
       "print(same(want))\n"},
      // One rounded outline: the straight runs carry the pen's two pixels,
      // the corner pixel stays as it was, nothing outside the item changes.
      {"border size 2 with round (4, 4)", RECT{20, 20, 80, 70},
       [](CControlUI& c) {
         c.SetBorderColor(0xFF0000FF);
         c.SetBorderSize(2);
         // The curve's exact pixels are not fixed. The script probes the middle of each side,
         // requires every changed pixel to have the pen's colour, and keeps the area from 3 pixels
         // inward untouched. Two opposite corners, (20, 20) and (79, 69), must still show the
         // root.
         c.SetBorderRound(CUISize(4, 4));
       },
       "c = np.array(bgra(0xFF0000FF, 0)); changed = (got != base).any(axis=2)\n"
       "outside = changed.copy(); outside[20:70, 20:80] = False\n"
       "inner = changed[23:67, 23:77].any()\n"
       "ok = not outside.any() and not inner and (got[changed] == c).all()\n"
       "ok = ok and (got[45, 20:22] == c).all() and (got[20:22, 50] == c).all()\n"
       "ok = ok and (got[45, 78:80] == c).all() and (got[68:70, 50] == c).all()\n"
       "ok = ok and not changed[20, 20] and not changed[69, 79]\n"
       "print('ok' if ok else 'round frame differs')\n"},
      {"a translucent background blends over the item", RECT{20, 20, 80, 70},
       [](CControlUI& c) { c.SetBkColor(0x80FFFFFF); },
       "want = base.copy()\n"
       "got_in = got[20:70, 20:80, :3]\n"
       "exp = (np.array(bgra(0xFF203040)[:3]) * 127 + 255 * 128 + 127) // 255\n"
       "print('ok' if np.abs(got_in - exp).max() <= 1 and (got[0:20] == base[0:20]).all() else 'blend off')\n"},
  };
  // Each row gets a control and a window of its own, and the host closes at the end of the pass,
  // so nothing carries over between rows.
  for (const Case& c : cases) {
    auto* control = new CControlUI;
    // Set up before the window opens, so the first paint already shows the result.
    c.setUp(*control);
    auto host = open(control, c.where);
    EXPECT_EQ(check(*host, c.expected), "") << c.what;
  }
}

TEST_F(ControlPaint, FocusBordersAndTheFocusRectangleFollowTheFocus) {
  struct Case {
    const char* what;
    bool showFocusRect;
    bool paintFocusRect;
    std::function<void(CControlUI&)> setUp;
    // The colour of the one-pixel outline while focused, as ARGB.
    uint32_t focusedFrame;  // 0: nothing shows when focused
  };
  const std::vector<Case> cases = {
      {"focus border colour and size 1", false, true,
       [](CControlUI& c) {
         c.SetFocusBorderColor(0xFFFF8000);
         c.SetBorderSize(1);
       },
       0xFFFF8000},
      {"focus rectangle shown", true, true, [](CControlUI&) {}, 0xFF9B9B9B},
      {"focus rectangle shown, paintfocusedrect false", true, false, [](CControlUI&) {}, 0},
      {"focus rectangle not shown", false, true, [](CControlUI&) {}, 0},
  };
  for (const Case& c : cases) {
    auto* control = new CControlUI;
    c.setUp(*control);
    control->SetPaintFocusRect(c.paintFocusRect);
    // The manager's switch and the control's own flag must both be on for the focus rectangle to
    // show; the last two rows turn off one each.
    auto host = open(control, RECT{30, 30, 90, 80}, [&](CWindowManagerUI& m) { m.SetFocusRectShown(c.showFocusRect); });
    // Unfocused, the outline takes the border colour, which is unset.
    EXPECT_EQ(check(*host, "print(same(base))\n"), "") << c.what;
    host->manager().SetFocus(control);
    pump();
    // Stops here if the focus did not arrive, since the next picture would then say nothing about
    // focus painting.
    ASSERT_TRUE(control->IsFocused()) << c.what;
    // The colour goes into the script as a decimal number, which bgra() splits into bytes. For
    // {30, 30, 90, 80} the outline lies on rows 30 and 79 and columns 30 and 89, the last pixels
    // inside the item.
    const std::string frame =
        c.focusedFrame == 0
            ? std::string("want = base\n")
            : "want = base.copy(); c = bgra(" + std::to_string(c.focusedFrame) +
                  ", 0)\n"
                  "want[30, 30:90] = c; want[79, 30:90] = c; want[30:80, 30] = c; want[30:80, 89] = c\n";
    EXPECT_EQ(check(*host, frame + "print(same(want))\n"), "") << c.what;
    host->manager().SetFocus(nullptr);
    pump();
    // Getting the bare root back shows that losing the focus repaints the control and removes the
    // outline.
    EXPECT_EQ(check(*host, "print(same(base))\n"), "") << c.what << " after losing focus";
  }
}

TEST_F(ControlPaint, ALeafLayerControlPaintsOnlyOnThePaintLayer) {
  auto* control = new StepControl;
  control->SetBkColor(0xFF00C000);
  control->SetLeafLayer(true);
  // The paint layer is switched on through configure, before the first paint; the recorded DCs
  // must come from that paint.
  auto host = open(control, RECT{40, 40, 100, 100}, [](CWindowManagerUI& m) { m.SetPaintLayerEnabled(true); });
  CWindowManagerUI& m = host->manager();
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(control->bkDcs.empty());
  for (HDC dc : control->bkDcs) EXPECT_TRUE(m.IsPaintLayerDC(dc));
  EXPECT_FALSE(control->IsPaintableInto(m.GetPaintDC()));
  // Although the control painted on the layer, its pixels must have reached the window's surface
  // in the right place.
  EXPECT_EQ(check(*host, "want = base.copy(); want[40:100, 40:100] = bgra(0xFF00C000, 0)\nprint(same(want))\n"), "");
  // Not a leaf layer: it paints on whatever DC it is given.
  control->SetLeafLayer(false);
  EXPECT_TRUE(control->IsPaintableInto(m.GetPaintDC()));
}

TEST_F(ControlPaint, ABackgroundImageThatCannotBeDrawnIsTriedOnce) {
  auto* control = new CControlUI;
  control->SetBkColor(0xFF102030);
  control->SetBkImage(u"file='Plenko/nowhere/missing.png'");
  auto host = open(control, RECT{10, 10, 50, 50});
  // The failed draw cleared the image, so later paints have nothing left to try.
  EXPECT_TRUE(control->GetBkImage().IsEmpty());
  // The colour under it still shows.
  EXPECT_EQ(check(*host, "want = base.copy(); want[10:50, 10:50] = bgra(0xFF102030, 0)\nprint(same(want))\n"), "");
  // Set again, it is tried again.
  control->SetBkImage(u"missing2.png");
  // Setting an image does not check the file. The text stays until the next paint fails and clears
  // it, as the lines after the pump show.
  EXPECT_FALSE(control->GetBkImage().IsEmpty());
  pump();
  EXPECT_TRUE(control->GetBkImage().IsEmpty());
}

// The snapshot: row and column 0 transparent, the rest the control's own
// painting with alpha 0 read as 255 and colours divided by alpha / 255.
TEST_F(ControlPaint, RenderToBitmapCopiesTheControlsPaintingIntoAnArgbBitmap) {
  auto* control = new CControlUI;
  control->SetBkColor(0xFF3060C0);
  control->SetBorderColor(0xFFFFFF00);
  control->SetBorderRect(RECT{1, 0, 1, 0});
  auto host = open(control, RECT{20, 30, 70, 60});
  // With false the bitmap is made but not returned; the control holds it, as the next line shows.
  EXPECT_EQ(control->RenderToBitmap(false), nullptr);
  ASSERT_NE(control->GetSnapshotBitmap(), nullptr);
  auto* bitmap = static_cast<platform::gdiplus::Bitmap*>(control->RenderToBitmap(true));
  ASSERT_NE(bitmap, nullptr);
  // One more than the control in each direction, for the transparent column and row 0: 70 - 20 + 1
  // = 51 and 60 - 30 + 1 = 31.
  ASSERT_EQ(bitmap->GetWidth(), 51u);
  ASSERT_EQ(bitmap->GetHeight(), 31u);
  platform::gdiplus::BitmapData data;
  ASSERT_EQ(
      bitmap->LockBits(nullptr, platform::gdiplus::ImageLockModeRead, platform::gdiplus::PixelFormat32bppARGB, &data),
      platform::gdiplus::Ok);
  const std::string path = dir_.file("snapshot.raw");
  FILE* f = fopen(path.c_str(), "wb");
  // Writes the locked pixels as one block, which relies on rows of 51 * 4 = 204 bytes lying back
  // to back. The file must be written before UnlockBits, while Scan0 is valid.
  fwrite(data.Scan0, 1, 51 * 31 * 4, f);
  fclose(f);
  bitmap->UnlockBits(&data);
  // The expected snapshot is derived from the surface itself, cut out at [30:60, 20:70] and
  // shifted by one row and column. GDI fills leave alpha 0 there, which is read as 255, so their
  // colours stay as they are.
  const std::string code = std::string(kPicture) +
                           "snap = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(31, 51, 4).astype(int)\n"
                           "want = np.zeros((31, 51, 4), int)\n"
                           "part = got[30:60, 20:70].copy()\n"
                           "a = np.where(part[..., 3] == 0, 255, part[..., 3])\n"
                           "part[..., 3] = a\n"
                           "part[..., :3] = np.minimum(255, (part[..., :3] / (a[..., None] / 255.0)).astype(int))\n"
                           "want[1:, 1:] = part\n"
                           "print(same2(want, snap))\n";
  // The helper same2 is inserted just before the line that calls it, because Python needs the
  // definition first. The snapshot file is the second path, hence sys.argv[2].
  EXPECT_EQ(numpyCheck(std::string(code).replace(code.find("print(same2"), 0,
                                                 "def same2(w, s):\n"
                                                 "    return 'ok' if (w == s).all() else 'snapshot differs in %d' % "
                                                 "(w != s).any(axis=2).sum()\n"),
                       {saveSurface(*host, dir_, "surface.raw"), path}),
            "");
  // The painting itself: the fill, the left line and the right one.
  uint32_t pixel = 0;
  // Snapshot (x, y) shows window (x + 19, y + 29). Column 0 therefore lies outside the control and
  // stays fully transparent.
  bitmap->GetPixel(0, 5, &pixel);
  EXPECT_EQ(pixel, 0u);
  // Window x is 20, the control's first column, which holds the left border line.
  bitmap->GetPixel(1, 5, &pixel);
  EXPECT_EQ(pixel, 0xFFFFFF00u);
  bitmap->GetPixel(25, 5, &pixel);
  EXPECT_EQ(pixel, 0xFF3060C0u);
  // The last pixel of the snapshot is window (69, 59), on the right border line at x = right - 1.
  bitmap->GetPixel(50, 30, &pixel);
  EXPECT_EQ(pixel, 0xFFFFFF00u);
}

}  // namespace
}  // namespace UiLib::testing
