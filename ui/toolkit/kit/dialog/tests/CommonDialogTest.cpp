// The common dialog on the window stand-in, its five markup files and the
// text fragment's written into a test skin: dialog types, single instance,
// the buttons' results and texts, and the placement rules (a dialog placed
// under an owner is held there and closes when a click elsewhere takes the
// activation; a centred one is neither pinned nor closed by activation).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/Injection.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowPainting.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/controls/ButtonUI.h"
#include "ui/toolkit/kit/dialog/CommonDialog.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"
#include "ui/toolkit/theme/UITheme.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;
using Plenko::CommonDialogParams;
using Plenko::DialogButtonId;

// The marker becomes the name of the button strip's container, so a test can tell from the built
// controls which markup file was loaded.
std::string dialogMarkup(const char* marker) {
  return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,160">
  <VerticalLayout name="dialog_root_layout" bkcolor="#FFFFFFFF">
    <FragmentStack name="dialog_content" height="100"/>
    <Container height="40" name=")") +
         marker + R"(">
      <Button name="primary_button" float="true" pos="10,5,90,35"/>
      <Button name="cancel_button" float="true" pos="100,5,180,35"/>
      <Button name="secondary_button" float="true" pos="190,5,270,35"/>
    </Container>
  </VerticalLayout>
</Window>)";
}

// Counting the calls, rather than keeping a flag, lets the tests catch a callback that runs twice
// or not at all.
struct Result {
  int calls = 0;
  bool positive = false;
  DialogButtonId button = Plenko::kButtonNone;
};

class CommonDialogTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    // At 96 DPI sizes are not scaled, so the pixel numbers in the tests hold as written.
    setTestDpi(96);
    for (const char* name :
         {"ConfirmDialog", "AlertConfirmDialog", "ConfirmExtDialog", "AlertConfirmExtDialog", "AlertDialog"})
      ASSERT_EQ(skin_.addXml(std::string("Dialog/") + name + ".xml", dialogMarkup(name)), "");
    ASSERT_EQ(skin_.addXml("Dialog/PlenkoDialogText.xml",
                           R"(<?xml version="1.0" encoding="utf-8"?><Label name="dialog_text" text="Text"/>)"),
              "");
    ASSERT_EQ(skin_.install(), "");
  }
  // A text dialog whose result lands in `result`.
  static CommonDialogParams params(Result& result) {
    CommonDialogParams p = Plenko::GetDefaultDialogParams();
    // The default is modal; the tests need the call to come back so that they can drive the window
    // themselves.
    p.modal = 0;
    // Captures the result by reference, so the dialog must be closed and the queue pumped before
    // the Result goes out of scope.
    p.onResult = [&result](bool positive, DialogButtonId button) {
      ++result.calls;
      result.positive = positive;
      result.button = button;
    };
    return p;
  }
  static Plenko::CommonDialog* dialogOf(HWND window) {
    // The window's user data holds the base pointer. Casting to CWindowWnd first and then down
    // lets the compiler adjust the address; the result is good only while the window exists.
    return static_cast<Plenko::CommonDialog*>(
        reinterpret_cast<CWindowWnd*>(win::GetWindowLongPtrW(window, win::GWLP_USERDATA)));
  }

  TestSkin skin_;
};

