// The markup builder from skin files packed as the product packs them: the
// window-level resources and attributes, the order in which controls are
// made, added, bound and given their attributes, the look-up by class name,
// includes, tree nodes and fragments, and hostile markup.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/builder/BuilderDiagnostics.h"
#include "ui/toolkit/builder/CompositionBoxUI.h"
#include "ui/toolkit/builder/MarkupBuilderUI.h"
#include "ui/toolkit/builder/MarkupDocumentCache.h"
#include "ui/toolkit/manager/WindowSizeLimit.h"
#include "ui/toolkit/markup/MarkupDocument.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/TreeViewUI.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/core/ResLoader.h"
#include "ui/toolkit/core/SkinResource.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

std::vector<std::string> gLog;

std::string ascii(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += char(*text);
  return out;
}

// A container that notes what the builder does to it in the shared log.
class Recorded : public CContainerUI {
 public:
  explicit Recorded(std::string id, bool failAdd = false) : id_(std::move(id)), failAdd_(failAdd) {
    gLog.push_back("new " + id_);
  }
  ~Recorded() override { gLog.push_back("delete " + id_); }
  bool Add(CControlUI* control) override {
    auto* child = dynamic_cast<Recorded*>(control);
    gLog.push_back("add " + (child ? child->id_ : ascii(control->GetClass())) + " to " + id_);
    return !failAdd_ && CContainerUI::Add(control);
  }
  void SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init) override {
    if (manager && !parent) gLog.push_back("manager " + id_);
    CContainerUI::SetManager(manager, parent, init);
  }
  void OnBeforeApplyAttributes() override { gLog.push_back("before " + id_); }
  void SetAttribute(const char16_t* name, const char16_t* value) override {
    gLog.push_back("attr " + id_ + " " + ascii(name) + "=" + ascii(value));
    if (CUIString(name) != u"style") CContainerUI::SetAttribute(name, value);
  }

 private:
  std::string id_;
  bool failAdd_;
};

// Makes a Recorded control for names starting with "Rec" ("RecFail" one
// that refuses children) and notes every name asked for.
class RecordingRegister : public ControlRegister {
 public:
  CControlUI* CreateControl(const char16_t* className) override {
    const std::string name = ascii(className);
    gLog.push_back("registry " + name);
    if (name.rfind("Rec", 0) != 0) return nullptr;
    return new Recorded(name + std::to_string(++made_), name == "RecFail");
  }

 private:
  int made_ = 0;
};

class RecordingCallback : public IDialogBuilderCallback {
 public:
  CControlUI* CreateControl(const char16_t* className) override {
    gLog.push_back("callback " + ascii(className));
    return nullptr;
  }
};

std::string joined() {
  std::string out;
  for (const std::string& line : gLog) out += line + "\n";
  return out;
}

// A 2 x 1 bitmap.
std::string smallBmp() {
  std::string bmp = "BM";
  auto le32 = [&bmp](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp += char((v >> (8 * i)) & 0xFF);
  };
  le32(62);
  le32(0);
  le32(54);
  le32(40);
  le32(2);
  le32(1);
  bmp += std::string("\x01\x00\x18\x00", 4);
  for (int i = 0; i < 6; ++i) le32(i == 1 ? 8 : 0);
  bmp += std::string("\x10\x20\x30\x40\x50\x60\x00\x00", 8);
  return bmp;
}

class MarkupBuilder : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    gLog.clear();
    setTestDpi(96);
    SetBuilderDiagnosticSink([this](const std::string& line) { diagnostics_.push_back(line); });
  }
  void TearDown() override {
    SetBuilderDiagnosticSink({});
    ManagerTest::TearDown();
  }
  void add(const std::string& path, const std::string& markup) { skin_.add(path, markup); }
  void install() { ASSERT_EQ(skin_.install(), ""); }

  TestSkin skin_;
  RecordingRegister registry_;
  RecordingCallback callback_;
  std::vector<std::string> diagnostics_;
};

const char kResources[] =
    "<Image name=\"img\\a.bmp\"/><Image name=\"logo\" restype=\"PNG\"/>"
    "<Font name=\"DejaVu Sans\" size=\"14\" bold=\"true\" default=\"true\"/><Font size=\"9\"/>"
    "<Default name=\"RecBox\" value=\"tag=&quot;first&quot;\"/><Default name=\"RecBox\" "
    "value=\"tag=&quot;second&quot;\"/>";

