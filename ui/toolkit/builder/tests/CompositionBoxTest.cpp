// The composition box: a plain box shows its element's children; a derived
// box built by the markup builder gets its own content first and its
// element's children after it, and a rebuild replaces only that content.
#include <gtest/gtest.h>

#include <memory>

#include "ui/testing/TestSkin.h"
#include "ui/toolkit/builder/CompositionBoxUI.h"
#include "ui/toolkit/builder/MarkupBuilderUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

class DerivedBox : public CCompositionBoxUI {
 public:
  CUIString GetCompositionMarkup() override { return CUIString(u"Plenko\\part.xml"); }
  void OnContentBuilt() override {
    ++built;
    managerAtHook = GetManager();
  }
  int built = 0;
  CWindowManagerUI* managerAtHook = nullptr;
};

class DerivedRegister : public ControlRegister {
 public:
  CControlUI* CreateControl(const char16_t* className) override {
    return CUIString(className) == u"DerivedBox" ? new DerivedBox : nullptr;
  }
};

class CompositionBox : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    skin_.add("part.xml", "<Dialog><Label name=\"built\"/></Dialog>");
    skin_.add("window.xml",
              "<Window><CompositionBox><Control name=\"a\"/><Control name=\"b\"/></CompositionBox>"
              "<DerivedBox><Control name=\"own\"/></DerivedBox></Window>");
    ASSERT_EQ(skin_.install(), "");
  }
  TestSkin skin_;
};

TEST_F(CompositionBox, APlainBoxHoldsItsChildrenAndADerivedOneItsContentFirst) {
  DerivedRegister registry;
  ManagerHost host;
  pump();
  // Goes before the host: its controls know the manager.
  std::unique_ptr<CContainerUI> holder(new CContainerUI);
  CMarkupBuilderUI builder;
  ASSERT_NE(builder.Create(u"Plenko\\window.xml", nullptr, &host.manager(), holder.get()), nullptr);
  ASSERT_EQ(holder->GetCount(), 2);
  auto* plain = static_cast<CCompositionBoxUI*>(holder->GetItemAt(0)->GetInterface(u"CompositionBox"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(CUIString(plain->GetClass()), u"CompositionBoxUI");
  EXPECT_EQ(plain->GetCount(), 2);
  EXPECT_EQ(plain->GetContent(), nullptr);
  EXPECT_FALSE(plain->BuildContent(&host.manager()));
  EXPECT_EQ(plain->GetCount(), 2);

  auto* derived = static_cast<DerivedBox*>(holder->GetItemAt(1));
  ASSERT_EQ(derived->GetCount(), 2);
  EXPECT_EQ(derived->GetItemAt(0), derived->GetContent());
  EXPECT_EQ(derived->GetItemAt(0)->GetName(), u"built");
  EXPECT_EQ(derived->GetItemAt(1)->GetName(), u"own");
  // Built before the box had a manager: the hook saw the given manager only
  // for its call.
  EXPECT_EQ(derived->built, 1);
  EXPECT_EQ(derived->managerAtHook, &host.manager());

  // A rebuild removes the old content, keeps the element's child and appends
  // the new content.
  CControlUI* old = derived->GetContent();
  EXPECT_TRUE(derived->BuildContent(&host.manager()));
  EXPECT_NE(derived->GetContent(), old);
  ASSERT_EQ(derived->GetCount(), 2);
  EXPECT_EQ(derived->GetItemAt(0)->GetName(), u"own");
  EXPECT_EQ(derived->GetItemAt(1), derived->GetContent());
  EXPECT_EQ(derived->built, 2);
  pump();
}

}  // namespace
}  // namespace UiLib::testing
