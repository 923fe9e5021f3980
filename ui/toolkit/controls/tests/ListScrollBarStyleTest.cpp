// Scroll-bar attributes on the list and the tree view, whose bars live in
// their body: each attribute reaches the body's bar, a style is applied to
// that bar, and the bar an attribute does not name stays as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/builder/MarkupBuilderUI.h"
#include "ui/toolkit/controls/ListElementUI.h"
#include "ui/toolkit/controls/ListUI.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/controls/TreeViewUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing::list_scroll_bars {
namespace {

class ListScrollBars : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    setTestDpi(96);
  }
};

// Bars a case expects: none, one made by the plain attribute, or one styled
// with a line size of 37 (the default is 8).
enum class Bar { kNone, kPlain, kStyled };

TEST_F(ListScrollBars, AttributesReachTheBodysBarsAndKeepTheOther) {
  constexpr const char* kStyle = "linesize=&quot;37&quot;";
  struct Case {
    std::string attributes;
    Bar vertical, horizontal;
  };
  const Case cases[] = {
      {std::string("vscrollbarstyle=\"") + kStyle + "\"", Bar::kStyled, Bar::kNone},
      {std::string("hscrollbarstyle=\"") + kStyle + "\"", Bar::kNone, Bar::kStyled},
      {std::string("vscrollbarstyle=\"") + kStyle + "\" hscrollbarstyle=\"" + kStyle + "\"", Bar::kStyled,
       Bar::kStyled},
      {std::string("hscrollbarstyle=\"") + kStyle + "\" vscrollbarstyle=\"" + kStyle + "\"", Bar::kStyled,
       Bar::kStyled},
      // A style names one bar: the other, made before, is kept.
      {std::string("hscrollbar=\"true\" vscrollbarstyle=\"") + kStyle + "\"", Bar::kStyled, Bar::kPlain},
      {std::string("vscrollbar=\"true\" hscrollbarstyle=\"") + kStyle + "\"", Bar::kPlain, Bar::kStyled},
      {"hscrollbar=\"true\" vscrollbar=\"true\"", Bar::kPlain, Bar::kPlain},
      {"vscrollbar=\"true\" hscrollbar=\"true\"", Bar::kPlain, Bar::kPlain},
      {std::string("vscrollbarstyle=\"") + kStyle + "\" hscrollbar=\"true\"", Bar::kStyled, Bar::kPlain},
      {std::string("hscrollbarstyle=\"") + kStyle + "\" vscrollbar=\"true\"", Bar::kPlain, Bar::kStyled},
      {std::string("hscrollbarstyle=\"") + kStyle + "\" vscrollbar=\"false\"", Bar::kNone, Bar::kStyled},
      {std::string("vscrollbarstyle=\"") + kStyle + "\" hscrollbar=\"false\"", Bar::kStyled, Bar::kNone},
  };
  for (const char* element : {"List", "TreeView"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(element) + " " + c.attributes);
      const std::string markup = std::string("<Window><") + element + " name=\"list\" " + c.attributes + ">" +
                                 "<ListLabelElement text=\"row\" width=\"500\" height=\"300\"/></" + element +
                                 "></Window>";
      CListUI* list = nullptr;
      ManagerHost host(ManagerHost::Options{.rect = {100, 100, 300, 250}, .onCreate = [&](CWindowManagerUI& m) {
                                              CMarkupBuilderUI builder;
                                              ASSERT_TRUE(builder.LoadMarkup(markup.data(), markup.size()));
                                              CControlUI* root = builder.Build(nullptr, &m, nullptr);
                                              ASSERT_NE(root, nullptr);
                                              list = static_cast<CListUI*>(root->GetInterface(u"List"));
                                              m.AttachRoot(root);
                                            }});
      ASSERT_NE(list, nullptr);
      // Laid out and painted with its bars; the row is larger than the list.
      pump();
      CListBodyUI* body = list->GetBody();
      const struct {
        const char* name;
        Bar expected;
        CScrollBarUI* bar;
        CScrollBarUI* bodyBar;
      } bars[] = {{"vertical", c.vertical, list->GetVerticalScrollBar(), body->GetVerticalScrollBar()},
                  {"horizontal", c.horizontal, list->GetHorizontalScrollBar(), body->GetHorizontalScrollBar()}};
      for (const auto& b : bars) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.bar, b.bodyBar);
        if (b.expected == Bar::kNone) {
          EXPECT_EQ(b.bodyBar, nullptr);
          continue;
        }
        ASSERT_NE(b.bodyBar, nullptr);
        EXPECT_EQ(b.bodyBar->GetOwner(), body);
        EXPECT_EQ(b.bodyBar->GetLineSize(), b.expected == Bar::kStyled ? 37 : 8);
        EXPECT_TRUE(b.bodyBar->IsVisible());
      }
      EXPECT_EQ(list->HasVerticalScrollBar(), c.vertical != Bar::kNone);
    }
  }
}

}  // namespace
}  // namespace UiLib::testing::list_scroll_bars
