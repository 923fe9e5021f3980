// The list with its header and rows on a live window: selection and its
// "itemselect" notifications, removal of the current row, keys and the
// wheel with indexes at and past the ends, the header's column count and
// separator drags, link areas of text rows and the record images a row
// fails to draw.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/window/SurfaceReader.h"
#include "platform/window/WindowPainting.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/ListContainerElementUI.h"
#include "ui/toolkit/controls/ListElementUI.h"
#include "ui/toolkit/controls/ListHeaderUI.h"
#include "ui/toolkit/controls/ListUI.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

// The notifications of one type, as "wparam,lparam" texts, and their senders.
class NotifyLog : public INotifyUI {
 public:
  void Notify(TNotifyRecordUI& n) override {
    // An entry reads "type sender wparam,lparam", for example "itemselect list 1,0". A
    // notification without a sender keeps the separating space, with an empty name in its place.
    entries.push_back(std::string(n.type.GetLength() ? "" : "") + toAscii(n.type) + " " +
                      toAscii(n.sender ? n.sender->GetName() : CUIString()) + " " + std::to_string(long(n.wParam)) +
                      "," + std::to_string(long(n.lParam)));
  }
  // Returns the entries of one type in the order they arrived, with the type cut off, so
  // "itemselect list 0,-1" becomes "list 0,-1".
  std::vector<std::string> of(const std::string& type) const {
    std::vector<std::string> out;
    for (const std::string& e : entries)
      if (e.compare(0, type.size() + 1, type + " ") == 0) out.push_back(e.substr(type.size() + 1));
    return out;
  }
  static std::string toAscii(const CUIString& s) {
    std::string out;
    // Each UTF-16 unit is cut down to one char, so only ASCII types and names come out readable.
    // The names used in these tests keep to that.
    for (int i = 0; i < s.GetLength(); ++i) out += char(s[i]);
    return out;
  }
  std::vector<std::string> entries;
};

class ListTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    setTestDpi(96);
  }

  // A list of `rows` label rows named r0, r1 ... of 20 pixels under a
  // header of `columns` items, in a 300 x 200 window.
  CListUI* open(int rows, int columns = 3) {
    list_ = new CListUI;
    list_->SetName(u"list");
    // Header items go in through the list's own Add, like rows, yet they end up in its header:
    // GetItemAt(0) is still the first row.
    for (int c = 0; c < columns; ++c) {
      auto* item = new CListHeaderItemUI;
      item->SetFixedWidth(60);
      item->SetFixedHeight(20);
      list_->Add(item);
    }
    for (int r = 0; r < rows; ++r) list_->Add(row(r));
    // A lambda cannot capture a member by its name alone, so the pointer is copied to a local
    // first.
    CListUI* list = list_;
    host_ = std::make_unique<ManagerHost>(ManagerHost::Options{
        .rect = {100, 100, 400, 300}, .onCreate = [list](CWindowManagerUI& m) { m.AttachRoot(list); }});
    // Whatever is sent before this line is not in the log, so a test starts without entries from
    // building the list.
    host_->manager().AddNotifier(&log_);
    pump();
    return list_;
  }
  static CListLabelElementUI* row(int r) {
    auto* element = new CListLabelElementUI;
    element->SetFixedHeight(20);
    // The name has one digit, so it repeats every ten rows: row 12 is called r2 again. Tell rows
    // apart by index or pointer in longer lists.
    const std::u16string name = u"r" + std::u16string(1, char16_t(u'0' + r % 10));
    element->SetName(name.c_str());
    return element;
  }
  // Hands the key straight to the list, whatever control has the focus, and then lets the window
  // handle what follows from it.
  void key(char16_t vk) {
    TEventRecordUI event;
    event.type = kEventKeyDown;
    event.key = vk;
    list_->DoEvent(event);
    pump();
  }
  void wheel(bool down) {
    TEventRecordUI event;
    event.type = kEventScrollWheel;
    // 1 turns the wheel towards higher rows and 0 towards lower ones.
    event.wParam = down ? 1 : 0;
    list_->DoEvent(event);
    pump();
  }

  // Set by open(). key() and wheel() use it unchecked, so a test has to open a list before it
  // sends events.
  CListUI* list_ = nullptr;
  std::unique_ptr<ManagerHost> host_;
  NotifyLog log_;
};

