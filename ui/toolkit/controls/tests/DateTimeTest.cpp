// The date control on the window stand-in with an injected local time: the
// text it shows, a date picked and handed back on a click elsewhere, Escape,
// Delete and the next opening, a disabled control, and a control deleted
// with its picker open.
#include <gtest/gtest.h>

#include <memory>

#include "platform/window/DateTimePicker.h"
#include "platform/window/Injection.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/controls/ButtonUI.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/DateTimeUI.h"
#include "ui/toolkit/controls/DateTimeWnd.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

// Drives a date control in a hosted window through injected clicks and keys, then checks its text
// and its picker window. Each test calls make() first, which lays out the control with a button
// below it. A click on the control opens the picker, and a click on the button takes the focus
// away and ends it. The injected local time is set outside the fixture's own members, so make()
// sets it and TearDown() clears it.
win::SYSTEMTIME date(int year, int month, int day) {
  win::SYSTEMTIME t;
  t.wYear = uint16_t(year);
  t.wMonth = uint16_t(month);
  t.wDay = uint16_t(day);
  return t;
}

class DateTime : public ManagerTest {
 public:
  void make(bool enabled = true) {
    // At 96 dpi the pos values match window pixels, so the fixed click points land: (50, 25)
    // within 10,10,190,40 and (50, 120) within 10,100,190,140.
    setTestDpi(96);
    // Set before the control exists, so it reads 5 April 2031 whenever it first asks for the time.
    win::setLocalTimeForTesting(date(2031, 4, 5));
    root_ = new CContainerUI;
    control_ = new CDateTimeUI;
    control_->SetAttribute(u"float", u"true");
    control_->SetAttribute(u"pos", u"10,10,190,40");
    control_->SetEnabled(enabled);
    button_ = new CButtonUI;
    button_->SetAttribute(u"float", u"true");
    button_->SetAttribute(u"pos", u"10,100,190,140");
    root_->Add(control_);
    root_->Add(button_);
    host_ = std::make_unique<ManagerHost>(
        ManagerHost::Options{.onCreate = [this](CWindowManagerUI& m) { m.AttachRoot(root_); }});
    pump();
    // With the focus on the button, the first click on the date control has to move it.
    host_->manager().SetFocus(button_);
    pump();
  }
  void TearDown() override {
    host_.reset();
    win::setLocalTimeForTesting(std::nullopt);
    ManagerTest::TearDown();
  }
  std::u16string text() const { return std::u16string(control_->GetText().GetData()); }
  void key(int vk) {
    win::injectKey(vk, true);
    win::injectKey(vk, false);
    pump();
  }

  std::unique_ptr<ManagerHost> host_;
  CContainerUI* root_ = nullptr;
  CDateTimeUI* control_ = nullptr;
  CButtonUI* button_ = nullptr;
};

TEST_F(DateTime, PickingEscapeAndDelete) {
  make();
  EXPECT_EQ(text(), u"2031-04-05");
  EXPECT_EQ(control_->GetPicker(), nullptr);

  click(*host_, {50, 25});
  ASSERT_NE(control_->GetPicker(), nullptr);
  ASSERT_TRUE(win::pickDateForTesting(control_->GetPicker()->GetHWND(), date(2024, 12, 31)));
  click(*host_, {50, 120});  // elsewhere: the picked date comes back
  EXPECT_EQ(control_->GetPicker(), nullptr);
  EXPECT_EQ(text(), u"2024-12-31");

  click(*host_, {50, 25});
  ASSERT_NE(control_->GetPicker(), nullptr);
  // Differs from the 2024-12-31 already handed back, so an edit that survived Escape would show in
  // the text.
  win::pickDateForTesting(control_->GetPicker()->GetHWND(), date(1999, 1, 2));
  key(win::VK_ESCAPE);  // the edit is dropped
  click(*host_, {50, 120});
  EXPECT_EQ(control_->GetPicker(), nullptr);
  EXPECT_EQ(text(), u"2024-12-31");

  click(*host_, {50, 25});
  ASSERT_NE(control_->GetPicker(), nullptr);
  key(win::VK_DELETE);
  EXPECT_EQ(text(), u"");
  EXPECT_EQ(control_->GetPicker(), nullptr);
  // Empty: the next opening starts from the local time.
  win::setLocalTimeForTesting(date(2032, 2, 29));
  click(*host_, {50, 120});
  click(*host_, {50, 25});
  ASSERT_NE(control_->GetPicker(), nullptr);
  // Nothing was picked, so the text shows the date the picker started from; 2032 is a leap year,
  // which makes 29 February valid.
  click(*host_, {50, 120});
  EXPECT_EQ(text(), u"2032-02-29");
}

TEST_F(DateTime, ADisabledControlOpensNoPicker) {
  make(false);
  click(*host_, {50, 25});
  EXPECT_EQ(control_->GetPicker(), nullptr);
  EXPECT_EQ(text(), u"2031-04-05");
}

TEST_F(DateTime, AControlDeletedWithItsPickerOpenTakesThePickerFirst) {
  make();
  click(*host_, {50, 25});
  ASSERT_NE(control_->GetPicker(), nullptr);
  // The handle is copied because Remove deletes the control, after which control_ must not be used
  // to reach the picker.
  const HWND picker = control_->GetPicker()->GetHWND();
  root_->Remove(control_);
  pump();
  EXPECT_FALSE(win::IsWindow(picker));
}

}  // namespace
}  // namespace UiLib::testing
