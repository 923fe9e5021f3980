// The paged and grid containers made from markup on a live window: the tab
// layout's one visible page and its "tabselect" at build time and after,
// its page bookkeeping, the tile grid's columns and rows, the child layout
// built from a file and the fragment pager's lazy pages.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/testing/TestSkin.h"
#include "ui/toolkit/builder/BuilderDiagnostics.h"
#include "ui/toolkit/builder/ChildLayoutUI.h"
#include "ui/toolkit/builder/FragmentPagerUI.h"
#include "ui/toolkit/builder/MarkupBuilderUI.h"
#include "ui/toolkit/builder/WindowFragment.h"
#include "ui/toolkit/controls/TabLayoutUI.h"
#include "ui/toolkit/controls/TileLayoutUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

std::string narrow(const CUIString& text) {
  std::string out;
  for (int i = 0; i < text.GetLength(); ++i) out += char(text[i]);
  return out;
}

std::string box(const CUIRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

class NotifyLog : public INotifyUI {
 public:
  void Notify(TNotifyRecordUI& n) override {
    if (n.type != u"tabselect") return;
    lines.push_back("notify " + narrow(n.type) + " sender=" + narrow(n.sender ? n.sender->GetName() : CUIString()) +
                    " wparam=" + std::to_string(long(n.wParam)) + " lparam=" + std::to_string(long(n.lParam)));
  }
  std::vector<std::string> lines;
};

// A control of a fixed estimate (0 = take what the layout offers).
class Sized : public CControlUI {
 public:
  Sized(int cx, int cy) : size_(cx, cy) {}
  CUISize EstimateSize(CUISize) override { return size_; }

 private:
  CUISize size_;
};

class PagedLayouts : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    setTestDpi(96);
  }
  // Builds `markup` into a 300 x 200 window and lays it out as root_. A skin
  // that does not install builds nothing: the case stops (call it under
  // ASSERT_NO_FATAL_FAILURE) rather than crash the program on a null root.
  void build(const std::string& markup) {
    root_ = nullptr;
    skin_.add("paged.xml", markup);
    ASSERT_EQ(skin_.install(), "");
    host_ = std::make_unique<ManagerHost>(ManagerHost::Options{.rect = {0, 0, 300, 200}});
    host_->manager().AddNotifier(&log_);
    CMarkupBuilderUI builder;
    root_ = builder.Create(u"Plenko\\paged.xml", nullptr, &host_->manager(), nullptr);
    ASSERT_NE(root_, nullptr);
    host_->manager().AttachRoot(root_);
    pump();
  }
  CControlUI* find(const char16_t* name) { return host_->manager().FindControlByName(name); }

  TestSkin skin_;
  std::unique_ptr<ManagerHost> host_;
  CControlUI* root_ = nullptr;
  NotifyLog log_;
};

const char kThreePages[] =
    "<TabLayout name=\"tabs\" %s><Control name=\"p0\"/><Control name=\"p1\"/><Control name=\"p2\"/></TabLayout>";

std::string threePages(const std::string& attributes) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, kThreePages, attributes.c_str());
  return std::string("<Dialog>") + buffer + "</Dialog>";
}

