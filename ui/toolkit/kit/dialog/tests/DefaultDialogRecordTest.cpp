// The default dialog record as callers copy it: its field values, and what
// a dialog made from an unchanged copy is (centred, a tool window without
// a taskbar button, no title and no icon, the confirm layout), and that
// with an owner the modal default disables it while the dialog is up.
#include <gtest/gtest.h>

#include <string>

#include "platform/window/MessageQueue.h"
#include "platform/window/Monitors.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/kit/dialog/CommonDialog.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

// Extended styles the stand-in has no names for.
constexpr DWORD kAppWindow = 0x00040000, kStaticEdge = 0x00020000;

// The marker becomes the name of the empty container at the bottom, so a test can tell by control
// name which layout file a dialog was built from. With "ConfirmDialog" the container reads
// name="ConfirmDialog"; the root and content names are the same in every variant.
std::string layout(const char* marker) {
  return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,160"><VerticalLayout name="dialog_root_layout" bkcolor="#FFFFFFFF">
<FragmentStack name="dialog_content" height="100"/><Container height="40" name=")") +
         marker + R"("/></VerticalLayout></Window>)";
}

class DefaultDialogRecord : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    // 96 DPI is scale 1, so the 300 by 160 in the markup is not scaled up.
    setTestDpi(96);
    // Each layout file carries its own base name as marker, so loading the wrong one of the five
    // shows up as a missing control.
    for (const char* name :
         {"ConfirmDialog", "AlertConfirmDialog", "ConfirmExtDialog", "AlertConfirmExtDialog", "AlertDialog"})
      ASSERT_EQ(skin_.addXml(std::string("Dialog/") + name + ".xml", layout(name)), "");
    ASSERT_EQ(skin_.addXml("Dialog/PlenkoDialogText.xml",
                           R"(<?xml version="1.0" encoding="utf-8"?><Label name="dialog_text" text=""/>)"),
              "");
    ASSERT_EQ(skin_.install(), "");
  }
  // The window's user data is read back as the CWindowWnd pointer and only then cast down to
  // CommonDialog, so the compiler can adjust the address between base and derived class. Valid
  // only for a live window that a CommonDialog owns, hence before WM_CLOSE is sent.
  static CWindowManagerUI& managerOf(HWND window) {
    auto* dialog = static_cast<Plenko::CommonDialog*>(
        reinterpret_cast<CWindowWnd*>(win::GetWindowLongPtrW(window, win::GWLP_USERDATA)));
    return dialog->GetManager();
  }

  TestSkin skin_;
};

TEST_F(DefaultDialogRecord, AnUnchangedCopyOpensACentredToolWindowWithTheConfirmLayout) {
  const Plenko::CommonDialogParams p = Plenko::GetDefaultDialogParams();
  EXPECT_EQ(p.owner, 0u);
  EXPECT_EQ(p.placement, 0);
  EXPECT_FALSE(p.showInTaskbar);
  EXPECT_TRUE(p.title.IsEmpty());
  EXPECT_TRUE(p.secondText.IsEmpty());
  EXPECT_FALSE(p.singleInstance);
  EXPECT_EQ(p.modal, 1);
  EXPECT_EQ(p.icon, 0);
  EXPECT_FALSE(p.onResult);
  EXPECT_EQ(p.dialogType, 1);
  EXPECT_TRUE(p.buttonTexts.empty());
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(p.width, 0);
  EXPECT_EQ(p.height, 0);

  // The call returns while the dialog is still up, even with modal at 1, so the test can inspect
  // the window and must close it itself.
  const HWND window = Plenko::ShowTextDialog(p);
  ASSERT_NE(window, 0u);
  pump();
  RECT r{};
  win::GetWindowRect(window, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  win::MONITORINFO monitor{};
  // GetMonitorInfoW needs the structure's size filled in beforehand, or it fails.
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(win::GetMonitorInfoW(win::MonitorFromWindow(window, win::MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT& work = monitor.rcWork;
  // Centred in the work area, using the window's measured size: a 300 wide window in a work area
  // from 0 to 1920 has its left edge at 810.
  EXPECT_EQ(r.left, work.left + (work.right - work.left - width) / 2);
  EXPECT_EQ(r.top, work.top + (work.bottom - work.top - height) / 2);
  const auto exStyle = static_cast<DWORD>(win::GetWindowLongPtrW(window, win::GWL_EXSTYLE));
  EXPECT_NE(exStyle & win::WS_EX_TOOLWINDOW, 0u);
  // This style would force a taskbar button in spite of the tool window style.
  EXPECT_EQ(exStyle & kAppWindow, 0u);
  EXPECT_NE(exStyle & kStaticEdge, 0u);
  EXPECT_EQ(win::SendMessageW(window, win::WM_GETICON, win::ICON_BIG, 0), 0);
  EXPECT_EQ(win::SendMessageW(window, win::WM_GETICON, win::ICON_SMALL, 0), 0);
  EXPECT_NE(managerOf(window).FindControlByName(u"ConfirmDialog"), nullptr);
  win::SendMessageW(window, win::WM_CLOSE, 0, 0);
  pump();
}

TEST_F(DefaultDialogRecord, TheModalDefaultDisablesAnOwnerWhileTheDialogIsUp) {
  ManagerHost owner;
  pump();
  Plenko::CommonDialogParams p = Plenko::GetDefaultDialogParams();
  p.owner = owner.window();
  const HWND window = Plenko::ShowTextDialog(p);
  ASSERT_NE(window, 0u);
  pump();
  // Checked before the close, since the owner is enabled again once the dialog has gone.
  EXPECT_FALSE(win::IsWindowEnabled(owner.window()));
  win::SendMessageW(window, win::WM_CLOSE, 0, 0);
  pump();
  EXPECT_TRUE(win::IsWindowEnabled(owner.window()));
}

}  // namespace
}  // namespace UiLib::testing