// Types 1 and 2 share one file, and 0 and 6, on either side of the known range, fall back to the
// alert markup.
TEST_F(CommonDialogTest, DialogTypesChooseTheirMarkup) {
  struct Case {
    int type;
    const char16_t* file;
  };
  const Case cases[] = {
      {1, u"Plenko/Dialog/ConfirmDialog.xml"},         {2, u"Plenko/Dialog/ConfirmDialog.xml"},
      {3, u"Plenko/Dialog/AlertConfirmDialog.xml"},    {4, u"Plenko/Dialog/ConfirmExtDialog.xml"},
      {5, u"Plenko/Dialog/AlertConfirmExtDialog.xml"}, {0, u"Plenko/Dialog/AlertDialog.xml"},
      {6, u"Plenko/Dialog/AlertDialog.xml"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::u16string(Plenko::DialogSkinFile(c.type)), c.file) << c.type;
  // The markup is built: type 4's marker control exists in its window.
  Result result;
  CommonDialogParams p = params(result);
  p.dialogType = 4;
  const HWND window = Plenko::ShowTextDialog(p);
  ASSERT_NE(window, 0u);
  pump();
  EXPECT_NE(dialogOf(window)->GetManager().FindControlByName(u"ConfirmExtDialog"), nullptr);
  win::SendMessageW(window, win::WM_CLOSE, 0, 0);
  pump();
  // The callback comes from the dialog's destructor, so one call also shows that the object was
  // deleted.
  EXPECT_EQ(result.calls, 1);
}

// The background is the theme's "BG_3" whatever colour the markup gives.
TEST_F(CommonDialogTest, TheBackgroundIsTheThemesColour) {
  ASSERT_EQ(skin_.addXml("theme/dialog.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Theme><Color id="BG_3" color="#FF203040"/></Theme>)"),
            "");
  // Installs the skin again so that the theme file added after SetUp is part of it.
  ASSERT_EQ(skin_.install(), "");
  {
    // Process-wide themes are not owned: these two outlive the test.
    static CUITheme theme, none;
    ASSERT_TRUE(theme.LoadFromFile(u"Plenko\\theme\\dialog.xml"));
    // A failed ASSERT returns from the test early; the destructor still puts the empty theme back,
    // so later tests do not inherit this one. The static theme can be used inside the local struct
    // without a capture.
    struct Restore {
      ~Restore() { none.SetAsCurrentTheme(); }
    } restore;
    theme.SetAsCurrentTheme();
    Result result;
    const HWND window = Plenko::ShowTextDialog(params(result));
    ASSERT_NE(window, 0u);
    pump();
    CControlUI* root = dialogOf(window)->GetManager().FindControlByName(u"dialog_root_layout");
    ASSERT_NE(root, nullptr);
    // The markup gives white, so this name can only come from InitWindow setting the colour.
    EXPECT_EQ(root->GetBkColor().GetName(), CUIString(u"BG_3"));
    win::InvalidateRect(window, nullptr, true);
    pump();
    // Below the buttons' strip's last button, beside the text: background.
    const auto surface = win::readSurface(window);
    ASSERT_TRUE(surface);
    // The mask drops the alpha byte: the theme's #FF203040 is compared as 0x203040, where the
    // markup's white would read 0xFFFFFF.
    EXPECT_EQ(surface->at(surface->width - 5, 5) & 0xFFFFFF, 0x203040u);
    win::SendMessageW(window, win::WM_CLOSE, 0, 0);
    pump();
  }
}

TEST_F(CommonDialogTest, ButtonsReportTheirResultAndTexts) {
  enum Action { kPrimary, kCancel, kSecondary, kEscape, kSysClose };
  struct Case {
    const char* name;
    Action action;
    bool positive;
    DialogButtonId button;
  };
  // Primary and secondary both count as positive. Escape and the system close never pass through
  // ButtonClicked, so they report the initial values, false and kButtonNone.
  const Case cases[] = {
      {"primary", kPrimary, true, Plenko::kButtonPrimary},
      {"secondary", kSecondary, true, Plenko::kButtonSecondary},
      {"cancel", kCancel, false, Plenko::kButtonCancel},
      {"escape", kEscape, false, Plenko::kButtonNone},
      {"system close", kSysClose, false, Plenko::kButtonNone},
  };
  // Every case opens a dialog of its own, since each action ends with the window closed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result result;
    CommonDialogParams p = params(result);
    p.buttonTexts[Plenko::kButtonPrimary] = u"Yes please";
    p.buttonTexts[Plenko::kButtonCancel] = u"";
    const HWND window = Plenko::ShowTextDialog(p);
    ASSERT_NE(window, 0u);
    pump();
    Plenko::CommonDialog* dialog = dialogOf(window);
    EXPECT_EQ(dialog->GetButton(Plenko::kButtonPrimary)->GetText(), u"Yes please");
    // The text fragment does not override GetButtonText, so the fallback for the cancel button is
    // an empty string too.
    EXPECT_EQ(dialog->GetButton(Plenko::kButtonCancel)->GetText(), u"");  // an empty text does not override
    CWindowManagerUI& manager = dialog->GetManager();
    switch (c.action) {
      // The notification takes the same way as a real click: OnClick turns the sender's name into
      // an id and ButtonClicked closes, because the text fragment keeps the default of closing on
      // any button.
      case kPrimary: manager.SendNotify(manager.FindControlByName(u"primary_button"), u"click"); break;
      case kCancel: manager.SendNotify(manager.FindControlByName(u"cancel_button"), u"click"); break;
      case kSecondary: manager.SendNotify(manager.FindControlByName(u"secondary_button"), u"click"); break;
      // Key code 27 is Escape.
      case kEscape: dialog->ResponseDefaultKeyEvent(27); break;
      // OnSysCommand turns this into a WM_CLOSE.
      case kSysClose: win::SendMessageW(window, win::WM_SYSCOMMAND, win::SC_CLOSE, 0); break;
    }
    pump();
    EXPECT_FALSE(win::IsWindow(window));
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.positive, c.positive);
    EXPECT_EQ(result.button, c.button);
  }
}