TEST_F(PagedLayouts, ATabLayoutShowsOnePageAndSelectsFromMarkupOrLater) {
  ASSERT_NO_FATAL_FAILURE(build(threePages("")));
  auto* tabs = static_cast<CTabLayoutUI*>(root_->GetInterface(u"TabLayout"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetCurSel(), 0);
  EXPECT_TRUE(find(u"p0")->IsVisible());
  EXPECT_FALSE(find(u"p1")->IsVisible());
  EXPECT_FALSE(find(u"p2")->IsVisible());
  EXPECT_EQ(find(u"p0")->GetPos().GetWidth(), 300);
  EXPECT_TRUE(log_.lines.empty());

  // Set after the build and set in markup: both show the third page.
  EXPECT_TRUE(tabs->SelectItem(2));
  EXPECT_EQ(log_.lines, (std::vector<std::string>{"notify tabselect sender=tabs wparam=2 lparam=0"}));
  log_.lines.clear();
  EXPECT_TRUE(tabs->SelectItem(2));  // the current page: true, nothing sent
  EXPECT_FALSE(tabs->SelectItem(3));
  EXPECT_FALSE(tabs->SelectItem(-1));
  EXPECT_TRUE(log_.lines.empty());
  host_.reset();

  ASSERT_NO_FATAL_FAILURE(build(threePages("selectedid=\"2\"")));
  tabs = static_cast<CTabLayoutUI*>(root_->GetInterface(u"TabLayout"));
  EXPECT_EQ(tabs->GetCurSel(), 2);
  EXPECT_TRUE(find(u"p2")->IsVisible());
  EXPECT_FALSE(find(u"p0")->IsVisible());
  EXPECT_EQ(log_.lines, (std::vector<std::string>{"notify tabselect sender=tabs wparam=2 lparam=0"}));
}

// A page change gives the new page the focus, which then moves on to the
// page's first tab stop (once the layout has run), before and after the
// focus sat elsewhere.
TEST_F(PagedLayouts, APageChangeMovesTheFocusToTheNewPagesFirstTabStop) {
  ASSERT_NO_FATAL_FAILURE(
      build("<Dialog><VerticalLayout><Button name=\"outside\" height=\"20\"/><TabLayout name=\"tabs\">"
            "<VerticalLayout name=\"p0\"><Control height=\"10\"/><Button name=\"b0\" height=\"20\"/></VerticalLayout>"
            "<VerticalLayout name=\"p1\"><Control height=\"10\"/><Button name=\"b1\" height=\"20\"/>"
            "<Button name=\"c1\" height=\"20\"/></VerticalLayout>"
            "<VerticalLayout name=\"p2\"><Button name=\"b2\" height=\"20\"/></VerticalLayout>"
            "</TabLayout></VerticalLayout></Dialog>"));
  auto* tabs = static_cast<CTabLayoutUI*>(find(u"tabs")->GetInterface(u"TabLayout"));
  ASSERT_NE(tabs, nullptr);
  host_->manager().SetFocus(find(u"outside"));
  pump();
  struct Case {
    int page;
    const char16_t* focused;
  };
  for (const Case c : {Case{1, u"b1"}, Case{2, u"b2"}, Case{0, u"b0"}}) {
    SCOPED_TRACE(c.page);
    ASSERT_TRUE(tabs->SelectItem(c.page));
    host_->manager().Invalidate(RECT{0, 0, 300, 200});
    pump();
    ASSERT_NE(host_->manager().GetFocus(), nullptr);
    EXPECT_EQ(narrow(host_->manager().GetFocus()->GetName()), narrow(CUIString(c.focused)));
  }
}

TEST_F(PagedLayouts, TabPagesKeepTheCurrentIndexOnItsPage) {
  ASSERT_NO_FATAL_FAILURE(build(threePages("")));
  auto* tabs = static_cast<CTabLayoutUI*>(root_->GetInterface(u"TabLayout"));
  ASSERT_TRUE(tabs->SelectItem(1));
  auto* inserted = new CControlUI;
  ASSERT_TRUE(tabs->AddAt(inserted, 0));
  EXPECT_EQ(tabs->GetCurSel(), 2);
  EXPECT_FALSE(inserted->IsVisible());
  EXPECT_EQ(tabs->GetItemAt(2), find(u"p1"));
  // Removing the current page of (now) four shows page 0; removing a page
  // before the current one keeps it.
  ASSERT_TRUE(tabs->Remove(find(u"p1")));
  pump();
  EXPECT_EQ(tabs->GetCurSel(), 0);
  EXPECT_TRUE(tabs->GetItemAt(0)->IsVisible());
  ASSERT_TRUE(tabs->SelectItem(2));
  ASSERT_TRUE(tabs->RemoveAt(0));
  EXPECT_EQ(tabs->GetCurSel(), 1);
  while (tabs->GetCount() > 0) ASSERT_TRUE(tabs->RemoveAt(0));
  EXPECT_EQ(tabs->GetCurSel(), -1);
}

TEST_F(PagedLayouts, TileColumnsFollowTheItemWidthAndNeverReachZero) {
  struct Case {
    int width;
    const char* attributes;
    int columns;
  };
  const Case cases[] = {
      {300, "itemsize=\"100,40\"", 3}, {250, "itemsize=\"100,40\"", 2}, {50, "itemsize=\"100,40\"", 1},
      {300, "columns=\"0\"", 1},       {300, "columns=\"2\"", 2},       {300, "columns=\"2\" columns=\"0\"", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + c.attributes);
    const std::string markup = std::string("<Dialog><HorizontalLayout><TileLayout name=\"tile\" width=\"") +
                               std::to_string(c.width) + "\" " + c.attributes +
                               "><Control/><Control/><Control/><Control/></TileLayout><Control/></HorizontalLayout>"
                               "</Dialog>";
    ASSERT_NO_FATAL_FAILURE(build(markup));
    auto* tile = static_cast<CTileLayoutUI*>(find(u"tile")->GetInterface(u"TileLayout"));
    ASSERT_NE(tile, nullptr);
    // Items of one row share a top; the first item of the next row starts
    // at the left again.
    int columns = 1;
    while (columns < tile->GetCount() && tile->GetItemAt(columns)->GetPos().left > tile->GetItemAt(0)->GetPos().left)
      ++columns;
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(tile->GetItemAt(0)->GetPos().GetWidth(), c.width / c.columns);
    host_.reset();
  }
}

TEST_F(PagedLayouts, ATileRowIsAsTallAsItsTallestItemAndCentresTheOthers) {
  ASSERT_NO_FATAL_FAILURE(build("<Dialog><TileLayout name=\"tile\" columns=\"2\"/></Dialog>"));
  auto* tile = static_cast<CTileLayoutUI*>(find(u"tile")->GetInterface(u"TileLayout"));
  auto* tall = new Sized(60, 50);
  auto* shortOne = new Sized(40, 20);
  auto* next = new Sized(40, 30);
  tile->Add(tall);
  tile->Add(shortOne);
  tile->Add(next);
  tile->SetPos(RECT{0, 0, 200, 200});
  EXPECT_EQ(box(tall->GetPos()), "20,0,80,50");
  EXPECT_EQ(box(shortOne->GetPos()), "130,15,170,35");
  EXPECT_EQ(box(next->GetPos()), "30,50,70,80");
}

TEST_F(PagedLayouts, AChildLayoutBuildsItsFileOrEndsEmpty) {
  skin_.add("child.xml", "<Dialog><Control name=\"inner\"/></Dialog>");
  ASSERT_NO_FATAL_FAILURE(
      build("<Dialog><VerticalLayout><ChildLayout name=\"good\" xmlfile=\"Plenko\\child.xml\"/>"
            "<ChildLayout name=\"bad\" xmlfile=\"Plenko\\missing.xml\"/></VerticalLayout></Dialog>"));
  CControlUI* good = find(u"good");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->GetInterface(u"Container"), nullptr);
  EXPECT_NE(good->GetInterface(u"ChildLayout"), nullptr);
  auto* goodBox = static_cast<CChildLayoutUI*>(good->GetInterface(u"ChildLayout"));
  ASSERT_EQ(goodBox->GetCount(), 1);
  EXPECT_EQ(goodBox->GetItemAt(0)->GetName(), CUIString(u"inner"));
  auto* badBox = static_cast<CChildLayoutUI*>(find(u"bad")->GetInterface(u"ChildLayout"));
  EXPECT_EQ(badBox->GetCount(), 0);
}