TEST_F(MarkupBuilder, AWindowRootAppliesItsAttributesAndResourcesAndBuildsNothingElse) {
  add("img/a.bmp", smallBmp());
  add("win.xml", std::string("<Window size=\"300,200\" caption=\"0,0,0,30\" mininfo=\"100,80\" showdirty=\"true\" "
                             "defaultfontcolor=\"#FF112233\" noactivate=\"true\">") +
                     kResources + "</Window>");
  add("dlg.xml", std::string("<Dialog size=\"300,200\" showdirty=\"true\">") + kResources + "</Dialog>");
  install();
  for (const bool window : {true, false}) {
    SCOPED_TRACE(window ? "Window" : "Dialog");
    ManagerHost host;
    pump();
    CWindowManagerUI& manager = host.manager();
    CMarkupBuilderUI builder;
    EXPECT_EQ(builder.Create(window ? u"Plenko\\win.xml" : u"Plenko\\dlg.xml", &callback_, &manager, nullptr), nullptr);
    EXPECT_EQ(manager.GetInitSize().cx, window ? 300 : 0);
    EXPECT_EQ(manager.GetInitSize().cy, window ? 200 : 0);
    EXPECT_EQ(manager.IsShowUpdateRect(), window);
    if (window) {
      EXPECT_EQ(manager.GetCaptionArea().bottom, 30);
      EXPECT_EQ(manager.GetMinTrackSize().cx, 100);
      EXPECT_EQ(manager.GetDefaultFontColor().GetStoredValue(), 0xFF112233u);
      EXPECT_FALSE(manager.IsActivateOnClick());
    }
    // The image is registered (a second add of the name is refused); a
    // resource-typed one is not loaded.
    EXPECT_EQ(manager.AddImage(u"img\\a.bmp", nullptr, 0), nullptr);
    EXPECT_EQ(manager.GetCustomFontCount(), 1);
    EXPECT_EQ(manager.GetDefaultFontInfo().size, 14);
    EXPECT_TRUE(manager.GetDefaultFontInfo().bold);
    ASSERT_NE(manager.GetClassDefaults(u"RecBox"), nullptr);
    EXPECT_EQ(CUIString(manager.GetClassDefaults(u"RecBox")), u"tag=\"first\"");
  }
}

CControlUI* makeTreeNode() { return new Recorded("TreeNode"); }

