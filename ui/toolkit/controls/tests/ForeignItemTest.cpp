// Items of one list-like container placed inside another. The tab strip's
// items answer "ListItem" and "IListOwner" as the list's rows and owners do,
// with interfaces of their own: a container takes a child as its row only
// when it is of its own item kind and treats any other as a plain child (no
// owner, no index, never current), through selection, insertion, moves,
// removal, keys, the wheel, the item's own events, painting and the combo's
// pop-up and text. The sanitizer build stops at any call made through the
// other kind's table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/window/WindowConstants.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/builder/MarkupBuilderUI.h"
#include "ui/toolkit/controls/ComboBoxUI.h"
#include "ui/toolkit/controls/ComboUI.h"
#include "ui/toolkit/controls/ComboWnd.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/ListContainerElementUI.h"
#include "ui/toolkit/controls/ListElementUI.h"
#include "ui/toolkit/controls/ListUI.h"
#include "ui/toolkit/controls/TabListElementUI.h"
#include "ui/toolkit/controls/TabListUI.h"
#include "ui/toolkit/controls/TreeViewUI.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing::foreign_items {
namespace {

namespace win = platform::window;

// Whose items a control is (or holds).
enum class Family { kList, kTab };

// What a control is as an item of either family, by its type alone: its
// index and owner, or -1 and none when it is neither.
IListItemUI* listRow(CControlUI* item) { return dynamic_cast<IListItemUI*>(item); }
ITabListItemUI* tabItem(CControlUI* item) { return dynamic_cast<ITabListItemUI*>(item); }
int itemIndex(CControlUI* item) {
  if (IListItemUI* row = listRow(item)) return row->GetIndex();
  if (ITabListItemUI* tab = tabItem(item)) return tab->GetIndex();
  return -1;
}
const void* itemOwner(CControlUI* item) {
  if (IListItemUI* row = listRow(item)) return row->GetOwner();
  if (ITabListItemUI* tab = tabItem(item)) return tab->GetOwner();
  return nullptr;
}
const void* ownerPart(CControlUI* container) {
  if (auto* owner = dynamic_cast<IListOwnerUI*>(container)) return owner;
  return dynamic_cast<ITabListOwnerUI*>(container);
}
int curSel(CControlUI* container) {
  if (auto* owner = dynamic_cast<IListOwnerUI*>(container)) return owner->GetCurSel();
  return dynamic_cast<ITabListOwnerUI*>(container)->GetCurSel();
}
bool selectItem(CControlUI* container, int index) {
  if (auto* owner = dynamic_cast<IListOwnerUI*>(container)) return owner->SelectItem(index);
  return dynamic_cast<ITabListOwnerUI*>(container)->SelectItem(index);
}

TEventRecordUI event(int type, char16_t key = 0, WPARAM wParam = 0) {
  TEventRecordUI e;
  e.type = type;
  e.key = key;
  e.wParam = wParam;
  return e;
}

// What a pointer, a click, a double click and keys do to an item.
void handle(CControlUI* item) {
  for (TEventRecordUI e : {event(kEventMouseEnter), event(kEventButtonDown), event(kEventMouseMove),
                           event(kEventButtonUp), event(kEventRightButtonDown), event(kEventDoubleClick),
                           event(kEventKeyDown, kKeyReturn), event(kEventKeyDown, kKeySpace), event(kEventSetCursor),
                           event(kEventScrollWheel, 0, 1), event(kEventMouseLeave)}) {
    item->DoEvent(e);
  }
}

// The "itemselect" indexes each sender sent.
class SelectLog : public INotifyUI {
 public:
  void Notify(TNotifyRecordUI& n) override {
    if (n.type == u"itemselect") selected.push_back(int(n.wParam));
  }
  std::vector<int> selected;
};

class ForeignItems : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    setTestDpi(96);
  }
  void TearDown() override {
    host_.reset();
    ManagerTest::TearDown();
  }
  // A window of 300 x 200 whose root the markup builds.
  void build(const std::string& markup) {
    host_ = std::make_unique<ManagerHost>(
        ManagerHost::Options{.rect = {100, 100, 400, 300}, .onCreate = [&markup](CWindowManagerUI& m) {
                               CMarkupBuilderUI builder;
                               ASSERT_TRUE(builder.LoadMarkup(markup.data(), markup.size()));
                               CControlUI* root = builder.Build(nullptr, &m, nullptr);
                               ASSERT_NE(root, nullptr);
                               m.AttachRoot(root);
                             }});
    host_->manager().AddNotifier(&log_);
    pump();
  }
  // A window of 300 x 200 showing `control`.
  void host(CControlUI* control) {
    auto* root = new CVerticalLayoutUI;
    root->Add(control);
    host_ = std::make_unique<ManagerHost>(ManagerHost::Options{
        .rect = {100, 100, 400, 300}, .onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
    host_->manager().AddNotifier(&log_);
    pump();
  }
  CControlUI* find(const char16_t* name) {
    CControlUI* control = host_->manager().FindControlByName(name);
    EXPECT_NE(control, nullptr);
    return control;
  }
  // The foreign item is none of `container`'s rows: no owner, no index,
  // not current, never announced as selected.
  void expectPlainChild(CControlUI* container, CControlUI* item) {
    EXPECT_EQ(itemOwner(item), nullptr);
    EXPECT_EQ(itemIndex(item), -1);
    const int at = static_cast<CContainerUI*>(container->GetInterface(u"Container"))->GetItemIndex(item);
    EXPECT_NE(curSel(container), at);
    for (int index : log_.selected) EXPECT_NE(index, at);
  }
  // Every row of the container's own kind knows its place and owner.
  void expectRowsNumbered(CControlUI* container, Family family) {
    auto* items = static_cast<CContainerUI*>(container->GetInterface(u"Container"));
    for (int i = 0; i < items->GetCount(); ++i) {
      CControlUI* item = items->GetItemAt(i);
      const bool own = family == Family::kList ? listRow(item) != nullptr : tabItem(item) != nullptr;
      if (!own) continue;
      EXPECT_EQ(itemIndex(item), i) << i;
      EXPECT_EQ(itemOwner(item), ownerPart(container)) << i;
    }
  }
  static POINT centre(CControlUI* control) {
    const CUIRect& r = control->GetPos();
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  std::unique_ptr<ManagerHost> host_;
  SelectLog log_;
};

TEST_F(ForeignItems, ATabInAListIsAPlainChild) {
  build(
      "<Window><VerticalLayout><List name=\"list\">"
      "<ListLabelElement name=\"a\" text=\"a\" height=\"20\"/>"
      "<TabListLabelElement name=\"tab\" text=\"tab\" height=\"20\"/>"
      "<ListLabelElement name=\"b\" text=\"b\" height=\"20\"/>"
      "</List></VerticalLayout></Window>");
  auto* list = static_cast<CListUI*>(find(u"list")->GetInterface(u"List"));
  ASSERT_NE(list, nullptr);
  CControlUI* tab = find(u"tab");
  ASSERT_EQ(list->GetItemIndex(tab), 1);
  // The tab still answers what it answers; the list does not take it as a row.
  EXPECT_NE(tab->GetInterface(u"ListItem"), nullptr);
  EXPECT_EQ(AsListItem(tab), nullptr);
  expectRowsNumbered(list, Family::kList);
  expectPlainChild(list, tab);

  EXPECT_FALSE(list->SelectItem(1));
  EXPECT_FALSE(list->ExpandItem(1));
  EXPECT_EQ(list->GetExpandedItem(), -1);
  EXPECT_TRUE(list->SelectItem(2));
  EXPECT_EQ(log_.selected, (std::vector<int>{2}));
  // Clicked, hovered and keyed, the tab leaves the list's selection alone.
  click(*host_, centre(tab));
  handle(tab);
  pump();
  EXPECT_EQ(list->GetCurSel(), 2);
  TEventRecordUI home = event(kEventKeyDown, kKeyHome), end = event(kEventKeyDown, kKeyEnd);
  list->DoEvent(home);
  EXPECT_EQ(list->GetCurSel(), 0);
  list->DoEvent(end);
  EXPECT_EQ(list->GetCurSel(), 2);
  for (char16_t key : {kKeyUp, kKeyDown, kKeyUp}) {
    TEventRecordUI e = event(kEventKeyDown, key);
    list->DoEvent(e);
    expectPlainChild(list, tab);
  }
  pump();

  // Inserted before it, moved past it and removed around it, the rows are
  // numbered by place and the tab by nothing.
  log_.selected.clear();
  ASSERT_TRUE(list->SelectItem(2));
  auto* c = new CListLabelElementUI;
  c->SetText(u"c");
  ASSERT_TRUE(list->AddAt(c, 1));
  EXPECT_EQ(list->GetCurSel(), 3);
  EXPECT_TRUE(list->SetItemIndex(tab, 0));
  EXPECT_EQ(list->GetCurSel(), 3);
  expectRowsNumbered(list, Family::kList);
  expectPlainChild(list, tab);
  pump();
  ASSERT_TRUE(list->Remove(tab));
  EXPECT_EQ(list->GetCurSel(), 2);
  expectRowsNumbered(list, Family::kList);
  EXPECT_EQ(list->GetItemAt(2), find(u"b"));
  pump();
}

TEST_F(ForeignItems, ATabInAComboIsAPlainChildInTheBoxAndThePopup) {
  build(
      "<Window><Container><Combo name=\"combo\" float=\"true\" pos=\"10,10,190,34\">"
      "<ListLabelElement name=\"a\" text=\"a\" height=\"20\"/>"
      "<TabListLabelElement name=\"tab\" text=\"tab\" height=\"20\"/>"
      "<ListLabelElement name=\"b\" text=\"b\" height=\"20\"/>"
      "</Combo></Container></Window>");
  auto* combo = static_cast<CComboUI*>(find(u"combo")->GetInterface(u"Combo"));
  ASSERT_NE(combo, nullptr);
  CControlUI* tab = find(u"tab");
  expectRowsNumbered(combo, Family::kList);
  expectPlainChild(combo, tab);

  // Never current, so the box never shows it as the current row's text.
  EXPECT_FALSE(combo->SelectItem(1));
  EXPECT_EQ(CUIString(combo->GetText()), u"");
  EXPECT_TRUE(combo->SelectItem(0));
  EXPECT_EQ(CUIString(combo->GetText()), u"a");
  combo->Invalidate();
  pump();

  // In the open pop-up the tab takes clicks and keys as any control does;
  // End selects the last row past it.
  click(*host_, {50, 20});
  ASSERT_NE(combo->GetPopup(), nullptr);
  EXPECT_EQ(tab->GetParent(), combo->GetPopup()->GetLayout());
  handle(tab);
  pump();
  ASSERT_NE(combo->GetPopup(), nullptr);
  EXPECT_EQ(combo->GetCurSel(), 0);
  win::injectKey(win::VK_END, true);
  win::injectKey(win::VK_END, false);
  pump();
  EXPECT_EQ(combo->GetCurSel(), 2);
  EXPECT_EQ(CUIString(combo->GetText()), u"b");
  combo->ClosePopup();
  pump();
  EXPECT_EQ(tab->GetParent(), combo);
  for (TEventRecordUI e : {event(kEventScrollWheel, 0, 0), event(kEventKeyDown, kKeyUp), event(kEventKeyDown, kKeyDown),
                           event(kEventKeyDown, kKeyHome)}) {
    combo->DoEvent(e);
    expectPlainChild(combo, tab);
  }
  pump();

  log_.selected.clear();
  ASSERT_TRUE(combo->SelectItem(2));
  auto* c = new CListLabelElementUI;
  c->SetText(u"c");
  ASSERT_TRUE(combo->AddAt(c, 0));
  EXPECT_EQ(combo->GetCurSel(), 3);
  EXPECT_TRUE(combo->SetItemIndex(tab, 3));
  EXPECT_EQ(combo->GetCurSel(), 2);
  expectRowsNumbered(combo, Family::kList);
  expectPlainChild(combo, tab);
  ASSERT_TRUE(combo->Remove(tab));
  EXPECT_EQ(CUIString(combo->GetText()), u"b");
  expectRowsNumbered(combo, Family::kList);
  pump();
}

TEST_F(ForeignItems, AListRowInATabStripIsAPlainChild) {
  build(
      "<Window><VerticalLayout><TabList name=\"strip\" height=\"30\">"
      "<TabListLabelElement name=\"one\" text=\"one\" width=\"60\"/>"
      "<ListLabelElement name=\"row\" text=\"row\" width=\"60\"/>"
      "<TabListLabelElement name=\"two\" text=\"two\" width=\"60\"/>"
      "</TabList></VerticalLayout></Window>");
  auto* strip = static_cast<CTabListUI*>(find(u"strip")->GetInterface(u"TabList"));
  ASSERT_NE(strip, nullptr);
  CControlUI* row = find(u"row");
  EXPECT_NE(row->GetInterface(u"ListItem"), nullptr);
  EXPECT_EQ(AsTabListItem(row), nullptr);
  // The strip selected its first tab when it started.
  EXPECT_EQ(strip->GetCurSel(), 0);
  expectRowsNumbered(strip, Family::kTab);
  expectPlainChild(strip, row);

  EXPECT_FALSE(strip->SelectItem(1));
  EXPECT_TRUE(strip->SelectItem(2));
  click(*host_, centre(row));
  handle(row);
  pump();
  EXPECT_EQ(strip->GetCurSel(), 2);
  for (TEventRecordUI e : {event(kEventKeyDown, kKeyHome), event(kEventKeyDown, 0x27), event(kEventKeyDown, kKeyEnd),
                           event(kEventKeyDown, 0x25), event(kEventScrollWheel, 0, 0)}) {
    strip->DoEvent(e);
    expectPlainChild(strip, row);
  }
  pump();

  log_.selected.clear();
  ASSERT_TRUE(strip->SelectItem(2));
  auto* three = new CTabListLabelElementUI;
  three->SetText(u"three");
  ASSERT_TRUE(strip->AddAt(three, 1));
  EXPECT_EQ(strip->GetCurSel(), 3);
  EXPECT_TRUE(strip->SetItemIndex(row, 0));
  EXPECT_EQ(strip->GetCurSel(), 3);
  expectRowsNumbered(strip, Family::kTab);
  expectPlainChild(strip, row);
  pump();
  ASSERT_TRUE(strip->Remove(row));
  EXPECT_EQ(strip->GetCurSel(), 2);
  EXPECT_EQ(strip->GetItemAt(2), find(u"two"));
  expectRowsNumbered(strip, Family::kTab);
  pump();
}

struct ItemKind {
  const char* name;
  Family family;
  CControlUI* (*make)();
};

const ItemKind kItemKinds[] = {
    {"ListElement", Family::kList, []() -> CControlUI* { return new CListElementUI; }},
    {"ListLabelElement", Family::kList, []() -> CControlUI* { return new CListLabelElementUI; }},
    {"ListTextElement", Family::kList, []() -> CControlUI* { return new CListTextElementUI; }},
    {"ListContainerElement", Family::kList, []() -> CControlUI* { return new CListContainerElementUI; }},
    {"TreeNode", Family::kList, []() -> CControlUI* { return new CTreeNodeUI; }},
    {"TabListItem", Family::kTab, []() -> CControlUI* { return new CTabListElementUI; }},
    {"TabListLabelElement", Family::kTab, []() -> CControlUI* { return new CTabListLabelElementUI; }},
    {"TabListContainerElement", Family::kTab, []() -> CControlUI* { return new CTabListContainerElementUI; }},
};

struct ContainerKind {
  const char* name;
  Family family;
  CContainerUI* (*make)();
  CControlUI* (*makeRow)();  // a row of its own kind
};

CControlUI* labelRow() {
  auto* row = new CListLabelElementUI;
  row->SetText(u"row");
  return row;
}
CControlUI* tab() {
  auto* tab = new CTabListLabelElementUI;
  tab->SetText(u"tab");
  return tab;
}

const ContainerKind kContainerKinds[] = {
    {"List", Family::kList, []() -> CContainerUI* { return new CListUI; }, labelRow},
    {"TreeView", Family::kList, []() -> CContainerUI* { return new CTreeViewUI; },
     []() -> CControlUI* { return new CTreeNodeUI; }},
    {"Combo", Family::kList, []() -> CContainerUI* { return new CComboUI; }, labelRow},
    {"ComboBox", Family::kList, []() -> CContainerUI* { return new CComboBoxUI; }, labelRow},
    {"TabList", Family::kTab, []() -> CContainerUI* { return new CTabListUI; }, tab},
};

// Every item kind inside every list-like container, between two rows of the
// container's own kind: one of its own kind is a row, any other a plain child.
TEST_F(ForeignItems, EveryItemKindInEveryListLikeContainer) {
  for (const ContainerKind& kind : kContainerKinds) {
    for (const ItemKind& itemKind : kItemKinds) {
      SCOPED_TRACE(std::string(itemKind.name) + " in " + kind.name);
      const bool own = itemKind.family == kind.family;
      CContainerUI* container = kind.make();
      container->Add(kind.makeRow());
      container->Add(kind.makeRow());
      host(container);
      log_.selected.clear();
      CControlUI* item = itemKind.make();
      item->SetFixedWidth(60);
      item->SetFixedHeight(20);
      ASSERT_TRUE(container->AddAt(item, 1));
      expectRowsNumbered(container, kind.family);
      if (own) {
        EXPECT_EQ(itemIndex(item), 1);
        EXPECT_EQ(itemOwner(item), ownerPart(container));
        EXPECT_TRUE(selectItem(container, 1));
        EXPECT_EQ(curSel(container), 1);
      } else {
        expectPlainChild(container, item);
        EXPECT_FALSE(selectItem(container, 1));
      }
      if (auto* list = static_cast<CListUI*>(container->GetInterface(u"List"))) {
        const bool expanded = list->ExpandItem(1);
        if (!own) {
          EXPECT_FALSE(expanded);
        }
        list->ExpandItem(1, false);
      }
      ASSERT_TRUE(selectItem(container, 2));
      pump();

      handle(item);
      pump();
      if (!own) {
        EXPECT_EQ(curSel(container), 2);
      }
      for (TEventRecordUI e :
           {event(kEventKeyDown, kKeyHome), event(kEventKeyDown, kKeyEnd), event(kEventKeyDown, kKeyUp),
            event(kEventKeyDown, kKeyDown), event(kEventScrollWheel, 0, 1), event(kEventScrollWheel, 0, 0)}) {
        container->DoEvent(e);
        if (!own) expectPlainChild(container, item);
      }
      pump();
      if (auto* combo = static_cast<CComboUI*>(container->GetInterface(u"Combo"))) {
        // In the pop-up and back, and as the box's current row.
        ASSERT_TRUE(combo->Activate());
        pump();
        handle(item);
        combo->ClosePopup();
        pump();
        EXPECT_EQ(combo->SelectItem(1), own);
        combo->Invalidate();
        pump();
        const CUIString text = own ? item->GetText() : CUIString();
        EXPECT_TRUE(combo->GetText() == text.GetData());
      }

      log_.selected.clear();
      ASSERT_TRUE(selectItem(container, 2));
      ASSERT_TRUE(container->SetItemIndex(item, 0));
      EXPECT_EQ(curSel(container), 2);
      expectRowsNumbered(container, kind.family);
      if (!own) expectPlainChild(container, item);
      ASSERT_TRUE(container->Remove(item));
      EXPECT_EQ(curSel(container), 1);
      expectRowsNumbered(container, kind.family);
      pump();
      host_.reset();
    }
  }
}

// An insert straight into a list's body passes by the list's bookkeeping
// and leaves its current index on a foreign item: moving the selection off
// it finds no row there to unselect.
TEST_F(ForeignItems, ACurrentIndexLeftOnAForeignItemFindsNoRowThere) {
  for (const ContainerKind& kind : kContainerKinds) {
    if (kind.family != Family::kList || std::string(kind.name).find("Combo") != std::string::npos) continue;
    SCOPED_TRACE(kind.name);
    auto* list = static_cast<CListUI*>(kind.make());
    list->Add(kind.makeRow());
    list->Add(kind.makeRow());
    host(list);
    ASSERT_TRUE(list->SelectItem(0));
    CControlUI* foreign = tab();
    ASSERT_TRUE(list->GetList()->AddAt(foreign, 0));
    ASSERT_EQ(list->GetItemAt(list->GetCurSel()), foreign);
    list->SelectItem(2);
    EXPECT_NE(list->GetItemAt(list->GetCurSel()), foreign);
    EXPECT_EQ(itemOwner(foreign), nullptr);
    EXPECT_FALSE(tabItem(foreign)->IsSelected());
    pump();
    host_.reset();
  }
}

// An item handed an owner of the other kind keeps none: its owner calls
// would go through the other kind's table.
TEST_F(ForeignItems, AnOwnerOfTheOtherKindIsNoOwner) {
  for (const ContainerKind& kind : kContainerKinds) {
    for (const ItemKind& itemKind : kItemKinds) {
      SCOPED_TRACE(std::string(itemKind.name) + " told " + kind.name);
      std::unique_ptr<CContainerUI> container(kind.make());
      std::unique_ptr<CControlUI> item(itemKind.make());
      if (IListItemUI* row = listRow(item.get())) {
        row->SetOwner(container.get());
      } else {
        tabItem(item.get())->SetOwner(container.get());
      }
      EXPECT_EQ(itemOwner(item.get()), itemKind.family == kind.family ? ownerPart(container.get()) : nullptr);
      // Selecting asks the owner, when there is one, to make it current.
      if (IListItemUI* row = listRow(item.get())) {
        row->Select(true);
      } else {
        tabItem(item.get())->Select(true);
      }
    }
  }
}

}  // namespace
}  // namespace UiLib::testing::foreign_items
