// The tab strip on a live window: selection and "itemselect", hidden and
// disabled targets, removal of the current tab, keys along and across the
// strip, the wheel, and a container tab that clicks without selecting.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/TabListElementUI.h"
#include "ui/toolkit/controls/TabListUI.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

// Puts a strip of fixed-size label tabs into a live host window and checks its selection state
// against the notifications it sends. open() builds the strip, attaches it, pumps the messages and
// empties the log, so a test starts with tab 0 current and nothing recorded. Tests then act on the
// strip directly or pass it events through send(), and compare GetCurSel(), the tabs' own selected
// flags and the text lines in log_. A test that needs another strip drops host_ first and calls
// open() again.
constexpr char16_t kLeft = 0x25, kRight = 0x27;

// Turns notifications into text so that a whole sequence fits one comparison: an itemselect with
// wParam 2 and lParam 0 becomes "select 2,0". Other notification types are ignored.
class SelectLog : public INotifyUI {
 public:
  void Notify(TNotifyRecordUI& n) override {
    if (n.type == u"itemselect" || n.type == u"itemclick")
      lines.push_back(std::string(n.type == u"itemselect" ? "select " : "click ") + std::to_string(long(n.wParam)) +
                      "," + std::to_string(long(n.lParam)));
  }
  std::vector<std::string> lines;
};

class TabListTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    // At 96 DPI a fixed width of 60 is laid out as 60 pixels, which the position checks rely on.
    setTestDpi(96);
  }
  // A strip of `count` label tabs 60 wide; the first is selected at start-up.
  CTabListUI* open(int count, bool vertical = false) {
    strip_ = new CTabListUI;
    strip_->SetVertical(vertical);
    for (int i = 0; i < count; ++i) {
      auto* tab = new CTabListLabelElementUI;
      tab->SetFixedWidth(60);
      tab->SetFixedHeight(24);
      tab->SetText(u"tab");
      strip_->Add(tab);
    }
    // Under a root: the root itself is never initialised.
    auto* root = new CVerticalLayoutUI;
    root->Add(strip_);
    host_ = std::make_unique<ManagerHost>(ManagerHost::Options{
        .rect = {0, 0, 300, 200}, .onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
    host_->manager().AddNotifier(&log_);
    pump();
    // Drops whatever the start-up selection logged, leaving only what the test itself causes.
    log_.lines.clear();
    return strip_;
  }
  // Calls DoEvent on the strip itself, so neither focus nor mouse position decides who receives
  // the event.
  void send(int type, char16_t key = 0, WPARAM wParam = 0) {
    TEventRecordUI event;
    event.type = type;
    event.key = key;
    event.wParam = wParam;
    strip_->DoEvent(event);
    pump();
  }
  bool selected(int i) { return AsTabListItem(strip_->GetItemAt(i))->IsSelected(); }

  // Set anew by each open(); a pointer from before host_.reset() must not be used afterwards.
  CTabListUI* strip_ = nullptr;
  std::unique_ptr<ManagerHost> host_;
  SelectLog log_;
};

TEST_F(TabListTest, SelectionClampsReselectsQuietlyAndRefusesHiddenOrDisabledTabs) {
  CTabListUI* strip = open(3);
  EXPECT_EQ(strip->GetCurSel(), 0);
  // An index past the end is clamped: 99 with three tabs selects tab 2.
  EXPECT_TRUE(strip->SelectItem(99));
  EXPECT_EQ(strip->GetCurSel(), 2);
  EXPECT_EQ(log_.lines, (std::vector<std::string>{"select 2,0"}));
  EXPECT_TRUE(selected(2));
  EXPECT_FALSE(selected(0));
  log_.lines.clear();
  EXPECT_TRUE(strip->SelectItem(2));
  EXPECT_TRUE(log_.lines.empty());
  for (const bool hide : {true, false}) {
    SCOPED_TRACE(hide ? "hidden" : "disabled");
    ASSERT_TRUE(strip->SelectItem(0));
    if (hide)
      strip->GetItemAt(1)->SetVisible(false);
    else
      strip->GetItemAt(1)->SetEnabled(false);
    log_.lines.clear();
    // A refused target still costs the old selection: the current index goes from 0 to -1 and tab
    // 0 is deselected, without a notification. A false result therefore does not mean that nothing
    // changed.
    EXPECT_FALSE(strip->SelectItem(1));
    EXPECT_EQ(strip->GetCurSel(), -1);
    EXPECT_FALSE(selected(0));
    EXPECT_TRUE(log_.lines.empty());
    strip->GetItemAt(1)->SetVisible(true);
    strip->GetItemAt(1)->SetEnabled(true);
  }
  ASSERT_TRUE(strip->SelectItem(0));
  // Clamping works only at the upper end: -1 is refused and clears the selection instead of
  // becoming 0.
  EXPECT_FALSE(strip->SelectItem(-1));
  EXPECT_EQ(strip->GetCurSel(), -1);
}

TEST_F(TabListTest, RemovingTheCurrentTabSelectsTheNearestBeforeItWithoutFocus) {
  CTabListUI* strip = open(4);
  // The last tab goes: the search starts where it stood and walks back
  // over the disabled tab before it.
  ASSERT_TRUE(strip->SelectItem(3));
  strip->SetFocus();
  pump();
  strip->GetItemAt(2)->SetEnabled(false);
  log_.lines.clear();
  ASSERT_TRUE(strip->RemoveAt(3));
  EXPECT_EQ(strip->GetCurSel(), 1);
  // The second number is -1, where the move from tab 0 to tab 2 in the test above gave 0: the
  // removed tab is not reported as the previous one.
  EXPECT_EQ(log_.lines, (std::vector<std::string>{"select 1,-1"}));
  EXPECT_EQ(host_->manager().GetFocus(), strip);
  for (int i = 0; i < strip->GetCount(); ++i) EXPECT_EQ(AsTabListItem(strip->GetItemAt(i))->GetIndex(), i);
  // Removing a tab before the current one keeps the current tab.
  strip->GetItemAt(2)->SetEnabled(true);
  ASSERT_TRUE(strip->SelectItem(2));
  // Compared by pointer because the index shifts: with tab 0 gone, the current tab moves from 2 to
  // 1.
  CControlUI* current = strip->GetItemAt(2);
  ASSERT_TRUE(strip->Remove(strip->GetItemAt(0)));
  EXPECT_EQ(strip->GetItemAt(strip->GetCurSel()), current);
  EXPECT_FALSE(strip->RemoveAt(9));
}

TEST_F(TabListTest, KeysMoveOnlyAlongTheStripAndTheWheelMovesOneTab) {
  struct Case {
    bool vertical;
    char16_t key;
    int expected;  // from tab 1 of 3
  };
  // Starting in the middle lets a step either way show; keys across the strip's direction must
  // leave tab 1 current.
  const Case cases[] = {
      {false, kRight, 2},  {false, kLeft, 0},    {false, kKeyDown, 1},     {false, kKeyUp, 1},
      {true, kKeyDown, 2}, {true, kKeyUp, 0},    {true, kRight, 1},        {true, kLeft, 1},
      {false, kKeyEnd, 2}, {false, kKeyHome, 0}, {false, kKeyPageDown, 2}, {false, kKeyPageUp, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.vertical) + " key " + std::to_string(int(c.key)));
    CTabListUI* strip = open(3, c.vertical);
    ASSERT_TRUE(strip->SelectItem(1));
    send(kEventKeyDown, c.key);
    EXPECT_EQ(strip->GetCurSel(), c.expected);
    host_.reset();
  }
  CTabListUI* strip = open(3);
  send(kEventScrollWheel, 0, 1);
  EXPECT_EQ(strip->GetCurSel(), 1);
  EXPECT_NE(host_->manager().GetFocus(), strip->GetItemAt(1));
  send(kEventScrollWheel, 0, 1);
  // The selection is already on the last tab, 2, so this step must neither wrap nor clear it.
  send(kEventScrollWheel, 0, 1);
  EXPECT_EQ(strip->GetCurSel(), 2);
  // A wParam of 0 steps back, where 1 stepped forward.
  send(kEventScrollWheel, 0, 0);
  EXPECT_EQ(strip->GetCurSel(), 1);
}