// Children are made and added before their parent is bound and given its
// class defaults and attributes ("style" first); skipped elements leave
// their siblings; lower-case names go to the registries and the callback;
// an include builds its file's children under the same parent each time;
// without a parent only the first top-level control is made (a second would
// have no owner).
TEST_F(MarkupBuilder, BuildsChildrenFirstThenBindsAndAppliesTheParentsDefaultsAndAttributes) {
  add("inc.xml", "<Dialog><RecInc/></Dialog>");
  add("order.xml",
      "<Window><Default name=\"RecBox\" value=\"tag=&quot;d1&quot;\"/>"
      "<Default name=\"RecBox\" value=\"tag=&quot;d2&quot;\"/><Color/><Style/><IncludeTheme/>"
      "<RecBox text=\"t\" style=\"s\" tag=\"own\">"
      "<RecLeaf a=\"1\"/><Fragment class=\"X\"/><TreeNode/><button/><Color/><Edit/>"
      "<Include source=\"Plenko\\inc.xml\" count=\"3\"/><RecLeaf b=\"2\"/>"
      "</RecBox><RecBox/></Window>");
  install();
  CMarkupBuilderUI::SetTreeNodeCreator(makeTreeNode);
  ManagerHost host;
  pump();
  CMarkupBuilderUI builder;
  std::unique_ptr<CControlUI> root(builder.Create(u"Plenko\\order.xml", &callback_, &host.manager(), nullptr));
  // Back to the builder's own tree nodes, so later tests in this process get them.
  CMarkupBuilderUI::SetTreeNodeCreator([]() -> CControlUI* { return new CTreeNodeUI; });
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(joined(),
            "registry RecBox\nnew RecBox1\n"
            "registry RecLeaf\nnew RecLeaf2\nadd RecLeaf2 to RecBox1\nmanager RecLeaf2\nbefore RecLeaf2\n"
            "attr RecLeaf2 a=1\n"
            "new TreeNode\nmanager TreeNode\ndelete TreeNode\n"
            "registry button\ncallback button\n"
            "add EditUI to RecBox1\n"
            "registry RecInc\nnew RecInc3\nadd RecInc3 to RecBox1\nmanager RecInc3\n"
            "registry RecInc\nnew RecInc4\nadd RecInc4 to RecBox1\nmanager RecInc4\n"
            "registry RecInc\nnew RecInc5\nadd RecInc5 to RecBox1\nmanager RecInc5\n"
            "registry RecLeaf\nnew RecLeaf6\nadd RecLeaf6 to RecBox1\nmanager RecLeaf6\nbefore RecLeaf6\n"
            "attr RecLeaf6 b=2\n"
            "manager RecBox1\nattr RecBox1 tag=d1\nbefore RecBox1\nattr RecBox1 style=s\nattr RecBox1 text=t\n"
            "attr RecBox1 tag=own\n");
  auto* box = static_cast<IContainerUI*>(root->GetInterface(u"IContainer"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetCount(), 6);
  auto* edit = box->GetItemAt(1);
  EXPECT_EQ(CUIString(edit->GetClass()), u"EditUI");
  EXPECT_NE(edit->GetInterface(u"Edit"), nullptr);
  EXPECT_EQ(edit->GetInterface(u"Placeholder"), nullptr);
  EXPECT_EQ(root->GetText(), u"t");
  gLog.clear();
  root.reset();
}

// A failed Add destroys the new control with the children already under it;
// the loop goes on with the next sibling.
TEST_F(MarkupBuilder, AFailedAddDestroysTheSubtree) {
  add("fail.xml", "<Dialog><RecFail><RecBox><RecLeaf/></RecBox><RecLeaf/></RecFail></Dialog>");
  install();
  CMarkupBuilderUI builder;
  std::unique_ptr<CControlUI> root(builder.Create(u"Plenko\\fail.xml", nullptr, nullptr, nullptr));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(joined(),
            "registry RecFail\nnew RecFail1\nregistry RecBox\nnew RecBox2\nregistry RecLeaf\nnew RecLeaf3\n"
            "add RecLeaf3 to RecBox2\nadd RecBox2 to RecFail1\ndelete RecBox2\ndelete RecLeaf3\n"
            "registry RecLeaf\nnew RecLeaf4\nadd RecLeaf4 to RecFail1\ndelete RecLeaf4\n");
  EXPECT_EQ(static_cast<IContainerUI*>(root->GetInterface(u"IContainer"))->GetCount(), 0);
}

// Hostile markup: every case ends in a bounded build or a null root.
TEST_F(MarkupBuilder, HostileMarkupBuildsBoundedOrNothing) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<Control>";
  for (int i = 0; i < 100000; ++i) deep += "</Control>";
  add("self.xml", "<Dialog><Control/><Include source=\"Plenko\\self.xml\" count=\"2\"/></Dialog>");
  add("a.xml", "<Dialog><Control/><Include source=\"Plenko\\b.xml\"/></Dialog>");
  add("b.xml", "<Dialog><Control/><Include source=\"Plenko\\a.xml\"/></Dialog>");
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "<Control/>";
  add("forty.xml", "<Dialog>" + forty + "</Dialog>");
  add("many.xml",
      "<Dialog><Container><Include source=\"Plenko\\forty.xml\" count=\"1000000000\"/></Container></Dialog>");
  add("deep.xml", "<Dialog>" + deep + "</Dialog>");
  add("value.xml", "<Dialog><Control text=\"" + std::string(3 << 20, 'v') + "\"/></Dialog>");
  // Markup past the 4 MiB cap is not parsed at all.
  add("huge.xml", "<Dialog><Control/></Dialog>" + std::string(CMarkupDocumentUI::kMaxMarkupBytes, ' '));
  add("name.xml", "<Dialog><" + std::string(64 << 10, 'N') + "/><Control/></Dialog>");
  install();
  struct Case {
    const char16_t* file;
    int children;  // of the returned root; -1: null root
    size_t diagnostics;
  };
  const Case cases[] = {
      // Self-include at count 2: each level adds one control per file and two
      // includes until the depth stops it (1 + 2 + ... + 256 controls).
      {u"Plenko\\self.xml", 511, 1}, {u"Plenko\\a.xml", 9, 1},     {u"Plenko\\many.xml", -2, 1},
      {u"Plenko\\deep.xml", -1, 1},  {u"Plenko\\value.xml", 1, 0}, {u"Plenko\\name.xml", 1, 0},
      {u"Plenko\\huge.xml", -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ascii(c.file));
    gLog.clear();
    diagnostics_.clear();
    auto* holder = new CContainerUI;
    std::unique_ptr<CControlUI> owner(holder);
    CMarkupBuilderUI builder;
    CControlUI* first = builder.Create(c.file, nullptr, nullptr, holder);
    EXPECT_EQ(diagnostics_.size(), c.diagnostics) << (diagnostics_.empty() ? "" : diagnostics_[0]);
    if (c.children == -1) {
      EXPECT_EQ(first, nullptr);
    } else if (c.children == -2) {
      // The budget stops the include passes: far fewer than a billion.
      ASSERT_EQ(holder->GetCount(), 1);
      auto* inner = static_cast<CContainerUI*>(holder->GetItemAt(0));
      EXPECT_GT(inner->GetCount(), CMarkupBuilderUI::kMaxControls * 9 / 10);
      EXPECT_LE(inner->GetCount(), CMarkupBuilderUI::kMaxControls);
    } else {
      EXPECT_EQ(holder->GetCount(), c.children);
    }
  }
}

