// Fragments in a container on a live window: contents built from skin files,
// shown in list order or at an index, notifications routed to the fragment
// whose content holds the sender, and fragments declared in markup.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ui/testing/TestSkin.h"
#include "ui/toolkit/builder/FragmentContainerUI.h"
#include "ui/toolkit/builder/MarkupBuilderUI.h"
#include "ui/toolkit/builder/WindowFragment.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

std::vector<std::string> gHeard;

std::string narrowText(const CUIString& text) {
  std::string out;
  for (const char16_t* p = text.GetData(); *p; ++p) out += char(*p);
  return out;
}

class TestFragment : public WindowFragment {
 public:
  TestFragment(std::string id, const char16_t* file, bool* deleted = nullptr)
      : id_(std::move(id)), file_(file), deleted_(deleted) {}
  ~TestFragment() override {
    if (deleted_) *deleted_ = true;
  }
  void Notify(TNotifyRecordUI& n) override { gHeard.push_back(id_ + " " + narrowText(n.type)); }
  CUIString GetSkinFile() override { return CUIString(file_); }
  void OnContentCreated() override { ++created; }
  int created = 0;

 private:
  std::string id_;
  const char16_t* file_;
  bool* deleted_;
};

class WindowNotifier : public INotifyUI {
 public:
  void Notify(TNotifyRecordUI& n) override { gHeard.push_back("window " + narrowText(n.type)); }
};