// A child layout builds its file one level further in than the file it is
// written in, within the same build: a file already being built on the way
// to it (its own, or one that names its own) is refused with one line and
// the layout ends empty, where it once recursed without end; the same file
// built side by side, or once more further in, is no cycle; and the include
// depth counts child layouts as levels.
TEST_F(PagedLayouts, ChildLayoutsRefuseCyclesAndCountAsIncludeLevels) {
  std::vector<std::string> lines;
  SetBuilderDiagnosticSink([&lines](const std::string& line) { lines.push_back(line); });
  // Back to standard error however the case ends.
  struct SinkReset {
    ~SinkReset() { SetBuilderDiagnosticSink({}); }
  } sinkReset;
  std::map<std::string, std::string> chain;
  for (int i = 1; i <= 9; ++i)
    chain["d" + std::to_string(i) + ".xml"] = "<Dialog><ChildLayout name=\"d" + std::to_string(i) +
                                              "\" xmlfile=\"Plenko\\d" + std::to_string(i + 1) + ".xml\"/></Dialog>";
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::string markup;
    std::vector<std::pair<const char16_t*, int>> children;  // of the named child layouts
    const char* diagnostic;                                 // empty: none
  };
  const Case cases[] = {
      {"depth",
       chain,
       "<Dialog><VerticalLayout><Include source=\"Plenko\\d1.xml\"/></VerticalLayout></Dialog>",
       {{u"d1", 1}, {u"d7", 1}, {u"d8", 0}},
       "child layout of \"Plenko\\d9.xml\" deeper than 8 levels skipped"},
      {"side by side",
       {{"c.xml",
         "<Dialog><VerticalLayout><ChildLayout name=\"c1\" xmlfile=\"Plenko\\leaf.xml\"/>"
         "<ChildLayout name=\"c2\" xmlfile=\"Plenko\\leaf.xml\"/></VerticalLayout></Dialog>"},
        {"leaf.xml", "<Dialog><Control/></Dialog>"}},
       "<Dialog><VerticalLayout><ChildLayout name=\"top\" xmlfile=\"Plenko\\c.xml\"/>"
       "<ChildLayout name=\"again\" xmlfile=\"Plenko\\c.xml\"/></VerticalLayout></Dialog>",
       {{u"top", 1}, {u"again", 1}, {u"c1", 1}, {u"c2", 1}},
       ""},
      {"itself",
       {},
       "<Dialog><VerticalLayout><ChildLayout name=\"self\" xmlfile=\"Plenko\\paged.xml\"/></VerticalLayout></Dialog>",
       {{u"self", 0}},
       "child layout of \"Plenko\\paged.xml\" inside itself (Plenko\\paged.xml > Plenko\\paged.xml) skipped"},
      {"each other",
       {{"a.xml", "<Dialog><ChildLayout name=\"inA\" xmlfile=\"Plenko\\b.xml\"/></Dialog>"},
        {"b.xml", "<Dialog><ChildLayout name=\"inB\" xmlfile=\"Plenko\\a.xml\"/></Dialog>"}},
       "<Dialog><VerticalLayout><ChildLayout name=\"top\" xmlfile=\"Plenko\\a.xml\"/></VerticalLayout></Dialog>",
       {{u"top", 1}, {u"inA", 1}, {u"inB", 0}},
       "inside itself (Plenko\\paged.xml > Plenko\\a.xml > Plenko\\b.xml > Plenko\\a.xml)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    for (const auto& [path, markup] : c.files) skin_.add(path, markup);
    ASSERT_NO_FATAL_FAILURE(build(c.markup));
    for (const auto& [name, count] : c.children) {
      SCOPED_TRACE(narrow(CUIString(name)));
      CControlUI* found = find(name);
      ASSERT_NE(found, nullptr);
      auto* layout = static_cast<CChildLayoutUI*>(found->GetInterface(u"ChildLayout"));
      ASSERT_NE(layout, nullptr);
      EXPECT_EQ(layout->GetCount(), count);
    }
    if (*c.diagnostic) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(c.diagnostic), std::string::npos) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << lines[0];
    }
    host_.reset();
  }
}

