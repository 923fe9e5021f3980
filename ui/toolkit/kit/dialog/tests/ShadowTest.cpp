// The drop shadow of a shadowed window on the window stand-in, its two
// nine-grid images made by Pillow into a test skin: the shadow window 19
// pixels wider on every side, off-screen while maximised, hidden while
// minimised and drawn again after the restore, the active image for a window
// that never activates, and message 0xBEE.
#include <gtest/gtest.h>

#include "platform/window/DesktopCompositor.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowPainting.h"
#include "ui/testing/PythonReference.h"
#include "ui/testing/TestDib.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/kit/dialog/ShadowWnd.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

class Shadowed : public Plenko::ShadowWnd {
 public:
  Shadowed() : ShadowWnd(true) {}
  const char16_t* GetWindowClassName() const override { return u"VantelShadowedTest"; }
  const char16_t* GetSkinFolder() override { return u""; }
  const char16_t* GetSkinFile() override { return u"Plenko\\main.xml"; }
};

class Shadow : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    setTestDpi(96);
    ASSERT_EQ(skin_.addXml("main.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="200,120" centerwindow="false"><VerticalLayout bkcolor="#FFFFFFFF"/></Window>)"),
              "");
    ASSERT_EQ(numpyCheck(R"(
from PIL import Image
import os
os.makedirs(sys.argv[1] + '/shadow', exist_ok=True)
for name, colour in [('shadow_main_focus', (0, 0, 0)), ('shadow_main_nofocus', (90, 90, 90))]:
    a = np.zeros((64, 64, 4), np.uint8)
    a[..., :3] = colour
    y, x = np.mgrid[0:64, 0:64]
    a[..., 3] = np.minimum(np.minimum(x, 63 - x), np.minimum(y, 63 - y)).clip(0, 24) * 8
    Image.fromarray(a, 'RGBA').save(sys.argv[1] + '/shadow/' + name + '.png')
print('ok')
)",
                         {skin_.root()}),
              "");
    ASSERT_EQ(skin_.install(), "");
    Plenko::RegisterPopupShadowClass();
  }
  // A shadowed window (deletes itself with its window).
  static Shadowed* open(DWORD exStyle = 0) {
    auto* window = new Shadowed;
    window->Create(0, u"shadowed", win::WS_POPUP | win::WS_VISIBLE, exStyle, 300, 200, 200, 120);
    pump();
    return window;
  }
  static RECT rectOf(HWND window) {
    RECT r{};
    win::GetWindowRect(window, &r);
    return r;
  }

  TestSkin skin_;
};

