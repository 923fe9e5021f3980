// The container through the window stand-in: delayed and immediate
// destruction of items, removal without auto destroy, group navigation
// with the arrow keys, hit tests in the inset and the scaling of its
// attributes.
#include "platform/window/Injection.h"
#include "platform/window/WindowConstants.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

// Notes its own deletion.
class MortalControl : public RecordingControl {
 public:
  explicit MortalControl(bool* deleted, uint32_t flags = 0) : deleted_(deleted) { this->flags = flags; }
  ~MortalControl() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

class Container : public ManagerTest {
 protected:
  std::unique_ptr<ManagerHost> open(CControlUI* root) {
    auto host = std::make_unique<ManagerHost>(
        ManagerHost::Options{.onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
    pump();
    return host;
  }
};

TEST_F(Container, RemovedItemsGoThroughTheManagersDelayedCleanupAndTheContainerDeletesItsOwnAtOnce) {
  bool removedDeleted = false, keptDeleted = false, orphanDeleted = false;
  auto* root = new CContainerUI;
  auto* removed = new MortalControl(&removedDeleted);
  auto* kept = new MortalControl(&keptDeleted);
  ASSERT_TRUE(root->Add(removed));
  ASSERT_TRUE(root->Add(kept));
  auto host = open(root);
  ASSERT_TRUE(root->Remove(removed));
  EXPECT_FALSE(removedDeleted);  // waits for the manager's posted message
  EXPECT_EQ(root->GetCount(), 1);
  EXPECT_FALSE(root->Remove(removed));
  pump();
  EXPECT_TRUE(removedDeleted);
  // Without delayed destroy: at once. Out of range: false.
  root->SetDelayedDestroy(false);
  auto* orphan = new MortalControl(&orphanDeleted);
  root->Add(orphan);
  EXPECT_TRUE(root->RemoveAt(1));
  EXPECT_TRUE(orphanDeleted);
  EXPECT_FALSE(root->RemoveAt(5));
  EXPECT_FALSE(root->Add(nullptr));
  CControlUI refused;
  EXPECT_FALSE(root->AddAt(&refused, 7));
  host.reset();
  EXPECT_TRUE(keptDeleted);
}

TEST_F(Container, RemoveAllWithoutAutoDestroyOnlyDropsTheItems) {
  bool aDeleted = false, bDeleted = false;
  auto* root = new CContainerUI;
  auto* a = new MortalControl(&aDeleted);
  auto* b = new MortalControl(&bDeleted);
  root->Add(a);
  root->Add(b);
  auto host = open(root);
  root->SetAutoDestroy(false);
  root->RemoveAll();
  pump();
  EXPECT_EQ(root->GetCount(), 0);
  EXPECT_FALSE(aDeleted || bDeleted);
  EXPECT_EQ(a->GetManager(), &host->manager());
  EXPECT_TRUE(a->IsInited());
  // Still the caller's: they go before the window they were bound to.
  delete a;
  delete b;
  host.reset();
}

// With "groupchild" a vertical layout moves the focus with Down and Up; a
// plain container does nothing with them.
TEST_F(Container, GroupChildArrowKeysMoveTheFocusInAVerticalLayoutOnly) {
  struct Case {
    const char* what;
    bool vertical;
    bool group;
    std::vector<int> focusAfterDowns;  // item indices; -1 the first item stays
  };
  const std::vector<Case> cases = {
      {"vertical layout, groupchild", true, true, {2, 3, 3}},
      {"plain container, groupchild", false, true, {0, 0, 0}},
      {"vertical layout without groupchild", true, false, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    CContainerUI* root = c.vertical ? new CVerticalLayoutUI : new CContainerUI;
    root->SetAttribute(u"groupchild", c.group ? u"true" : u"false");
    bool unused[4] = {};
    std::vector<RecordingControl*> items;
    for (int i = 0; i < 4; ++i) {
      items.push_back(new MortalControl(&unused[i], i == 1 ? 0u : uint32_t{kControlTabStop}));
      items.back()->SetFixedHeight(20);
      root->Add(items.back());
    }
    auto host = open(root);
    host->manager().SetFocus(items[0]);
    pump();
    for (int expected : c.focusAfterDowns) {
      // The key goes to the focus, whose base hands it to the container.
      items[0]->forward = true;
      for (auto* item : items) item->forward = true;
      win::injectKey(win::VK_DOWN, true);
      win::injectKey(win::VK_DOWN, false);
      pump();
      EXPECT_EQ(host->manager().GetFocus(), items[static_cast<size_t>(expected)]) << c.what;
    }
    if (c.vertical && c.group) {
      win::injectKey(win::VK_UP, true);
      pump();
      EXPECT_EQ(host->manager().GetFocus(), items[2]) << c.what;
      win::injectKey(win::VK_HOME, true);
      pump();
      EXPECT_EQ(host->manager().GetFocus(), items[0]) << c.what;
    }
  }
}

TEST_F(Container, HitTestsInTheInsetFindTheContainerUnlessTheItemFloats) {
  auto* root = new CContainerUI;
  root->SetInset(20, 20, 20, 20);
  auto* inner = new RecordingControl(u"inner");
  auto* floating = new RecordingControl(u"floating");
  floating->SetFloat(true);
  floating->SetFixedXY(0, 0);
  floating->SetFixedWidth(15);
  floating->SetFixedHeight(15);
  root->Add(inner);
  root->Add(floating);
  auto host = open(root);
  // The plain container places its items over the content rectangle; move
  // the inner one into the inset to see the content rule.
  inner->SetPos(RECT{0, 30, 100, 60});
  struct Case {
    POINT point;
    CControlUI* found;
  };
  const std::vector<Case> cases = {
      {{10, 40}, root},       // over the inner item, but in the inset
      {{30, 40}, inner},      // over it, in the content
      {{5, 5}, floating},     // a float item in the inset
      {{100, 100}, root},     // nothing but the container
      {{500, 500}, nullptr},  // outside the window
  };
  for (const Case& c : cases)
    EXPECT_EQ(host->manager().FindControlAt(c.point), c.found) << c.point.x << "," << c.point.y;
  root->SetMouseChildEnabled(false);
  EXPECT_EQ(host->manager().FindControlAt(POINT{30, 40}), root);
}

TEST(ContainerAttributes, ChildPaddingIsWrittenInPixelsAndTheInsetIsScaled) {
  setTestDpi(144);
  CContainerUI c;
  c.SetAttribute(u"childpadding", u"6");
  c.SetAttribute(u"inset", u"2,4,6,8");
  EXPECT_EQ(c.GetChildPadding(), 6);
  const CUIRect inset = c.GetInset();
  EXPECT_EQ(inset.left, 3);
  EXPECT_EQ(inset.top, 6);
  EXPECT_EQ(inset.right, 9);
  EXPECT_EQ(inset.bottom, 12);
  EXPECT_EQ(c.GetControlFlags(), 0u);
  c.SetAttribute(u"groupchild", u"true");
  EXPECT_EQ(c.GetControlFlags(), uint32_t{kControlTabStop});
  setTestDpi(96);
}

// A list-item stand-in: answers the interface FindSelectable asks for.
class ListItemDouble : public CControlUI {
 public:
  void* GetInterface(const char16_t* name) override {
    return CUIString(u"ListItem") == name ? this : CControlUI::GetInterface(name);
  }
};

TEST(ContainerItems, FindSelectableSkipsWhatIsNoListItemHiddenOrDisabled) {
  CContainerUI c;
  EXPECT_EQ(c.FindSelectable(0), -1);
  c.Add(new CControlUI);      // 0: no list item
  c.Add(new ListItemDouble);  // 1
  c.Add(new ListItemDouble);  // 2: disabled
  c.Add(new ListItemDouble);  // 3: hidden
  c.Add(new CControlUI);      // 4
  c.GetItemAt(2)->SetEnabled(false);
  c.GetItemAt(3)->SetVisible(false);
  struct Case {
    int start;
    bool forward;
    int found;
  };
  for (const Case& k : {Case{0, true, 1}, Case{2, true, -1}, Case{4, false, 1}, Case{0, false, 1}, Case{-7, true, 1},
                        Case{99, false, 1}})
    EXPECT_EQ(c.FindSelectable(k.start, k.forward), k.found) << k.start << " " << k.forward;
  // Reordering.
  CControlUI* last = c.GetItemAt(4);
  EXPECT_TRUE(c.SetItemIndex(last, 0));
  EXPECT_EQ(c.GetItemIndex(last), 0);
  EXPECT_EQ(c.GetItemAt(5), nullptr);
  EXPECT_EQ(c.GetItemAt(-1), nullptr);
}

}  // namespace
}  // namespace UiLib::testing