// Window sizes of the markup are clamped to the screens (the virtual screen,
// 1920 x 1080 here) with a line naming the attribute; sizes inside stay as
// written. A file that cannot be built is named with the reason.
TEST_F(MarkupBuilder, WindowSizesStayWithinTheScreensAndFailuresAreNamed) {
  const CUISize screens = MaxWindowSize();
  ASSERT_EQ(screens.cx, 1920);
  ASSERT_EQ(screens.cy, 1080);
  struct Case {
    const char* attribute;
    const char* value;
    int cx, cy;
    const char* diagnostic;  // empty: none
  };
  const Case cases[] = {
      {"size", "1920,1080", 1920, 1080, ""},
      {"size", "1921,1080", 1920, 1080, "window size 1921x1080 is outside 0x0 to 1920x1080"},
      {"size", "1920,1081", 1920, 1080, "window size 1920x1081 is outside"},
      {"size", "100000,100000", 1920, 1080, "window size 100000x100000 is outside"},
      {"size", "30000,30000", 1920, 1080, "window size 30000x30000"},
      // Markup numbers stop at 2^20 before the window's bound applies.
      {"size", "2147483647,2147483647", 1920, 1080, "window size 1048576x1048576"},
      {"size", "-2147483648,-5", 0, 0, "window size -1048576x-5"},
      {"mininfo", "100000,80", 1920, 80, "window mininfo 100000x80"},
      {"maxinfo", "2147483647,100", 1920, 100, "window maxinfo 1048576x100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + "=" + c.value);
    add("w.xml", std::string("<Window ") + c.attribute + "=\"" + c.value + "\"><Control/></Window>");
    install();
    diagnostics_.clear();
    ManagerHost host;
    pump();
    CWindowManagerUI& manager = host.manager();
    CMarkupBuilderUI builder;
    std::unique_ptr<CControlUI> root(builder.Create(u"Plenko\\w.xml", &callback_, &manager, nullptr));
    const std::string attribute = c.attribute;
    const CUISize got = attribute == "size"      ? manager.GetInitSize()
                        : attribute == "mininfo" ? manager.GetMinTrackSize()
                                                 : manager.GetMaxTrackSize();
    EXPECT_EQ(got.cx, c.cx);
    EXPECT_EQ(got.cy, c.cy);
    if (*c.diagnostic) {
      ASSERT_EQ(diagnostics_.size(), 1u);
      EXPECT_NE(diagnostics_[0].find(c.diagnostic), std::string::npos) << diagnostics_[0];
    } else {
      EXPECT_TRUE(diagnostics_.empty()) << diagnostics_[0];
    }
  }
  add("broken.xml", "<Window><Control");
  add("empty.xml", "<Window size=\"10,10\"/>");
  install();
  const struct {
    const char16_t* file;
    const char* diagnostic;
  } failures[] = {
      {u"Plenko\\missing.xml", "Plenko\\missing.xml: not in the skin"},
      {u"Plenko\\broken.xml", "Plenko\\broken.xml: Error parsing element name"},
      {u"Plenko\\empty.xml", "Plenko\\empty.xml: builds no control"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(ascii(f.file));
    diagnostics_.clear();
    ManagerHost host;
    pump();
    CMarkupBuilderUI builder;
    EXPECT_EQ(builder.Create(f.file, &callback_, &host.manager(), nullptr), nullptr);
    ASSERT_EQ(diagnostics_.size(), 1u);
    EXPECT_NE(diagnostics_[0].find(f.diagnostic), std::string::npos) << diagnostics_[0];
  }
}

}  // namespace
}  // namespace UiLib::testing

