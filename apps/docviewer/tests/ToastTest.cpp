// The toast over a parent window on the window stand-in: its size and place
// from the parent and the text, one toast per parent, closing on the manual
// clock, and following the parent as it moves, minimises and comes back.
#include <gtest/gtest.h>

#include "apps/docviewer/window/RectToastWnd.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Monitors.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace pagrin {
namespace {

namespace win = platform::window;

// A bare window for toasts to sit on, laid out by the parent.xml that SetUp adds to the skin. It
// is made with new and not deleted by the tests, since it goes with its window.
class Parent : public Plenko::ShadowWnd {
 public:
  const char16_t* GetWindowClassName() const override { return u"VantelToastParentTest"; }
  const char16_t* GetSkinFolder() override { return u""; }
  const char16_t* GetSkinFile() override { return u"Plenko\\parent.xml"; }
};

class Toast : public UiLib::testing::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    // At 96 DPI one layout unit is one pixel, which lets the tests compare exact positions.
    UiLib::testing::setTestDpi(96);
    ASSERT_EQ(skin_.addXml("parent.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="1000,800" centerwindow="false"><VerticalLayout bkcolor="#FFFFFFFF"/></Window>)"),
              "");
    // The 84 by 84 size given here is where the 84s in the expected rectangles come from.
    ASSERT_EQ(skin_.addXml("toast/RectToastWnd.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="84,84"><VerticalLayout bkcolor="#CC000000">
  <HorizontalLayout name="iconLayout" height="40"><Control name="icon"/></HorizontalLayout>
  <HorizontalLayout name="loadingLayout" height="20"/>
  <Label name="content" textcolor="#FFFFFFFF"/>
</VerticalLayout></Window>)"),
              "");
    // The skin has to be installed before the parent is created, because the window loads its
    // layout from it.
    ASSERT_EQ(skin_.install(), "");
    parent_ = new Parent;
    parent_->Create(0, u"parent", win::WS_POPUP | win::WS_VISIBLE, 0, 100, 100, 1000, 800);
    pump();
    // Kept apart from parent_, which dangles once a test has destroyed the window; TearDown can
    // still ask about the handle.
    parentWindow_ = parent_->GetHWND();
    // Sets the rectangle outright, so that the tests can count on the edges 100, 100, 1100 and
    // 900.
    win::SetWindowPos(parent_->GetHWND(), 0, 100, 100, 1000, 800, win::SWP_NOZORDER);
    pump();
  }
  void TearDown() override {
    // The parent deletes itself with its window.
    if (win::IsWindow(parentWindow_)) win::DestroyWindow(parentWindow_);
    pump();
    ManagerTest::TearDown();
  }

  // Placement and duration are set before Show. Tests that outlast the toast keep its window
  // handle and ask about that, not the returned pointer.
  RectToastWnd* show(const std::u16string& text, int durationMs = 3000) {
    RectToastWnd* toast = CreateRectToast(text, &parent_->GetManager());
    toast->relativeToParent = true;
    toast->durationMs = durationMs;
    toast->Show();
    pump();
    return toast;
  }
  static win::RECT rectOf(UiLib::HWND window) {
    win::RECT r{};
    win::GetWindowRect(window, &r);
    return r;
  }
  static void expectRect(UiLib::HWND window, int x, int y, int w, int h) {
    const win::RECT r = rectOf(window);
    EXPECT_EQ(r.left, x);
    EXPECT_EQ(r.top, y);
    EXPECT_EQ(r.right - r.left, w);
    EXPECT_EQ(r.bottom - r.top, h);
  }

  UiLib::testing::TestSkin skin_;
  Parent* parent_ = nullptr;
  UiLib::HWND parentWindow_ = 0;
};

TEST_F(Toast, CentredOverTheParentAndWidenedByALongText) {
  RectToastWnd* toast = show(u"Forwarded");
  const UiLib::HWND window = toast->GetHWND();
  ASSERT_TRUE(win::IsWindow(window));
  EXPECT_TRUE(win::IsWindowVisible(window));
  expectRect(window, 558, 458, 84, 84);  // (100 + (1000 - 84) / 2, 100 + (800 - 84) / 2)
  // Showing a toast must not take the keyboard focus.
  EXPECT_NE(win::GetFocus(), window);

  // Wider than 78 pixels: the text's width plus 6, still centred.
  const std::u16string wide = u"Added to Favorites and a good deal more text than fits";
  RectToastWnd* second = show(wide);
  const win::RECT r = rectOf(second->GetHWND());
  const int width = r.right - r.left;
  // The exact width depends on the font, so it is read back and the centring worked out from it: a
  // width of 300 would put the left edge at 100 + 700 / 2 = 450.
  EXPECT_GT(width, 84);
  EXPECT_EQ(r.left, 100 + (1000 - width) / 2);
  EXPECT_EQ(r.bottom - r.top, 84);
}