class Fragments : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    gHeard.clear();
    skin_.add("frag.xml", "<Dialog><Container><Control name=\"inner\"/></Container></Dialog>");
    ASSERT_EQ(skin_.install(), "");
  }
  std::unique_ptr<ManagerHost> open(CControlUI* root) {
    auto host = std::make_unique<ManagerHost>(
        ManagerHost::Options{.onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
    pump();
    return host;
  }
  TestSkin skin_;
};

TEST_F(Fragments, ContentsAreShownInOrderAndNotificationsReachTheirFragment) {
  auto* box = new CFragmentContainerUI;
  EXPECT_EQ(CUIString(box->GetClass()), u"FragmentPagerUI");
  auto host = open(box);
  WindowNotifier window;
  host->manager().AddNotifier(&window);
  bool firstDeleted = false;
  auto* first = new TestFragment("first", u"Plenko\\frag.xml", &firstDeleted);
  auto* second = new TestFragment("second", u"Plenko\\frag.xml");
  auto* broken = new TestFragment("broken", u"Plenko\\missing.xml");
  auto* empty = new TestFragment("empty", u"");

  box->AddFragment(first);
  ASSERT_NE(box->GetContentOf(first), nullptr);
  EXPECT_EQ(box->GetItemAt(0), box->GetContentOf(first));
  EXPECT_EQ(first->GetContainer(), box);
  // Added twice: listed twice, shown once.
  box->AddFragment(first);
  EXPECT_EQ(box->GetFragmentCount(), 2);
  EXPECT_EQ(box->GetCount(), 1);
  EXPECT_EQ(first->created, 1);
  // At index 0: its content is the first item.
  box->AddFragmentAt(second, 0);
  EXPECT_EQ(box->GetItemAt(0), box->GetContentOf(second));
  EXPECT_EQ(box->GetFragmentAt(0), second);
  // No content: listed, nothing shown.
  box->AddFragment(broken);
  box->AddFragment(empty);
  EXPECT_EQ(box->GetFragmentCount(), 5);
  EXPECT_EQ(box->GetCount(), 2);
  EXPECT_FALSE(box->HasFragment(broken));
  EXPECT_FALSE(box->PushFragment(nullptr));

  auto* inner = static_cast<CContainerUI*>(box->GetContentOf(first))->GetItemAt(0);
  host->manager().SendNotify(inner, u"click");
  EXPECT_EQ(gHeard, (std::vector<std::string>{"first click", "window click"}));
  gHeard.clear();
  host->manager().SendNotify(inner, u"setfocus");
  std::sort(gHeard.begin(), gHeard.end());
  EXPECT_EQ(gHeard, (std::vector<std::string>{"first setfocus", "second setfocus", "window setfocus"}));

  // Removed: the route goes, the content leaves the items, the fragment is
  // deleted once although it was listed twice.
  box->RemoveFragment(first);
  EXPECT_TRUE(firstDeleted);
  EXPECT_EQ(box->GetFragmentCount(), 3);
  EXPECT_EQ(box->GetCount(), 1);
  gHeard.clear();
  host->manager().SendNotify(static_cast<CContainerUI*>(box->GetContentOf(second))->GetItemAt(0), u"click");
  EXPECT_EQ(gHeard, (std::vector<std::string>{"second click", "window click"}));
  host->manager().RemoveNotifier(&window);
  pump();
}

// Without a manager nothing is shown; showing again later works.
TEST_F(Fragments, AContainerWithoutAManagerShowsNothingUntilAskedAgain) {
  auto* box = new CFragmentStackUI;
  EXPECT_EQ(CUIString(box->GetClass()), u"FragmentStackUI");
  EXPECT_NE(box->GetInterface(u"FragmentContainer"), nullptr);
  auto* fragment = new TestFragment("late", u"Plenko\\frag.xml");
  box->AddFragment(fragment);
  EXPECT_EQ(box->GetCount(), 0);
  auto host = open(box);
  EXPECT_NE(box->ShowFragment(fragment, -1), nullptr);
  EXPECT_EQ(box->GetCount(), 1);
}

class Factory : public IFragmentFactoryUI {
 public:
  WindowFragment* CreateFragment(const char16_t* className) override {
    if (CUIString(className) != u"TestFragment") return nullptr;
    made = new TestFragment("made", u"Plenko\\frag.xml");
    return made;
  }
  TestFragment* made = nullptr;
};

// Markup: a "Fragment" in a fragment container is made by the registered
// factory, added (its content shown) and then named; in a plain container, or
// with a class no factory knows, it is skipped and its siblings are built.
TEST_F(Fragments, MarkupFragmentsGoThroughTheFactories) {
  skin_.add("page.xml",
            "<Dialog><FragmentContainer><Fragment class=\"TestFragment\" name=\"n1\"><Control/></Fragment>"
            "<Fragment class=\"Unknown\"/><Control/></FragmentContainer>"
            "</Dialog>");
  skin_.add("plain.xml", "<Dialog><Container><Fragment class=\"TestFragment\"/><Control/></Container></Dialog>");
  ASSERT_EQ(skin_.install(), "");
  Factory factory;
  CMarkupBuilderUI::GetFragmentFactories().Add(&factory);
  ManagerHost host;
  pump();
  {
    CMarkupBuilderUI builder;
    std::unique_ptr<CControlUI> root(builder.Create(u"Plenko\\plain.xml", nullptr, &host.manager(), nullptr));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(factory.made, nullptr);
    EXPECT_EQ(static_cast<CContainerUI*>(root.get())->GetCount(), 1);
  }
  CMarkupBuilderUI builder;
  std::unique_ptr<CControlUI> root(builder.Create(u"Plenko\\page.xml", nullptr, &host.manager(), nullptr));
  CMarkupBuilderUI::GetFragmentFactories().Remove(0);
  auto* box = static_cast<CFragmentContainerUI*>(root->GetInterface(u"FragmentContainer"));
  ASSERT_NE(box, nullptr);
  ASSERT_NE(factory.made, nullptr);
  EXPECT_EQ(box->GetFragmentCount(), 1);
  EXPECT_EQ(factory.made->GetName(), u"n1");
  // The fragment's content, then the sibling control; the element's own
  // children are not built.
  EXPECT_EQ(box->GetCount(), 2);
  EXPECT_EQ(box->GetItemAt(0), box->GetContentOf(factory.made));
  EXPECT_EQ(factory.made->created, 1);
}

}  // namespace
}  // namespace UiLib::testing
