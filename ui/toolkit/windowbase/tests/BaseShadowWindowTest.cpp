// The shadow window the window base puts behind a window with a shadow, on
// the window stand-in: how it is made (styles, owner, topmost), its first
// rendering on its timer and the renderings after, how it follows the
// window's moves, sizes, showing and closing, and the composed desktop where
// the window's pure red lets the shadow's image through (Pillow reference).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/window/DesktopCompositor.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowPainting.h"
#include "ui/testing/PythonReference.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"
#include "ui/toolkit/windowbase/WindowImplBase.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

// White, with a pure red strip on the left through which the shadow shows.
constexpr char kShadowedMain[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="200,100" centerwindow="false">
  <RelativeLayout bkcolor="#FFFFFFFF">
    <Control width="40" height="100" bkcolor="#FFFF0000" layout_gravity="left top"/>
  </RelativeLayout>
</Window>)";

class ShadowedWindow : public WindowImplBase {
 public:
  ShadowedWindow() { EnableShadow(u"file='Plenko\\shade.png'"); }
  const char16_t* GetWindowClassName() const override { return u"VantelShadowedBase"; }
  const char16_t* GetSkinFolder() override { return u""; }
  const char16_t* GetSkinFile() override { return u"Plenko\\main.xml"; }
};

class ShadowWindow : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    setTestDpi(96);
    ASSERT_EQ(skin_.addXml("main.xml", kShadowedMain), "");
    // A half-transparent blue, the same everywhere, so that any stretch of it
    // gives the same pixels.
    ASSERT_EQ(numpyCheck(R"(
from PIL import Image
Image.new('RGBA', (16, 16), (0, 0, 255, 128)).save(sys.argv[1] + '/shade.png')
print('ok')
)",
                         {skin_.root()}),
              "");
    ASSERT_EQ(skin_.install(), "");
  }
  static RECT rectOf(HWND window) {
    RECT r{};
    win::GetWindowRect(window, &r);
    return r;
  }
  static bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }

  TestSkin skin_;
};

TEST_F(ShadowWindow, IsMadeFirstAtTheWindowsRectangleAndOwnsIt) {
  struct Case {
    DWORD exStyle;
    win::LONG_PTR shadowExStyle;
  };
  for (const Case& c : {Case{0, 0x08080000}, Case{win::WS_EX_TOPMOST, 0x08080008}}) {
    SCOPED_TRACE(c.exStyle);
    ShadowedWindow window;
    const HWND hwnd = window.Create(0, u"shadowed", win::WS_POPUP, c.exStyle, 50, 60, 200, 100);
    pump();
    CBaseShadowWindowWnd* shadow = window.GetShadowWindow();
    ASSERT_NE(shadow, nullptr);
    const HWND shade = shadow->GetHWND();
    ASSERT_TRUE(win::IsWindow(shade));
    EXPECT_EQ(win::GetWindowLongPtrW(shade, win::GWL_EXSTYLE), c.shadowExStyle);
    EXPECT_EQ(win::GetWindowLongPtrW(shade, win::GWL_STYLE) & (win::WS_POPUP | win::WS_VISIBLE),
              win::LONG_PTR(win::WS_POPUP | win::WS_VISIBLE));
    EXPECT_EQ(win::GetWindow(hwnd, win::GW_OWNER), shade);
    EXPECT_EQ(shadow->GetShadowImage(), u"file='Plenko\\shade.png'");
    // The window keys out pure red.
    EXPECT_TRUE(win::GetWindowLongPtrW(hwnd, win::GWL_EXSTYLE) & win::WS_EX_LAYERED);
    const auto layered = win::layeredState(hwnd);
    ASSERT_TRUE(layered && layered->attributesSet);
    EXPECT_EQ(layered->colorKey, 0x000000FFu);
    EXPECT_EQ(layered->attributeFlags, win::LWA_COLORKEY);
    EXPECT_TRUE(sameRect(rectOf(shade), rectOf(hwnd)));
    win::SendMessageW(hwnd, win::WM_CLOSE, 0, 0);
    pump();
  }
}