class PageFragment : public WindowFragment {
 public:
  CUIString GetSkinFile() override { return CUIString(u"Plenko\\page.xml"); }
};

TEST_F(PagedLayouts, APagerMakesPagesWhenSelectedAndKeepsAnIndexItCannotShow) {
  skin_.add("page.xml", "<Dialog><Control/></Dialog>");
  ASSERT_NO_FATAL_FAILURE(build("<Dialog><FragmentPager name=\"pager\"/></Dialog>"));
  auto* pager = static_cast<CFragmentPagerUI*>(find(u"pager")->GetInterface(u"FragmentPager"));
  ASSERT_NE(pager, nullptr);
  pager->AddFragment(new PageFragment);
  pager->AddFragment(new PageFragment);
  EXPECT_EQ(pager->GetCount(), 0);  // nothing made before a page is selected
  EXPECT_TRUE(pager->SelectPage(1));
  ASSERT_EQ(pager->GetCount(), 1);
  EXPECT_TRUE(pager->SelectPage(0));
  ASSERT_EQ(pager->GetCount(), 2);
  EXPECT_TRUE(pager->GetItemAt(1)->IsVisible());
  EXPECT_FALSE(pager->GetItemAt(0)->IsVisible());
  EXPECT_TRUE(pager->SelectPage(1));
  EXPECT_EQ(pager->GetCount(), 2);  // kept, not made again
  EXPECT_FALSE(pager->SelectPage(5));
  EXPECT_EQ(pager->GetCurSel(), 5);
}

}  // namespace
}  // namespace UiLib::testing
