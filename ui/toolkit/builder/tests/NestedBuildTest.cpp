// Composition boxes and window fragments written in markup build their own
// files inside the build that made them, as child layouts do: one level
// further in, on the same control budget, and a file already being built on
// the way to them is refused as the cycle it is, with one line, where such a
// box or fragment once built itself until the stack ran out.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/testing/TestSkin.h"
#include "ui/toolkit/builder/BuilderDiagnostics.h"
#include "ui/toolkit/builder/CompositionBoxUI.h"
#include "ui/toolkit/builder/MarkupBuilderUI.h"
#include "ui/toolkit/builder/WindowFragment.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

// "Plenko\NAME.xml" for a class named PREFIX + NAME.
CUIString skinFile(const char16_t* className, size_t prefix) {
  std::u16string file = u"Plenko\\";
  file += std::u16string(className).substr(prefix);
  file += u".xml";
  return CUIString(file.c_str());
}

bool startsWith(const char16_t* text, std::u16string_view prefix) {
  return std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

int gBuilt = 0;   // contents built by the boxes and fragments below
int gLeaves = 0;  // "Leaf" controls made

class FileBox : public CCompositionBoxUI {
 public:
  explicit FileBox(CUIString file) : file_(std::move(file)) {}
  CUIString GetCompositionMarkup() override { return file_; }
  void OnContentBuilt() override { ++gBuilt; }

 private:
  CUIString file_;
};

class FileFragment : public WindowFragment {
 public:
  explicit FileFragment(CUIString file) : file_(std::move(file)) {}
  CUIString GetSkinFile() override { return file_; }
  void OnContentCreated() override { ++gBuilt; }

 private:
  CUIString file_;
};

// "Box_NAME": a composition box of NAME.xml; "Leaf": a counted control.
class BoxRegister : public ControlRegister {
 public:
  CControlUI* CreateControl(const char16_t* className) override {
    if (startsWith(className, u"Box_")) return new FileBox(skinFile(className, 4));
    if (std::u16string_view(className) != u"Leaf") return nullptr;
    ++gLeaves;
    return new CControlUI;
  }
};

// "Frag_NAME": a fragment of NAME.xml.
class FragmentFactory final : public IFragmentFactoryUI {
 public:
  FragmentFactory() { CMarkupBuilderUI::GetFragmentFactories().Add(static_cast<IFragmentFactoryUI*>(this)); }
  ~FragmentFactory() {
    CUIPtrArray& factories = CMarkupBuilderUI::GetFragmentFactories();
    factories.Remove(factories.Find(static_cast<IFragmentFactoryUI*>(this)));
  }
  FragmentFactory(const FragmentFactory&) = delete;
  FragmentFactory& operator=(const FragmentFactory&) = delete;
  WindowFragment* CreateFragment(const char16_t* className) override {
    return startsWith(className, u"Frag_") ? new FileFragment(skinFile(className, 5)) : nullptr;
  }
};

std::string compositionBox(const std::string& name) { return "<Box_" + name + "/>"; }
std::string fragment(const std::string& name) {
  return "<FragmentContainer><Fragment class=\"Frag_" + name + "\"/></FragmentContainer>";
}
std::string dialog(const std::string& body) { return "<Dialog>" + body + "</Dialog>"; }

class NestedBuild : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    gBuilt = 0;
    gLeaves = 0;
    SetBuilderDiagnosticSink([this](const std::string& line) { lines_.push_back(line); });
  }
  void TearDown() override {
    SetBuilderDiagnosticSink({});
    ManagerTest::TearDown();
  }

  BoxRegister boxes_;
  FragmentFactory fragments_;
  std::vector<std::string> lines_;
};