TEST_F(ShadowWindow, RendersOnItsTimerThenOnEverySizeAndFollowsTheWindow) {
  ShadowedWindow window;
  const HWND hwnd = window.Create(0, u"shadowed", win::WS_POPUP, 0, 50, 60, 200, 100);
  pump();
  CBaseShadowWindowWnd* shadow = window.GetShadowWindow();
  ASSERT_NE(shadow, nullptr);
  const HWND shade = shadow->GetHWND();
  // Nothing before the timer.
  EXPECT_FALSE(shadow->HasRendered());
  EXPECT_EQ(shadow->GetRenderCount(), 0);
  advance(CBaseShadowWindowWnd::kRenderPeriodMs);
  EXPECT_TRUE(shadow->HasRendered());
  EXPECT_EQ(shadow->GetRenderCount(), 1);
  advance(100);  // the timer is gone
  EXPECT_EQ(shadow->GetRenderCount(), 1);
  const auto layered = win::layeredState(shade);
  ASSERT_TRUE(layered);
  EXPECT_EQ(layered->updates, 1);
  EXPECT_EQ(layered->updateFlags, 0x2u);  // ULW_ALPHA

  win::SetWindowPos(hwnd, 0, 90, 30, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER);
  pump();
  EXPECT_TRUE(sameRect(rectOf(shade), rectOf(hwnd)));
  EXPECT_EQ(shadow->GetRenderCount(), 1);  // a move draws nothing
  win::SetWindowPos(hwnd, 0, 0, 0, 260, 140, win::SWP_NOMOVE | win::SWP_NOZORDER);
  pump();
  EXPECT_TRUE(sameRect(rectOf(shade), rectOf(hwnd)));
  EXPECT_EQ(shadow->GetRenderCount(), 2);  // a size change draws at once

  window.ShowWindow(true, false);
  pump();
  EXPECT_TRUE(win::IsWindowVisible(shade));
  EXPECT_TRUE(win::IsWindowVisible(hwnd));
  window.ShowWindow(false);
  pump();
  EXPECT_FALSE(win::IsWindowVisible(shade));
  EXPECT_FALSE(win::IsWindowVisible(hwnd));

  // Closing the window hides and closes the shadow.
  window.ShowWindow(true, false);
  pump();
  win::SendMessageW(hwnd, win::WM_CLOSE, 0, 0);
  pump();
  EXPECT_FALSE(win::IsWindow(hwnd));
  EXPECT_FALSE(win::IsWindow(shade));
}

// The red strip is keyed out, so the desktop shows the shadow's blue over
// the grey there; the rest of the window covers its shadow.
TEST_F(ShadowWindow, TheDesktopShowsTheShadowThroughTheRedKey) {
  ShadowedWindow window;
  const HWND hwnd = window.Create(0, u"shadowed", win::WS_POPUP, 0, 50, 60, 200, 100);
  window.ShowWindow(true, false);
  pump();
  advance(CBaseShadowWindowWnd::kRenderPeriodMs);
  win::InvalidateRect(hwnd, nullptr, true);
  pump();
  const win::DesktopPicture desktop = win::composeDesktop(hwnd, 4);
  const RECT w = rectOf(hwnd);
  ASSERT_EQ(desktop.width, w.right - w.left + 8);
  ASSERT_EQ(desktop.height, w.bottom - w.top + 8);
  // The reference: Pillow's own "over" of the image's pixel on the grey.
  const PythonResult expected = runPython(R"(
from PIL import Image
grey = Image.new('RGBA', (1, 1), (128, 128, 128, 255))
print(*Image.alpha_composite(grey, Image.new('RGBA', (1, 1), (0, 0, 255, 128))).getpixel((0, 0))[:3])
)");
  ASSERT_TRUE(expected.ok) << expected.error;
  std::istringstream in(expected.out);
  int blended[3]{};
  in >> blended[0] >> blended[1] >> blended[2];
  auto at = [&desktop](int x, int y, int c) {
    return int(desktop.rgb[(size_t(y - desktop.top) * desktop.width + size_t(x - desktop.left)) * 3 + size_t(c)]);
  };
  const int midY = (w.top + w.bottom) / 2;
  for (int x : {w.left + 1, w.left + 20, w.left + 38})
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(x, midY, c), blended[c], 1) << "x " << x << " channel " << c;
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(at(w.left + 100, midY, c), 255);              // the window's white
    EXPECT_EQ(at(w.left - 2, midY, c), win::kDesktopGrey);  // outside: the desktop
  }
  win::SendMessageW(hwnd, win::WM_CLOSE, 0, 0);
  pump();
}

}  // namespace
}  // namespace UiLib::testing