TEST_F(ListTest, SelectionSendsItemSelectWithTheNewAndThePreviousIndex) {
  CListUI* list = open(3);
  key(kKeyDown);
  key(kKeyDown);
  // wParam is the new index and lParam the one before it. The first press starts from no
  // selection, hence the -1.
  EXPECT_EQ(log_.of("itemselect"), (std::vector<std::string>{"list 0,-1", "list 1,0"}));
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_TRUE(AsListItem(list->GetItemAt(1))->IsSelected());
  EXPECT_FALSE(AsListItem(list->GetItemAt(0))->IsSelected());
  // -1 unselects and answers false without a notification; so do indexes
  // past the rows, hidden and disabled rows.
  log_.entries.clear();
  // False does not mean that nothing changed: this call still clears the selection, as the next
  // two checks show.
  EXPECT_FALSE(list->SelectItem(-1));
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_FALSE(AsListItem(list->GetItemAt(1))->IsSelected());
  EXPECT_FALSE(list->SelectItem(3));
  EXPECT_FALSE(list->SelectItem(1 << 30));
  list->GetItemAt(2)->SetEnabled(false);
  EXPECT_FALSE(list->SelectItem(2));
  EXPECT_TRUE(log_.of("itemselect").empty());
  // The same index answers true and sends nothing.
  EXPECT_TRUE(list->SelectItem(0));
  EXPECT_TRUE(list->SelectItem(0));
  EXPECT_EQ(log_.of("itemselect"), (std::vector<std::string>{"list 0,-1"}));
  // Hiding the selected row clears the list's selection.
  list->GetItemAt(0)->SetVisible(false);
  EXPECT_EQ(list->GetCurSel(), -1);
}

