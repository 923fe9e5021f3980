// The combo control and its pop-up on the window stand-in: selection past
// the end, Escape, where the pop-up opens and how tall it is, which clicks
// close it and that the rows come back, colour attributes, and a combo or
// its rows going away while the pop-up is open.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/window/Injection.h"
#include "platform/window/Monitors.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/controls/ButtonUI.h"
#include "ui/toolkit/controls/ComboUI.h"
#include "ui/toolkit/controls/ComboWnd.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/ListElementUI.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

class Combo : public ManagerTest {
 public:
  // A combo at (10, 10)-(190, 34) of a window at (100, 100) with `rows` rows
  // of 20 px (or `rowHeight`), above a button.
  void make(int rows, const std::vector<std::pair<const char16_t*, const char16_t*>>& attributes = {},
            const char16_t* rowHeight = u"20") {
    setTestDpi(96);
    root_ = new CContainerUI;
    combo_ = new CComboUI;
    for (const auto& [name, value] : attributes) combo_->SetAttribute(name, value);
    combo_->SetAttribute(u"float", u"true");
    combo_->SetAttribute(u"pos", u"10,10,190,34");
    for (int i = 0; i < rows; ++i) {
      auto* row = new CListLabelElementUI;
      row->SetText(std::u16string(1, char16_t(u'a' + i)).c_str());
      row->SetAttribute(u"height", rowHeight);
      combo_->Add(row);
    }
    button_ = new CButtonUI;
    button_->SetAttribute(u"float", u"true");
    button_->SetAttribute(u"pos", u"10,100,190,140");
    root_->Add(combo_);
    root_->Add(button_);
    host_ = std::make_unique<ManagerHost>(
        ManagerHost::Options{.onCreate = [this](CWindowManagerUI& m) { m.AttachRoot(root_); }});
    pump();
  }
  void TearDown() override {
    host_.reset();
    win::setMonitorsForTesting({});
    ManagerTest::TearDown();
  }
  RECT popupRect() const {
    RECT r{};
    win::GetWindowRect(combo_->GetPopup()->GetHWND(), &r);
    return r;
  }
  void key(int vk) {
    win::injectKey(vk, true);
    win::injectKey(vk, false);
    pump();
  }
  // Every row is the combo's again, in the combo's manager.
  void expectRowsBack(int count) {
    ASSERT_EQ(combo_->GetCount(), count);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(combo_->GetItemAt(i)->GetParent(), combo_) << i;
      EXPECT_EQ(combo_->GetItemAt(i)->GetManager(), &host_->manager()) << i;
    }
  }

  std::unique_ptr<ManagerHost> host_;
  CContainerUI* root_ = nullptr;
  CComboUI* combo_ = nullptr;
  CButtonUI* button_ = nullptr;
};

TEST_F(Combo, SelectionPastTheEndAndEscapeRestoringTheOpeningRow) {
  make(3);
  EXPECT_TRUE(combo_->SelectItem(99));
  EXPECT_EQ(combo_->GetCurSel(), 2);
  EXPECT_EQ(CUIString(combo_->GetText()), u"c");
  EXPECT_FALSE(combo_->SelectItem(-1));
  EXPECT_EQ(combo_->GetCurSel(), -1);
  combo_->SelectItem(1);
  click(*host_, {50, 20});
  ASSERT_NE(combo_->GetPopup(), nullptr);
  EXPECT_EQ(combo_->GetItemAt(0)->GetParent(), combo_->GetPopup()->GetLayout());
  // Down moves the selection (and posts the pop-up its close); Escape,
  // arriving before that close, takes the opening row back.
  CComboWnd* popup = combo_->GetPopup();
  popup->HandleMessage(win::WM_KEYDOWN, win::VK_DOWN, 0);
  EXPECT_EQ(combo_->GetCurSel(), 2);
  popup->HandleMessage(win::WM_KEYDOWN, win::VK_ESCAPE, 0);
  pump();
  EXPECT_EQ(combo_->GetPopup(), nullptr);
  EXPECT_EQ(combo_->GetCurSel(), 1);
  expectRowsBack(3);
}