TEST_F(Toast, ASecondToastReplacesTheFirstAndEachKeepsItsOwnTime) {
  RectToastWnd* first = show(u"one");
  const UiLib::HWND firstWindow = first->GetHWND();
  // The first toast is due at 3000. The second appears at 2000 and is due at 5000, so it is still
  // there at 4000 and gone at 5000.
  advance(2000);
  RectToastWnd* second = show(u"two");
  const UiLib::HWND secondWindow = second->GetHWND();
  // The first window goes as soon as the second is shown, a second before its own time.
  EXPECT_FALSE(win::IsWindow(firstWindow));
  EXPECT_EQ(RectToastWnd::CurrentFor(&parent_->GetManager()), second);
  advance(2000);  // the first one's time has passed, not the second's
  EXPECT_TRUE(win::IsWindowVisible(secondWindow));
  advance(1000);
  EXPECT_FALSE(win::IsWindow(secondWindow));
  EXPECT_EQ(RectToastWnd::CurrentFor(&parent_->GetManager()), nullptr);
}

TEST_F(Toast, DurationZeroStays) {
  RectToastWnd* toast = show(u"stays", 0);
  // Twenty times the default duration of show().
  advance(60000);
  EXPECT_TRUE(win::IsWindowVisible(toast->GetHWND()));
}

TEST_F(Toast, FollowsTheParentThroughMovesMinimiseAndRestore) {
  RectToastWnd* toast = show(u"follow", 0);
  const UiLib::HWND window = toast->GetHWND();
  // With SWP_NOSIZE the two zeros for the size are ignored. The parent moves by 200 and 100, which
  // takes the toast from 558, 458 to 758, 558.
  win::SetWindowPos(parent_->GetHWND(), 0, 300, 200, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER);
  pump();
  expectRect(window, 758, 558, 84, 84);

  win::ShowWindow(parent_->GetHWND(), win::SW_MINIMIZE);
  pump();
  // Hidden but not closed: the same window has to come back, in the same place, after the restore.
  EXPECT_FALSE(win::IsWindowVisible(window));
  win::ShowWindow(parent_->GetHWND(), win::SW_RESTORE);
  pump();
  EXPECT_TRUE(win::IsWindowVisible(window));
  expectRect(window, 758, 558, 84, 84);
}

TEST_F(Toast, SitsDirectlyAboveItsParentAndClosesWithIt) {
  // Another window above the parent: the toast goes between the two.
  auto* other = new Parent;
  other->Create(0, u"other", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 0, 1000, 800);
  pump();
  // Placed at creation; showing it then focuses the parent, which raises it.
  RectToastWnd* toast = CreateRectToast(u"z", &parent_->GetManager());
  pump();
  const UiLib::HWND window = toast->GetHWND();
  // GW_HWNDNEXT is the window below and GW_HWNDPREV the one above, so the order from the top is
  // other, toast, parent.
  EXPECT_EQ(win::GetWindow(window, win::GW_HWNDNEXT), parent_->GetHWND());
  EXPECT_EQ(win::GetWindow(window, win::GW_HWNDPREV), other->GetHWND());
  toast->Show();
  pump();

  // This also ends the Parent object, so parent_ must not be used from here on; TearDown goes by
  // the saved handle.
  win::DestroyWindow(parent_->GetHWND());
  pump();
  EXPECT_FALSE(win::IsWindow(window));
  win::DestroyWindow(other->GetHWND());
  pump();
}

TEST_F(Toast, PlacementOnTheScreenByAlignment) {
  RectToastWnd* toast = CreateRectToast(u"x", &parent_->GetManager());
  int x = 0, y = 0, w = 0, h = 0;
  struct Case {
    int flags;
    bool relative;
    int x, y;
  };
  // Read at run time, so the expected places hold on a screen of any size.
  const int sw = win::GetSystemMetrics(win::SM_CXSCREEN), sh = win::GetSystemMetrics(win::SM_CYSCREEN);
  const Case cases[] = {
      {0x30, false, (sw - 84) / 2, (sh - 84) / 2},
      {4 | 8, false, sw - 84, sh - 84},
      {0, true, 100, 100},
      {4 | 0x10, true, 1100 - 84, 100 + (800 - 84) / 2},
  };
  // One toast that is never shown serves the four cases. In turn they expect the middle of the
  // screen, its bottom right corner, the parent's top left corner, and the parent's right edge at
  // half height, which is 1016, 458.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    toast->alignFlags = c.flags;
    toast->relativeToParent = c.relative;
    // The parent is given by its edges, not its size: right is 100 + 1000 and bottom 100 + 800.
    ASSERT_TRUE(toast->CalcRectFromParent(100, 100, 1100, 900, &x, &y, &w, &h));
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, 84);
    EXPECT_EQ(h, 84);
  }
  // Closed by hand because it was never shown, with a pump so that the closing is done before
  // TearDown.
  toast->Close(1);
  pump();
}

}  // namespace
}  // namespace pagrin