TEST_F(TabListTest, HorizontalTabsSitSideBySideAndVerticalOnesStack) {
  CTabListUI* strip = open(3);
  EXPECT_EQ(strip->GetItemAt(1)->GetPos().left, 60);
  EXPECT_EQ(strip->GetItemAt(1)->GetPos().top, 0);
  host_.reset();
  strip = open(3, true);
  EXPECT_EQ(strip->GetItemAt(1)->GetPos().left, 0);
  EXPECT_EQ(strip->GetItemAt(1)->GetPos().top, 24);
}

TEST_F(TabListTest, AContainerTabThatDoesNotSelectOnClickStillSendsItemClick) {
  CTabListUI* strip = open(2);
  auto* box = new CTabListContainerElementUI;
  box->SetNoSelectOnClick(true);
  box->SetFixedWidth(60);
  ASSERT_TRUE(strip->Add(box));
  pump();
  log_.lines.clear();
  TEventRecordUI event;
  event.type = kEventButtonDown;
  box->DoEvent(event);
  event.type = kEventButtonUp;
  box->DoEvent(event);
  pump();
  EXPECT_EQ(log_.lines, (std::vector<std::string>{"click 0,0"}));
  EXPECT_FALSE(box->IsSelected());
  EXPECT_EQ(strip->GetCurSel(), 0);
  // The same click with the flag off selects the box, which was added after two labels and so has
  // index 2.
  box->SetNoSelectOnClick(false);
  event.type = kEventButtonDown;
  box->DoEvent(event);
  event.type = kEventButtonUp;
  box->DoEvent(event);
  pump();
  EXPECT_TRUE(box->IsSelected());
  EXPECT_EQ(strip->GetCurSel(), 2);
}

}  // namespace
}  // namespace UiLib::testing