namespace UiLib::testing {
namespace {

// An include at the top level of a file built without a parent: the
// included control has no owner and is freed at once (the leak check of
// the sanitizer build fails the program otherwise); the including file's
// own first control is still the result.
TEST_F(MarkupBuilder, ATopLevelIncludeWithoutAParentIsFreed) {
  add("leaf.xml", "<Dialog><RecIncluded/><RecSecond/></Dialog>");
  add("top.xml", "<Dialog><Include source=\"Plenko\\leaf.xml\" count=\"2\"/><RecOwn/></Dialog>");
  install();
  ManagerHost host;
  pump();
  CMarkupBuilderUI builder;
  std::unique_ptr<CControlUI> root(builder.Create(u"Plenko\\top.xml", nullptr, &host.manager(), nullptr));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(joined(),
            "registry RecIncluded\nnew RecIncluded1\nmanager RecIncluded1\ndelete RecIncluded1\n"
            "registry RecIncluded\nnew RecIncluded2\nmanager RecIncluded2\ndelete RecIncluded2\n"
            "registry RecOwn\nnew RecOwn3\nmanager RecOwn3\n");
  gLog.clear();
  root.reset();
  EXPECT_EQ(joined(), "delete RecOwn3\n");
}

// A container that counts how often it is bound to a manager.
class BoundCounter : public CContainerUI {
 public:
  void SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init) override {
    ++bound;
    CContainerUI::SetManager(manager, parent, init);
  }
  int bound = 0;
};

class BoundCounterRegister : public ControlRegister {
 public:
  CControlUI* CreateControl(const char16_t* className) override {
    if (CUIString(className) != u"Counted") return nullptr;
    made.push_back(new BoundCounter);
    return made.back();
  }
  std::vector<BoundCounter*> made;
};

// The builder binds each control as it is made and its parent binds it once
// more: a subtree is not bound again at every level above it, however deep
// it sits in elements and includes.
TEST_F(MarkupBuilder, EachControlIsBoundOnceByItsBuildAndOnceByItsParent) {
  std::string nested;
  for (int i = 0; i < 10; ++i) nested += "<Counted>";
  nested += "<Include source=\"Plenko\\inner.xml\" count=\"2\"/>";
  for (int i = 0; i < 10; ++i) nested += "</Counted>";
  add("inner.xml", "<Dialog><Counted><Counted><Counted/></Counted></Counted></Dialog>");
  add("nested.xml", "<Dialog>" + nested + "</Dialog>");
  install();
  BoundCounterRegister counters;
  ManagerHost host;
  pump();
  CMarkupBuilderUI builder;
  std::unique_ptr<CControlUI> root(builder.Create(u"Plenko\\nested.xml", nullptr, &host.manager(), nullptr));
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(counters.made.size(), 16u);
  for (size_t i = 0; i < counters.made.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(counters.made[i]->bound, counters.made[i] == root.get() ? 1 : 2);
  }
}

// Font element sizes: the default 12 and a plain or "dp" size scale with the
// screen, a "px" size does not.
TEST_F(MarkupBuilder, FontSizesScaleWithTheScreenUnlessGivenInPixels) {
  add("fonts.xml",
      "<Window><Font name=\"DejaVu Sans\"/><Font name=\"DejaVu Sans\" size=\"14\"/>"
      "<Font name=\"DejaVu Sans\" size=\"14dp\"/><Font name=\"DejaVu Sans\" size=\"14px\" default=\"true\"/>"
      "</Window>");
  install();
  struct Case {
    int dpi;
    std::vector<int> sizes;  // of the four custom fonts, then the default one
  };
  const Case cases[] = {{96, {12, 14, 14, 14, 14}}, {144, {18, 21, 21, 14, 14}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    setTestDpi(c.dpi);
    ManagerHost host;
    pump();
    CMarkupBuilderUI builder;
    EXPECT_EQ(builder.Create(u"Plenko\\fonts.xml", nullptr, &host.manager(), nullptr), nullptr);
    ASSERT_EQ(host.manager().GetCustomFontCount(), 4);
    std::vector<int> sizes;
    for (int i = 0; i < 4; ++i) {
      sizes.push_back(host.manager().GetFontRecord(ThemeFontRef(i))->size);
    }
    sizes.push_back(host.manager().GetDefaultFontInfo().size);
    EXPECT_EQ(sizes, c.sizes);
  }
  setTestDpi(96);
}

}  // namespace
}  // namespace UiLib::testing

namespace UiLib::testing {
namespace {

// The skin's loader, counting the reads of each file and the bytes read; a
// read that starts once `maxBytes` are read is refused and counted.
class CountingLoader : public IResLoader {
 public:
  explicit CountingLoader(IResLoader* inner, size_t maxBytes = SIZE_MAX) : inner_(inner), maxBytes_(maxBytes) {
    SetResLoader(this);
  }
  ~CountingLoader() override { SetResLoader(inner_); }
  bool Load(const char16_t* path, TResourceBufferUI& buffer) override {
    ++reads[ascii(path)];
    if (bytes >= maxBytes_) {
      ++refused;
      return false;
    }
    if (!inner_->Load(path, buffer)) return false;
    bytes += buffer.GetSize();
    return true;
  }
  std::map<std::string, int> reads;
  size_t bytes = 0;
  int refused = 0;