TEST_F(Shadow, FollowsTheWindowNineteenPixelsWider) {
  Shadowed* window = open();
  ASSERT_NE(window->GetHWND(), 0u);
  Plenko::CPopupShadowBorder& border = window->GetShadowOwner()->Border();
  ASSERT_NE(border.GetWindow(), 0u);
  win::SetWindowPos(window->GetHWND(), 0, 310, 220, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER);
  pump();
  const RECT w = rectOf(window->GetHWND()), s = rectOf(border.GetWindow());
  EXPECT_EQ(s.left, w.left - 19);
  EXPECT_EQ(s.top, w.top - 19);
  EXPECT_EQ(s.right, w.right + 19);
  EXPECT_EQ(s.bottom, w.bottom + 19);
  EXPECT_TRUE(border.IsVisible());
  EXPECT_GE(border.GetDrawCount(), 1);

  // Maximised: off-screen.
  win::ShowWindow(window->GetHWND(), win::SW_MAXIMIZE);
  pump();
  EXPECT_EQ(rectOf(border.GetWindow()).left, -3000);
  EXPECT_EQ(rectOf(border.GetWindow()).top, -3000);
  win::ShowWindow(window->GetHWND(), win::SW_RESTORE);
  pump();
  EXPECT_EQ(rectOf(border.GetWindow()).left, rectOf(window->GetHWND()).left - 19);

  // Minimised: hidden; after the restore it is drawn again, even at the
  // same rectangle.
  const int before = border.GetDrawCount();
  win::ShowWindow(window->GetHWND(), win::SW_MINIMIZE);
  pump();
  EXPECT_FALSE(border.IsVisible());
  EXPECT_FALSE(win::IsWindowVisible(border.GetWindow()));
  win::ShowWindow(window->GetHWND(), win::SW_RESTORE);
  pump();
  win::InvalidateRect(window->GetHWND(), nullptr, true);
  pump();
  EXPECT_TRUE(border.IsVisible());
  // The restore brings the window back at its size, the shadow around it.
  EXPECT_EQ(rectOf(window->GetHWND()).right - rectOf(window->GetHWND()).left, 200);
  EXPECT_EQ(rectOf(border.GetWindow()).right, rectOf(window->GetHWND()).right + 19);
  EXPECT_GT(border.GetDrawCount(), before);

  // SC_CLOSE reaches the window base and closes the window, shadow and all.
  const HWND shadowWindow = border.GetWindow();
  win::SendMessageW(window->GetHWND(), win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
  pump();
  EXPECT_FALSE(win::IsWindow(shadowWindow));
}

// The composed desktop: the white window, around it the shadow's ring (its
// alpha grows towards the window, so it darkens the grey there and leaves
// the grey at its outer edge), grey beyond.
TEST_F(Shadow, TheDesktopShowsTheShadowRingAroundTheWindow) {
  Shadowed* window = open();
  win::InvalidateRect(window->GetHWND(), nullptr, true);
  pump();
  const win::DesktopPicture desktop = win::composeDesktop(window->GetHWND());
  const RECT w = rectOf(window->GetHWND());
  ASSERT_EQ(desktop.width, w.right - w.left + 2 * (19 + 8));
  ASSERT_EQ(desktop.height, w.bottom - w.top + 2 * (19 + 8));
  auto at = [&desktop](int x, int y) {  // red channel at desktop coordinates
    return int(desktop.rgb[(size_t(y - desktop.top) * desktop.width + size_t(x - desktop.left)) * 3]);
  };
  const int midY = (w.top + w.bottom) / 2;
  EXPECT_EQ(at(w.left + 10, midY), 255);                             // the window
  EXPECT_EQ(at(w.left - 19 - 4, midY), win::kDesktopGrey);           // beyond the shadow
  EXPECT_LT(at(w.left - 2, midY), at(w.left - 15, midY));            // darker towards the window
  EXPECT_LT(at(w.left - 2, midY), int(win::kDesktopGrey));
  for (int x = w.left - 19; x < w.left; ++x) EXPECT_LE(at(x, midY), int(win::kDesktopGrey)) << x;
  // numpy's reference for the ring's middle row: the image's left edge band
  // (alpha 8 per pixel from its edge, constant along the stretch), its colour
  // premultiplied over the grey.
  std::string row;
  for (int x = w.left - 19; x < w.left; ++x) row += (row.empty() ? "" : ",") + std::to_string(at(x, midY));
  const bool active = window->GetShadowOwner()->Border().GetLastActive();
  EXPECT_EQ(numpyCheck(R"(
row = np.array([int(v) for v in sys.argv[1].split(',')])
colour = 0 if sys.argv[2] == '1' else 90
a = np.minimum(np.arange(19), 24) * 8 / 255.0
expected = np.round(colour * a + 128 * (1 - a))
assert np.abs(row - expected).max() <= 1, (row.tolist(), expected.tolist())
print('ok')
)",
                       {row, active ? "1" : "0"}),
            "");
  win::SendMessageW(window->GetHWND(), win::WM_CLOSE, 0, 0);
  pump();
}