TEST_F(CommonDialogTest, SingleInstanceRefusesASecondWhileTheFirstIsOpen) {
  Result first, second, third;
  CommonDialogParams p1 = params(first), p2 = params(second), p3 = params(third);
  // All three use the text fragment and so share one name in the registry.
  p1.singleInstance = p2.singleInstance = p3.singleInstance = true;
  const HWND window = Plenko::ShowTextDialog(p1);
  ASSERT_NE(window, 0u);
  pump();
  // Refused while the first dialog's entry is still there; the new fragment is deleted and 0 comes
  // back.
  EXPECT_EQ(Plenko::ShowTextDialog(p2), 0u);
  win::SendMessageW(window, win::WM_CLOSE, 0, 0);
  pump();
  // Closing the first dialog removed its entry in the destructor, so the same name can be opened
  // again.
  const HWND again = Plenko::ShowTextDialog(p3);
  EXPECT_NE(again, 0u);
  pump();
  win::SendMessageW(again, win::WM_CLOSE, 0, 0);
  pump();
  // The refusal happens before a dialog object is made, so the second callback never runs.
  EXPECT_EQ(second.calls, 0);
  EXPECT_EQ(third.calls, 1);
}

TEST_F(CommonDialogTest, OnlyAPlacedDialogIsPinnedAndClosedByActivation) {
  ManagerHost owner;
  pump();
  struct Case {
    const char* name;
    int placement;
    bool withOwner;
    bool pinned;
  };
  // Pinning needs both placement 1 and an owner, so the last two cases each lack one of them.
  const Case cases[] = {
      {"placed under an owner", 1, true, true},
      {"centred", 0, true, false},
      {"placed without an owner", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result result;
    CommonDialogParams p = params(result);
    p.placement = c.placement;
    p.owner = c.withOwner ? owner.window() : 0;
    // All cases get the same position and size, so any difference between them comes from
    // placement and owner alone.
    p.x = 100;
    p.y = 200;
    p.width = 260;
    p.height = 140;
    const HWND window = Plenko::ShowTextDialog(p);
    ASSERT_NE(window, 0u);
    pump();
    RECT r{};
    win::GetWindowRect(window, &r);
    if (c.pinned) {
      EXPECT_EQ(r.left, 100);
      EXPECT_EQ(r.top, 200);
    } else {
      // Checks only that the window is not left at the origin, as the centred position depends on
      // the surroundings.
      EXPECT_FALSE(r.left == 0 && r.top == 0) << "a centred dialog is not held at (0, 0)";
    }
    // A drag moves only an unpinned dialog.
    win::SetWindowPos(window, 0, 400, 300, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER);
    pump();
    win::GetWindowRect(window, &r);
    // The move asks for (400, 300); the pinned dialog rewrites the proposed position to (100, 200)
    // in WM_WINDOWPOSCHANGING, while the others go where they are told.
    EXPECT_EQ(r.left == 100 && r.top == 200, c.pinned);
    // Activation alone never closes; losing it with the mouse over the
    // dialog keeps it; with the mouse elsewhere only the pinned one closes.
    win::SendMessageW(window, win::WM_ACTIVATE, win::WA_ACTIVE, 0);
    EXPECT_TRUE(win::IsWindow(window));
    win::GetWindowRect(window, &r);
    // For the pinned dialog this is (150, 250), inside its 100 to 360 by 200 to 340. The queue is
    // pumped before deactivation because the dialog judges by the last mouse point its manager has
    // seen.
    win::injectMouseMove(r.left + 50, r.top + 50);
    pump();
    win::SendMessageW(window, win::WM_ACTIVATE, win::WA_INACTIVE, 0);
    pump();
    EXPECT_TRUE(win::IsWindow(window)) << "the mouse is over the dialog";
    move(owner, {5, 5});
    win::SendMessageW(window, win::WM_ACTIVATE, win::WA_INACTIVE, 0);
    pump();
    // Same message as before, only the mouse has moved, so the position alone decides the outcome.
    EXPECT_EQ(win::IsWindow(window), !c.pinned);
    // Dialogs that stayed open are closed here, before the Result they refer to goes out of scope.
    if (win::IsWindow(window)) {
      win::SendMessageW(window, win::WM_CLOSE, 0, 0);
      pump();
    }
    // One callback per dialog, whether deactivation or WM_CLOSE ended it.
    EXPECT_EQ(result.calls, 1);
  }
}

}  // namespace
}  // namespace UiLib::testing