 private:
  IResLoader* inner_;
  size_t maxBytes_;
};

// A composition box whose own markup sets another window size.
class SizingBox : public CCompositionBoxUI {
 public:
  CUIString GetCompositionMarkup() override { return CUIString(u"Plenko\\sizing.xml"); }
};

class SizingBoxRegister : public ControlRegister {
 public:
  CControlUI* CreateControl(const char16_t* className) override {
    return CUIString(className) == u"SizingBox" ? new SizingBox : nullptr;
  }
};

// A file that includes itself twice a level is built 511 times (nine levels
// deep) but read once: every pass registers its font again and makes its
// control, its image is loaded once. Passes of files in turn each apply
// their own window attributes and fonts, the last pass's attributes
// standing, however often each file was read before, also when the build
// of a composition box's markup came in between.
TEST_F(MarkupBuilder, IncludedFilesAreReadOnceABuildAndEveryPassKeepsItsEffects) {
  add("img/a.bmp", smallBmp());
  add("img/b.bmp", smallBmp());
  add("self.xml",
      "<Window size=\"300,200\"><Image name=\"Plenko\\img\\a.bmp\"/><Font name=\"DejaVu Sans\" size=\"11\"/>"
      "<Default name=\"RecBox\" value=\"tag=&quot;d&quot;\"/><Control/>"
      "<Include source=\"Plenko\\self.xml\" count=\"2\"/></Window>");
  add("a.xml",
      "<Window size=\"300,200\" caption=\"0,0,0,10\"><Font name=\"DejaVu Sans\" size=\"11\"/><Control/></Window>");
  add("b.xml",
      "<Window size=\"400,300\" caption=\"0,0,0,20\"><Image name=\"Plenko\\img\\b.bmp\"/>"
      "<Font name=\"DejaVu Sans\" size=\"13\"/><Control/></Window>");
  add("sizing.xml", "<Window size=\"500,400\"><Control/></Window>");
  add("boxed.xml",
      "<Dialog><Include source=\"Plenko\\a.xml\"/><SizingBox/><Include source=\"Plenko\\a.xml\"/></Dialog>");
  add("turns.xml",
      "<Window><Include source=\"Plenko\\a.xml\"/><Include source=\"Plenko\\b.xml\" count=\"2\"/>"
      "<Include source=\"Plenko\\a.xml\"/><Control/></Window>");
  install();
  {
    CountingLoader loader(skin_.loader());
    ManagerHost host;
    pump();
    CWindowManagerUI& manager = host.manager();
    CContainerUI holder;
    CMarkupBuilderUI builder;
    EXPECT_NE(builder.Create(u"Plenko\\self.xml", nullptr, &manager, &holder), nullptr);
    EXPECT_EQ(holder.GetCount(), 511);
    EXPECT_EQ(manager.GetCustomFontCount(), 511);
    EXPECT_EQ(loader.reads["self.xml"], 1);
    EXPECT_EQ(loader.reads["img\\a.bmp"], 1);
    ASSERT_NE(manager.GetImage(u"Plenko\\img\\a.bmp", nullptr, 0, true, 0, 0), nullptr);
    EXPECT_EQ(loader.reads["img\\a.bmp"], 1);  // registered, not read again
    ASSERT_NE(manager.GetClassDefaults(u"RecBox"), nullptr);
    EXPECT_EQ(CUIString(manager.GetClassDefaults(u"RecBox")), u"tag=\"d\"");
    EXPECT_EQ(manager.GetInitSize().cx, 300);
    // The depth limit, once.
    EXPECT_EQ(diagnostics_.size(), 1u);
    holder.RemoveAll();
  }
  diagnostics_.clear();
  CountingLoader loader(skin_.loader());
  ManagerHost host;
  pump();
  CWindowManagerUI& manager = host.manager();
  CContainerUI holder;
  CMarkupBuilderUI builder;
  EXPECT_NE(builder.Create(u"Plenko\\turns.xml", nullptr, &manager, &holder), nullptr);
  EXPECT_EQ(holder.GetCount(), 5);
  EXPECT_EQ(loader.reads["a.xml"], 1);
  EXPECT_EQ(loader.reads["b.xml"], 1);
  EXPECT_EQ(manager.GetInitSize().cx, 300);
  EXPECT_EQ(manager.GetInitSize().cy, 200);
  EXPECT_EQ(manager.GetCaptionArea().bottom, 10);
  std::vector<int> sizes;
  for (int i = 0; i < manager.GetCustomFontCount(); ++i) sizes.push_back(manager.GetFontRecord(ThemeFontRef(i))->size);
  EXPECT_EQ(sizes, (std::vector<int>{11, 13, 13, 11}));
  ASSERT_NE(manager.GetImage(u"Plenko\\img\\b.bmp", nullptr, 0, true, 0, 0), nullptr);
  EXPECT_EQ(loader.reads["img\\b.bmp"], 1);
  EXPECT_TRUE(diagnostics_.empty()) << diagnostics_[0];

  SizingBoxRegister sizing;
  ManagerHost boxedHost;
  pump();
  CContainerUI boxed;
  CMarkupBuilderUI boxedBuilder;
  boxedBuilder.Create(u"Plenko\\boxed.xml", nullptr, &boxedHost.manager(), &boxed);
  EXPECT_EQ(boxed.GetCount(), 3);
  EXPECT_EQ(boxedHost.manager().GetInitSize().cx, 300);
  EXPECT_EQ(boxedHost.manager().GetInitSize().cy, 200);
}

// Four files of nearly 4 MiB fill the documents a build keeps; a fifth that
// includes itself four times a level is then read and parsed again at every
// pass, thousands of times to the depth limit. The build reads no more
// markup once it has read its limit: one line says so, the files it kept
// were read once, and what was built stays. (The loader refuses a read that
// starts past the limit, so that a build without it fails at once instead of
// running for minutes.)
TEST_F(MarkupBuilder, AFileTooLargeToKeepIsReadWithinTheBuildsMarkupLimit) {
  const size_t size = CMarkupDocumentUI::kMaxMarkupBytes - 16;
  const std::string end = "</Dialog>";
  auto padded = [&](const std::string& head) { return head + std::string(size - head.size() - end.size(), ' ') + end; };
  std::string includes;
  for (int i = 1; i <= 4; ++i) {
    add("big" + std::to_string(i) + ".xml", padded("<Dialog><Control/>"));
    includes += "<Include source=\"Plenko\\big" + std::to_string(i) + ".xml\"/>";
  }
  add("self.xml", padded("<Dialog><Control/><Include source=\"Plenko\\self.xml\" count=\"4\"/>"));
  add("top.xml", "<Dialog><Control/>" + includes + "<Include source=\"Plenko\\self.xml\"/></Dialog>");
  install();
  constexpr size_t kLimit = MarkupDocumentCache::kMaxParsedBytes;
  CountingLoader loader(skin_.loader(), kLimit);
  CContainerUI holder;
  CMarkupBuilderUI builder;
  EXPECT_NE(builder.Create(u"Plenko\\top.xml", nullptr, nullptr, &holder), nullptr);
  EXPECT_EQ(loader.refused, 0);
  EXPECT_LT(loader.bytes, kLimit + size);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(loader.reads["big" + std::to_string(i) + ".xml"], 1) << i;
  EXPECT_LE(loader.reads["self.xml"], int(kLimit / size) - 3);
  // The file's own control, the four files' and the first passes of the fifth.
  EXPECT_GT(holder.GetCount(), 6);
  ASSERT_EQ(diagnostics_.size(), 1u);
  EXPECT_NE(diagnostics_[0].find("stopped reading markup at " + std::to_string(kLimit) +
                                 " bytes; \"Plenko\\self.xml\" and any more files not yet read are skipped"),
            std::string::npos)
      << diagnostics_[0];
}

// Every pass of a file registers its resources again, its fonts at least,
// and each counts against the build's budget as a control does: a file of
// two hundred fonts that includes itself twice a level stops at the budget,
// where it once made over a hundred thousand fonts (and a larger file
// millions). An image the manager holds is not read again for a pass of its
// file after another file's.
TEST_F(MarkupBuilder, ResourcesOfEveryPassCountAgainstTheBudget) {
  std::string fonts;
  for (int i = 0; i < 200; ++i) fonts += "<Font name=\"DejaVu Sans\" size=\"11\"/>";
  add("fonts.xml", "<Dialog>" + fonts + "<Control/><Include source=\"Plenko\\fonts.xml\" count=\"2\"/></Dialog>");
  add("img/a.bmp", smallBmp());
  add("a.xml", "<Dialog><Image name=\"Plenko\\img\\a.bmp\"/><Control/></Dialog>");
  add("b.xml", "<Dialog><Control/></Dialog>");
  std::string turns;
  for (int i = 0; i < 20; ++i) turns += "<Include source=\"Plenko\\a.xml\"/><Include source=\"Plenko\\b.xml\"/>";
  add("turns.xml", "<Dialog><Container>" + turns + "</Container></Dialog>");
  install();
  {
    ManagerHost host;
    pump();
    CContainerUI holder;
    CMarkupBuilderUI builder;
    EXPECT_NE(builder.Create(u"Plenko\\fonts.xml", nullptr, &host.manager(), &holder), nullptr);
    EXPECT_GT(host.manager().GetCustomFontCount(), CMarkupBuilderUI::kMaxControls * 9 / 10);
    EXPECT_LE(host.manager().GetCustomFontCount() + holder.GetCount(), CMarkupBuilderUI::kMaxControls);
    // The depth limit, then the budget (a pass it stopped then builds no
    // control, which is said as well).
    ASSERT_GE(diagnostics_.size(), 2u);
    EXPECT_NE(diagnostics_[0].find("include of \"Plenko\\fonts.xml\" deeper than 8 levels"), std::string::npos)
        << diagnostics_[0];
    EXPECT_NE(diagnostics_[1].find("stopped at 100000 controls"), std::string::npos) << diagnostics_[1];
  }
  CountingLoader loader(skin_.loader());
  ManagerHost host;
  pump();
  CMarkupBuilderUI builder;
  std::unique_ptr<CControlUI> root(builder.Create(u"Plenko\\turns.xml", nullptr, &host.manager(), nullptr));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(static_cast<CContainerUI*>(root.get())->GetCount(), 40);
  EXPECT_EQ(loader.reads["img\\a.bmp"], 1);
  EXPECT_NE(host.manager().GetImage(u"Plenko\\img\\a.bmp", nullptr, 0, true, 0, 0), nullptr);
}

int gLiveNodes = 0;

class CountedNode : public CTreeNodeUI {
 public:
  CountedNode() { ++gLiveNodes; }
  ~CountedNode() override { --gLiveNodes; }
};

// Child nodes belong to the tree view that takes their outermost node: a
// node that no tree view takes (under a plain container, or a tree view
// that is not its parent) goes with every node attached below it, also
// those an include attached; in a tree view they all live as its rows until
// the view goes.
TEST_F(MarkupBuilder, TreeNodesOutsideATreeViewGoWithTheirChildNodes) {
  add("nodes.xml", "<Dialog><TreeNode><TreeNode/></TreeNode><TreeNode/></Dialog>");
  install();
  struct Case {
    const char* markup;
    int rows;  // of the tree view; -1: there is none, and nothing is left
  };
  const Case cases[] = {
      {"<Container><TreeNode><TreeNode><TreeNode/></TreeNode><TreeNode/></TreeNode></Container>", -1},
      {"<Container><TreeNode><Include source=\"Plenko\\nodes.xml\"/><TreeNode/></TreeNode></Container>", -1},
      {"<Container><TreeNode><HorizontalLayout><TreeNode><TreeNode/></TreeNode></HorizontalLayout></TreeNode>"
       "</Container>",
       -1},
      {"<TreeView><TreeNode><TreeNode><TreeNode/></TreeNode></TreeNode><TreeNode/></TreeView>", 4},
      {"<TreeView><TreeNode><Include source=\"Plenko\\nodes.xml\"/></TreeNode></TreeView>", 4},
  };
  CMarkupBuilderUI::SetTreeNodeCreator([]() -> CControlUI* { return new CountedNode; });
  // Back to the builder's own tree nodes however the case ends.
  struct CreatorReset {
    ~CreatorReset() {
      CMarkupBuilderUI::SetTreeNodeCreator([]() -> CControlUI* { return new CTreeNodeUI; });
    }
  } creatorReset;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    add("tree.xml", std::string("<Dialog>") + c.markup + "</Dialog>");
    install();
    gLiveNodes = 0;
    {
      CMarkupBuilderUI builder;
      std::unique_ptr<CControlUI> root(builder.Create(u"Plenko\\tree.xml", nullptr, nullptr, nullptr));
      ASSERT_NE(root, nullptr);
      if (c.rows >= 0) {
        auto* view = dynamic_cast<CTreeViewUI*>(root.get());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetCount(), c.rows);
        EXPECT_EQ(gLiveNodes, c.rows);
      } else {
        EXPECT_EQ(static_cast<CContainerUI*>(root.get())->GetCount(), 0);
        EXPECT_EQ(gLiveNodes, 0);
      }
    }
    EXPECT_EQ(gLiveNodes, 0);
  }
}