// Each activation state shows its own image alone: the inactive (grey)
// shadow replaces the active (black) one rather than lying over it, so its
// ring is as light as its image, against numpy's reference for each.
TEST_F(Shadow, TheInactiveImageReplacesTheActiveOne) {
  Shadowed* window = open();
  win::InvalidateRect(window->GetHWND(), nullptr, true);
  pump();
  Plenko::CPopupShadowBorder& border = window->GetShadowOwner()->Border();
  for (const bool active : {false, true, false}) {
    SCOPED_TRACE(active ? "active" : "inactive");
    win::SendMessageW(window->GetHWND(), win::WM_NCACTIVATE, active ? 1 : 0, 0);
    pump();
    ASSERT_EQ(border.GetLastActive(), active);
    const win::DesktopPicture desktop = win::composeDesktop(window->GetHWND());
    const RECT w = rectOf(window->GetHWND());
    const int midY = (w.top + w.bottom) / 2, midX = (w.left + w.right) / 2;
    std::string left, top;
    for (int i = 0; i < 19; ++i) {
      const auto red = [&desktop](int x, int y) {
        return std::to_string(
            int(desktop.rgb[(size_t(y - desktop.top) * desktop.width + size_t(x - desktop.left)) * 3]));
      };
      left += (i ? "," : "") + red(w.left - 19 + i, midY);
      top += (i ? "," : "") + red(midX, w.top - 19 + i);
    }
    EXPECT_EQ(numpyCheck(R"(
colour = 0 if sys.argv[3] == '1' else 90
a = np.minimum(np.arange(19), 24) * 8 / 255.0
expected = np.round(colour * a + 128 * (1 - a))
for band in sys.argv[1:3]:
    row = np.array([int(v) for v in band.split(',')])
    assert np.abs(row - expected).max() <= 1, (row.tolist(), expected.tolist())
print('ok')
)",
                         {left, top, active ? "1" : "0"}),
              "");
  }
  win::SendMessageW(window->GetHWND(), win::WM_CLOSE, 0, 0);
  pump();
}

TEST_F(Shadow, AWindowThatNeverActivatesShowsTheActiveImage) {
  Shadowed* window = open(win::WS_EX_NOACTIVATE);
  Plenko::CPopupShadowBorder& border = window->GetShadowOwner()->Border();
  win::SendMessageW(window->GetHWND(), win::WM_NCACTIVATE, 0, 0);
  win::SendMessageW(window->GetHWND(), win::WM_ACTIVATE, win::WA_INACTIVE, 0);
  win::InvalidateRect(window->GetHWND(), nullptr, true);
  pump();
  EXPECT_TRUE(border.GetLastActive());
  win::SendMessageW(window->GetHWND(), win::WM_CLOSE, 0, 0);
  pump();
}

TEST_F(Shadow, PaintShadowMessageDrawsTheActiveImageOnlyWithADcAndARectangle) {
  Shadowed* window = open();
  TestDib dib(100, 100, 0xFF);
  RECT rect{0, 0, 100, 100};
  // A null DC or rectangle draws nothing; the message is the owner's (1).
  EXPECT_EQ(win::SendMessageW(window->GetHWND(), 0xBEE, 0, reinterpret_cast<LPARAM>(&rect)), 1);
  EXPECT_EQ(win::SendMessageW(window->GetHWND(), 0xBEE, reinterpret_cast<WPARAM>(dib.dc()), 0), 1);
  EXPECT_EQ(dib.at(50, 2), 0xFFFFFFFFu);
  EXPECT_EQ(
      win::SendMessageW(window->GetHWND(), 0xBEE, reinterpret_cast<WPARAM>(dib.dc()), reinterpret_cast<LPARAM>(&rect)),
      1);
  // The black shadow darkens the edge band, the centre keeps its colour.
  EXPECT_LT(dib.at(50, 10) & 0xFF, 0xFFu);
  EXPECT_EQ(dib.at(0, 0) & 0xFFFFFF, 0xFFFFFFu);  // alpha 0 at the very corner
  win::SendMessageW(window->GetHWND(), win::WM_CLOSE, 0, 0);
  pump();
}

}  // namespace
}  // namespace UiLib::testing