TEST_F(Combo, ThePopupsPlaceAndHeight) {
  struct Case {
    const char* name;
    int rows;
    const char16_t* dropBoxSize;
    RECT work;  // of the primary monitor
    RECT expected;
    const char16_t* rowHeight = u"20";
  };
  // The combo spans screen x 110..290, y 110..134.
  const Case cases[] = {
      {"rows' total + 4 when they need less", 3, u"0,150", {0, 0, 1920, 1040}, {110, 134, 290, 198}},
      {"never taller than the drop box", 20, u"0,100", {0, 0, 1920, 1040}, {110, 134, 290, 234}},
      {"its own width", 3, u"300,150", {0, 0, 1920, 1040}, {110, 134, 410, 198}},
      {"above when the work area ends below", 3, u"0,150", {0, 0, 1920, 180}, {110, 46, 290, 110}},
      // The rows' total passes the int range and is bounded all the same.
      {"many of the tallest rows", 2048, u"0,100", {0, 0, 1920, 1040}, {110, 134, 290, 234}, u"1048576"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win::setMonitorsForTesting({win::MonitorSpec{{0, 0, 1920, 1080}, c.work}});
    make(c.rows, {{u"dropboxsize", c.dropBoxSize}}, c.rowHeight);
    click(*host_, {50, 20});
    ASSERT_NE(combo_->GetPopup(), nullptr);
    const RECT r = popupRect();
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    host_.reset();
  }
}

TEST_F(Combo, AScrollBarClickKeepsItOpenAClickElsewhereClosesIt) {
  make(20, {{u"dropboxsize", u"0,100"}});
  click(*host_, {50, 20});
  ASSERT_NE(combo_->GetPopup(), nullptr);
  CVerticalLayoutUI* layout = combo_->GetPopup()->GetLayout();
  CScrollBarUI* bar = layout->GetVerticalScrollBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->IsVisible());
  const RECT r = popupRect();
  const CUIRect& b = bar->GetPos();
  const POINT onBar{r.left + (b.left + b.right) / 2, r.top + b.bottom - 20};
  win::injectMouseMove(onBar.x, onBar.y);
  pump();
  win::injectMouseButton(win::MouseButton::Left, true, onBar.x, onBar.y);
  win::injectMouseButton(win::MouseButton::Left, false, onBar.x, onBar.y);
  pump();
  EXPECT_NE(combo_->GetPopup(), nullptr);
  click(*host_, {50, 120});  // the button, in another window
  pump();
  EXPECT_EQ(combo_->GetPopup(), nullptr);
  expectRowsBack(20);
}

TEST_F(Combo, ItemColoursAreHexOnly) {
  make(1, {{u"itemtextcolor", u"@color:text"}, {u"itembkcolor", u"#FF102030"}, {u"itemhotbkcolor", u"FF405060"}});
  EXPECT_EQ(combo_->GetListInfo()->textColor.GetColor(), 0u);
  EXPECT_EQ(combo_->GetListInfo()->bkColor.GetColor(), 0xFF102030u);
  EXPECT_EQ(combo_->GetListInfo()->hotBkColor.GetColor(), 0xFF405060u);
  EXPECT_EQ(combo_->GetListInfo()->keyboardHighlightColor.GetColor(), 0u);
}

TEST_F(Combo, RowsOrTheComboGoingWithThePopupOpenAreClean) {
  make(3);
  combo_->SelectItem(2);
  click(*host_, {50, 20});
  ASSERT_NE(combo_->GetPopup(), nullptr);
  HWND popup = combo_->GetPopup()->GetHWND();
  EXPECT_TRUE(combo_->RemoveAt(2));  // the pop-up closes first and hands the rows back
  EXPECT_FALSE(win::IsWindow(popup));
  EXPECT_EQ(combo_->GetCurSel(), 1);
  expectRowsBack(2);
  pump();

  click(*host_, {50, 120});  // the window active again
  click(*host_, {50, 20});
  ASSERT_NE(combo_->GetPopup(), nullptr);
  popup = combo_->GetPopup()->GetHWND();
  root_->Remove(combo_);  // deletes the combo and its rows
  pump();
  EXPECT_FALSE(win::IsWindow(popup));

  // The window itself closing with the pop-up up.
  make(3);
  click(*host_, {50, 20});
  ASSERT_NE(combo_->GetPopup(), nullptr);
  host_.reset();
  pump();
}

}  // namespace
}  // namespace UiLib::testing