// Each case builds top.xml into a window and then shows it, so that every
// box is initialised as well (a box without content builds again then).
TEST_F(NestedBuild, BoxesAndFragmentsRefuseCyclesAndStopAtTheDepthOfTheBuild) {
  std::map<std::string, std::string> chain;
  // Level i builds level i + 1 through a fragment when i is odd, a box when
  // it is even; level 10 is the last.
  for (int i = 1; i < 10; ++i) {
    const std::string next = "l" + std::to_string(i + 1);
    chain["l" + std::to_string(i) + ".xml"] = dialog(i % 2 ? fragment(next) : compositionBox(next));
  }
  chain["l10.xml"] = dialog("<Control/>");
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    int built;  // contents of boxes and fragments
    const char* line;
  };
  const Case cases[] = {
      {"a box in itself",
       {{"top.xml", dialog(compositionBox("self"))}, {"self.xml", dialog(compositionBox("self"))}},
       1,
       "composition box of \"Plenko\\self.xml\" inside itself (Plenko\\top.xml > Plenko\\self.xml > "
       "Plenko\\self.xml) skipped (and any more)"},
      {"a fragment in itself",
       {{"top.xml", dialog(fragment("self"))}, {"self.xml", dialog(fragment("self"))}},
       1,
       "window fragment of \"Plenko\\self.xml\" inside itself (Plenko\\top.xml > Plenko\\self.xml > "
       "Plenko\\self.xml) skipped (and any more)"},
      {"through a fragment and an include",
       {{"top.xml", dialog(compositionBox("b"))},
        {"b.xml", dialog(fragment("c"))},
        {"c.xml", dialog("<Container><Include source=\"Plenko\\d.xml\"/></Container>")},
        {"d.xml", dialog(compositionBox("b"))}},
       2,
       "composition box of \"Plenko\\b.xml\" inside itself (Plenko\\top.xml > Plenko\\b.xml > Plenko\\c.xml > "
       "Plenko\\d.xml > Plenko\\b.xml) skipped (and any more)"},
      {"ten levels deep", chain, 8,
       "composition box of \"Plenko\\l9.xml\" deeper than 8 levels skipped (and any more)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gBuilt = 0;
    lines_.clear();
    {
      TestSkin skin;
      for (const auto& [path, markup] : c.files) skin.add(path, markup);
      if (!c.files.count("top.xml")) skin.add("top.xml", dialog(compositionBox("l1")));
      ASSERT_EQ(skin.install(), "");
      ManagerHost host;
      pump();
      CMarkupBuilderUI builder;
      CControlUI* root = builder.Create(u"Plenko\\top.xml", nullptr, &host.manager(), nullptr);
      ASSERT_NE(root, nullptr);
      host.manager().AttachRoot(root);
      pump();
      EXPECT_EQ(gBuilt, c.built);
    }
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].find(c.line), std::string::npos) << lines_[0];
  }
}

// The content of a box or a fragment is made on the budget of the build
// that made it: what the content makes leaves that much less to the rest of
// the file, and the build stops once, at kMaxControls controls in all.
TEST_F(NestedBuild, BoxesAndFragmentsBuildOnTheBudgetOfTheBuild) {
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "<Leaf/>";
  const std::string many = "<Container><Include source=\"Plenko\\forty.xml\" count=\"1000000000\"/></Container>";
  const struct {
    const char* what;
    std::string top;
  } cases[] = {
      {"a box", dialog(compositionBox("many") + many)},
      {"a fragment", dialog(fragment("many") + many)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gLeaves = 0;
    lines_.clear();
    TestSkin skin;
    skin.add("forty.xml", dialog(forty));
    skin.add("many.xml", dialog(many));
    skin.add("top.xml", c.top);
    ASSERT_EQ(skin.install(), "");
    ManagerHost host;
    pump();
    CContainerUI holder;
    CMarkupBuilderUI builder;
    ASSERT_NE(builder.Create(u"Plenko\\top.xml", nullptr, &host.manager(), &holder), nullptr);
    EXPECT_GT(gLeaves, CMarkupBuilderUI::kMaxControls * 9 / 10);
    EXPECT_LE(gLeaves, CMarkupBuilderUI::kMaxControls);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].find("stopped at 100000 controls"), std::string::npos) << lines_[0];
  }
}

}  // namespace
}  // namespace UiLib::testing