TEST_F(ListTest, RemovingTheCurrentRowSelectsByTheRule) {
  struct Case {
    const char* name;
    int rows;
    int current;
    std::vector<int> disabled;
    // It counts in the shortened list, while `current` and `disabled` count before the removal.
    // With 4 rows, current 0 and row 1 disabled, the disabled row moves to 0 and the first
    // selectable one is then 1.
    int expected;  // the new current index after the removal
  };
  const Case cases[] = {
      {"middle: the row that now holds the index", 3, 1, {}, 1},
      {"last: the row before it", 3, 2, {}, 1},
      {"only selectable row: none", 3, 1, {0, 2}, -1},
      {"the next is disabled: the nearest before", 4, 1, {2}, 0},
      {"none before: the first selectable after", 4, 0, {1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CListUI* list = open(c.rows);
    // Selecting comes before disabling, and the log is cleared after both, so that it holds only
    // what the removal sends.
    ASSERT_TRUE(list->SelectItem(c.current));
    for (int d : c.disabled) list->GetItemAt(d)->SetEnabled(false);
    log_.entries.clear();
    ASSERT_TRUE(list->RemoveAt(c.current));
    pump();
    EXPECT_EQ(list->GetCurSel(), c.expected);
    // The previous index is reported as -1, not as the index of the removed row, even when the new
    // index has the same value.
    if (c.expected >= 0)
      EXPECT_EQ(log_.of("itemselect"), (std::vector<std::string>{"list " + std::to_string(c.expected) + ",-1"}));
    else
      EXPECT_TRUE(log_.of("itemselect").empty());
    // The rows behind the gap have to be renumbered, or their own index would no longer match
    // their place in the list.
    for (int i = 0; i < list->GetCount(); ++i) EXPECT_EQ(AsListItem(list->GetItemAt(i))->GetIndex(), i);
    // Closes this window before the next open(). Assigning a new host would build the second
    // window while the first still exists.
    host_.reset();
  }
}

TEST_F(ListTest, RemovingRowsBeforeTheCurrentOneKeepsItsRow) {
  CListUI* list = open(4);
  ASSERT_TRUE(list->SelectItem(2));
  // The pointer tells whether the same row stays current, which the index alone cannot show, since
  // it changes from 2 to 1 when row 0 goes.
  CControlUI* current = list->GetItemAt(2);
  ASSERT_TRUE(list->RemoveAt(0));
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_EQ(list->GetItemAt(1), current);
  EXPECT_FALSE(list->RemoveAt(7));
  EXPECT_FALSE(list->RemoveAt(-1));
  // A row that was not added to this list: Remove has to refuse it instead of taking out some
  // other row.
  CListLabelElementUI stranger;
  EXPECT_FALSE(list->Remove(&stranger));
  // Inserting before it moves the current index along.
  ASSERT_TRUE(list->AddAt(row(9), 0));
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_EQ(list->GetItemAt(2), current);
  list->RemoveAll();
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(ListTest, KeysAndTheWheelStayInsideTheRows) {
  CListUI* list = open(3);
  key(kKeyUp);  // from none: the first selectable row
  EXPECT_EQ(list->GetCurSel(), 0);
  key(kKeyUp);
  EXPECT_EQ(list->GetCurSel(), 0);
  key(kKeyEnd);
  EXPECT_EQ(list->GetCurSel(), 2);
  key(kKeyDown);
  EXPECT_EQ(list->GetCurSel(), 2);
  key(kKeyHome);
  EXPECT_EQ(list->GetCurSel(), 0);
  list->SetAttribute(u"scrollselect", u"true");
  // Three steps down from row 0 in a list of three: 0 to 1, 1 to 2, and the last one stays at 2.
  wheel(true);
  wheel(true);
  wheel(true);
  EXPECT_EQ(list->GetCurSel(), 2);
  wheel(false);
  EXPECT_EQ(list->GetCurSel(), 1);
  // An empty list: nothing to select, nothing breaks.
  list->RemoveAll();
  log_.entries.clear();
  key(kKeyDown);
  key(kKeyEnd);
  wheel(true);
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_TRUE(log_.of("itemselect").empty());
}

TEST_F(ListTest, ScrollSelectWithoutSelectableRowsNeitherSelectsNorScrolls) {
  // 30 rows of 20 pixels make 600, far more than the 200 pixel window, so there is room to scroll
  // and an unchanged position means something.
  CListUI* list = open(30);
  list->SetAttribute(u"scrollselect", u"true");
  list->EnableScrollBar(true, false);
  pump();
  for (int i = 0; i < list->GetCount(); ++i) list->GetItemAt(i)->SetEnabled(false);
  const CUISize before = list->GetScrollPos();
  wheel(true);
  EXPECT_EQ(list->GetScrollPos().cy, before.cy);
  EXPECT_EQ(list->GetCurSel(), -1);
  // Without scroll-select the wheel scrolls.
  list->SetAttribute(u"scrollselect", u"false");
  wheel(true);
  EXPECT_GT(list->GetScrollPos().cy, before.cy);
}

TEST_F(ListTest, UpAndDownWithFocusRectanglesMoveFocusIntoTheCurrentRowOnly) {
  CListUI* list = open(3);
  ASSERT_TRUE(list->SelectItem(1));
  host_->manager().SetFocus(list);
  pump();
  // With the focus rectangle shown, the down key moves the focus from the list into row 1 and
  // leaves the selection alone. Without it the same key would select row 2.
  host_->manager().SetFocusRectShown(true);
  log_.entries.clear();
  key(kKeyDown);
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_EQ(host_->manager().GetFocus(), list->GetItemAt(1));
  EXPECT_TRUE(log_.of("itemselect").empty());
}

TEST_F(ListTest, TheHeaderGivesAtMost32Columns) {
  CListUI* list = open(2, 33);
  EXPECT_EQ(list->GetHeader()->GetCount(), 33);
  // The header keeps all 33 items, but the list's record stops at 32 columns, so the last valid
  // index of columnRects is 31.
  EXPECT_EQ(list->GetListInfo()->columns, 32);
  // The header items are 60 wide from the left edge.
  EXPECT_EQ(list->GetListInfo()->columnRects[0].left, 0);
  EXPECT_EQ(list->GetListInfo()->columnRects[0].right, 60);
  // The rectangles are not cut at the window's edge: column 31 starts at 1860 in a window 300
  // wide.
  EXPECT_EQ(list->GetListInfo()->columnRects[31].left, 31 * 60);
}

TEST_F(ListTest, ANewHeaderReplacesOnlyAnEmptyOne) {
  CListUI* list = open(2, 0);
  auto* header = new CListHeaderUI;
  ASSERT_TRUE(list->Add(header));
  EXPECT_EQ(list->GetHeader(), header);
  // One item is enough to make the header count as filled, so the next header does not replace it.
  header->Add(new CListHeaderItemUI);
  auto* second = new CListHeaderUI;
  // Add answers true here as well, so its result does not tell whether the header was exchanged.
  ASSERT_TRUE(list->Add(second));
  EXPECT_EQ(list->GetHeader(), header);
  // The list forgets a header taken away from it.
  ASSERT_TRUE(list->Remove(header));
  EXPECT_EQ(list->GetHeader(), nullptr);
  pump();
  // Runs the layout once more while the list has no header, which it must survive.
  list->SetPos(list->GetPos());
  key(kKeyDown);
  EXPECT_EQ(list->GetCurSel(), 0);
}

TEST_F(ListTest, NegativeOrZeroWidthsNeverGiveANegativeColumn) {
  for (const char16_t* width : {u"-50", u"0", u"-1px", u"-99999"}) {
    CListUI* list = open(1, 3);
    auto* item = static_cast<CListHeaderItemUI*>(list->GetHeader()->GetItemAt(1));
    item->SetAttribute(u"width", width);
    list->NeedUpdate();
    pump();
    // A width of zero is accepted; only a right edge to the left of the left edge fails.
    for (int c = 0; c < list->GetListInfo()->columns; ++c)
      EXPECT_GE(list->GetListInfo()->columnRects[c].right - list->GetListInfo()->columnRects[c].left, 0);
    host_.reset();
  }
}

// Drags and presses on a header item 100 wide at x 0..100.
class HeaderItemTest : public ::testing::Test {
 protected:
  void send(int type, int x) {
    TEventRecordUI event;
    event.type = type;
    // The events go directly to the item without a window. Only x matters to the cases; y 10 is
    // the middle of the item's 20 pixels.
    event.mousePoint = POINT{x, 10};
    item_->DoEvent(event);
  }
  void SetUp() override {
    header_ = std::make_unique<CListHeaderUI>();
    // The fixture owns the item through item_, so the header must not delete it as well.
    header_->SetAutoDestroy(false);
    item_ = std::make_unique<CListHeaderItemUI>();
    header_->Add(item_.get());
    item_->SetPos(RECT{0, 0, 100, 20});
  }
  // item_ is declared after header_ and therefore destroyed first. Emptying the header here keeps
  // it from holding a pointer to a deleted item.
  void TearDown() override { header_->RemoveAll(); }
  std::unique_ptr<CListHeaderUI> header_;
  std::unique_ptr<CListHeaderItemUI> item_;
};

TEST_F(HeaderItemTest, SeparatorDragsKeepTheMinimumWidth) {
  struct Case {
    const char* name;
    const char16_t* sepwidth;
    int pressX, moveX;
    // The right grip adds the mouse travel to 100: 98 to 130 gives 132. The left grip subtracts
    // it: 2 to 30 gives 72. From 98 to 10 would leave 12, which is refused, while 17 is accepted.
    int width;  // fixed width after the move (0: unchanged)
  };
  const Case cases[] = {
      {"right grip, wider", u"4", 98, 130, 132},
      {"right grip, in the slack", u"4", 93, 103, 110},
      {"right grip, below the minimum", u"4", 98, 10, 0},
      {"right grip, just above the minimum", u"4", 98, 15, 17},
      {"left grip, narrower", u"-4", 2, 30, 72},
      {"left grip, wider", u"-4", 2, -20, 122},
      {"no separator", u"0", 99, 150, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new header and item, since a width fixed by one drag would change the start
    // of the next.
    SetUp();
    item_->SetAttribute(u"sepwidth", c.sepwidth);
    send(kEventButtonDown, c.pressX);
    send(kEventMouseMove, c.moveX);
    send(kEventButtonUp, c.moveX);
    EXPECT_EQ(item_->GetFixedWidth(), c.width);
    EXPECT_EQ(item_->GetButtonState() & CListHeaderItemUI::kDragging, 0u);
    TearDown();
  }
}

TEST_F(HeaderItemTest, SeparatorWidthsSetTheCursorFlagAndTheGrip) {
  EXPECT_EQ(item_->GetControlFlags(), uint32_t{kControlSetCursor});
  item_->SetAttribute(u"sepwidth", u"0");
  EXPECT_EQ(item_->GetControlFlags(), 0u);
  item_->SetAttribute(u"sepwidth", u"-6");
  // A negative width puts the grip at the left edge, here 0 to 6. Passing true adds the slack of 4
  // pixels, which gives 10.
  EXPECT_EQ(item_->GetThumbRect(false).left, 0);
  EXPECT_EQ(item_->GetThumbRect(false).right, 6);
  EXPECT_EQ(item_->GetThumbRect(true).right, 10);
  item_->SetEnabled(false);
  EXPECT_EQ(item_->GetControlFlags(), 0u);
}

TEST_F(ListTest, HeaderClickComesFromPressesOutsideTheSeparatorOnly) {
  CListUI* list = open(1, 2);
  auto* item = static_cast<CListHeaderItemUI*>(list->GetHeader()->GetItemAt(0));
  item->SetName(u"h0");
  const auto press = [&](int x) {
    move(*host_, {x, 10});
    click(*host_, {x, 10});
  };
  struct Case {
    const char* name;
    bool draggable;
    bool enabled;
    // The item covers x 0 to 60. 58 is on the separator and 53 only in its slack, and both
    // suppress the click even when dragging is off.
    int x;
    bool sent;
  };
  const Case cases[] = {
      {"draggable, middle", true, true, 30, true},           {"not draggable, middle", false, true, 30, true},
      {"draggable, separator", true, true, 58, false},       {"not draggable, separator", false, true, 58, false},
      {"draggable, separator slack", true, true, 53, false}, {"disabled", true, false, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    item->SetAttribute(u"dragable", c.draggable ? u"true" : u"false");
    item->SetEnabled(c.enabled);
    log_.entries.clear();
    press(c.x);
    EXPECT_EQ(log_.of("headerclick").size(), c.sent ? 1u : 0u);
  }
}

// Cell texts with links for text rows.
class LinkTexts : public IListTextCallbackUI {
 public:
  const char16_t* GetItemText(CControlUI*, int, int column) override {
    // Five links here and four in the other column make nine, one more than a row keeps.
    return column == 0 ? u"<a a>1</a> <a b>2</a> <a c>3</a> <a d>4</a> <a e>5</a>"
                       : u"<a f>6</a> <a g>7</a> <a h>8</a> <a i>9</a>";
  }
};

TEST_F(ListTest, ATextRowKeepsTheFirstEightLinksOfItsColumns) {
  CListUI* list = open(0, 2);
  // Two columns of 150 fill the 300 pixel window, which leaves room for the links of both.
  list->GetHeader()->GetItemAt(0)->SetFixedWidth(150);
  list->GetHeader()->GetItemAt(1)->SetFixedWidth(150);
  list->SetAttribute(u"itemshowhtml", u"true");
  LinkTexts texts;
  list->SetTextCallback(&texts);
  auto* text = new CListTextElementUI;
  text->SetName(u"t");
  text->SetFixedHeight(20);
  list->Add(text);
  list->NeedUpdate();
  pump();
  win::InvalidateRect(host_->window(), nullptr, false);
  pump();
  ASSERT_EQ(text->GetLinkCount(), 8);
  // Links are numbered on across the columns: 0 to 4 come from the first, so index 7 is the third
  // of the second, "h".
  EXPECT_EQ(NotifyLog::toAscii(text->GetLinkText(7)), "h");
  EXPECT_EQ(text->GetControlFlags(), 6u);
  // A click on the last link sends its index; beyond the links, nothing.
  const CUIRect last = text->GetLinkRect(7);
  log_.entries.clear();
  move(*host_, {last.left + 1, last.top + 2});
  click(*host_, {last.left + 1, last.top + 2});
  EXPECT_EQ(log_.of("link"), (std::vector<std::string>{"t 7,0"}));
  log_.entries.clear();
  move(*host_, {last.right + 12, last.top + 2});
  click(*host_, {last.right + 12, last.top + 2});
  EXPECT_TRUE(log_.of("link").empty());
}

TEST_F(ListTest, ARecordImageThatCannotBeDrawnIsClearedOnce) {
  CListUI* list = open(3);
  list->SetAttribute(u"itembkimage", u"file='missing.png'");
  list->SetAttribute(u"itemselectedimage", u"file='missing-too.png'");
  // With row 1 selected and the others not, one paint tries both images.
  list->SelectItem(1);
  win::InvalidateRect(host_->window(), nullptr, false);
  pump();
  // The failed draw empties the text in the list's record, so a later paint finds no image there
  // to try again.
  EXPECT_TRUE(list->GetListInfo()->bkImage.IsEmpty());
  EXPECT_TRUE(list->GetListInfo()->selectedImage.IsEmpty());
}

TEST_F(ListTest, ContainerRowsSelectOnReleaseAndActivateOnSpaceOnly) {
  CListUI* list = open(0);
  auto* row = new CListContainerElementUI;
  row->SetName(u"c");
  row->SetFixedHeight(30);
  list->Add(row);
  list->NeedUpdate();
  pump();
  const CUIRect r = row->GetPos();
  move(*host_, {r.left + 5, r.top + 5});
  press(*host_, {r.left + 5, r.top + 5}, win::MouseButton::Left, true);
  // The press alone must not select; the selection and the single "itemclick" are checked after
  // the release.
  EXPECT_EQ(list->GetCurSel(), -1);
  press(*host_, {r.left + 5, r.top + 5}, win::MouseButton::Left, false);
  EXPECT_EQ(list->GetCurSel(), 0);
  EXPECT_EQ(log_.of("itemclick").size(), 1u);
  TEventRecordUI dbl;
  dbl.type = kEventDoubleClick;
  // Sent directly to the row, like the space key below, so neither depends on the focus or on
  // click timing.
  row->DoEvent(dbl);
  EXPECT_TRUE(log_.of("itemactivate").empty());
  TEventRecordUI space;
  space.type = kEventKeyDown;
  space.key = kKeySpace;
  row->DoEvent(space);
  EXPECT_EQ(log_.of("itemactivate").size(), 1u);
}

}  // namespace
}  // namespace UiLib::testing