// The controls under `control`, itself included, through the items of
// containers.
int controlsUnder(CControlUI* control) {
  auto* container = static_cast<IContainerUI*>(control->GetInterface(u"IContainer"));
  int count = 1;
  for (int i = 0; container && i < container->GetCount(); ++i) count += controlsUnder(container->GetItemAt(i));
  return count;
}

// A tree node is a row of six controls: the budget counts all of them, so a
// build stays within kMaxControls controls also when it ends in tree nodes
// (a hundred thousand of them once took 4 GB under the sanitizers, ten times
// as much as plain controls).
TEST_F(MarkupBuilder, ATreeNodeCountsAsTheControlsItIsMadeOf) {
  std::string controls;
  for (int i = 0; i < CMarkupBuilderUI::kMaxControls - 100; ++i) controls += "<Control/>";
  std::string nodes;
  for (int i = 0; i < 30; ++i) nodes += "<TreeNode/>";
  add("tree.xml", "<Dialog><Container>" + controls + "</Container><TreeView>" + nodes + "</TreeView></Dialog>");
  install();
  CContainerUI holder;
  CMarkupBuilderUI builder;
  ASSERT_NE(builder.Create(u"Plenko\\tree.xml", nullptr, nullptr, &holder), nullptr);
  ASSERT_EQ(holder.GetCount(), 2);
  auto* view = dynamic_cast<CTreeViewUI*>(holder.GetItemAt(1));
  ASSERT_NE(view, nullptr);
  EXPECT_GT(view->GetCount(), 0);
  EXPECT_LT(view->GetCount(), 30);
  EXPECT_LE(controlsUnder(&holder) - 1, CMarkupBuilderUI::kMaxControls);
  ASSERT_EQ(diagnostics_.size(), 1u);
  EXPECT_NE(diagnostics_[0].find("stopped at 100000 controls"), std::string::npos) << diagnostics_[0];
}

}  // namespace
}  // namespace UiLib::testing
