// The tree view on a live window: depth-first insertion of nodes with
// their descendants, collapse and expand through the folder buttons, the
// indent per level, colours that reach only the nodes present, and removal
// of a node with its descendants, also of the current one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/controls/LabelUI.h"
#include "ui/toolkit/controls/OptionUI.h"
#include "ui/toolkit/controls/TreeViewUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

std::string ascii(const CUIString& s) {
  std::string out;
  for (int i = 0; i < s.GetLength(); ++i) out += char(s[i]);
  return out;
}

class TreeView : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    setTestDpi(96);
    view_ = new CTreeViewUI;
    CTreeViewUI* view = view_;
    host_ = std::make_unique<ManagerHost>(ManagerHost::Options{
        .rect = {100, 100, 400, 400}, .onCreate = [view](CWindowManagerUI& m) { m.AttachRoot(view); }});
    pump();
  }
  static CTreeNodeUI* node(const char16_t* text) {
    auto* n = new CTreeNodeUI;
    n->SetAttribute(u"text", text);
    n->SetName(text);
    return n;
  }
  // The texts of the visible rows, in order.
  std::string rows() const {
    std::string out;
    for (int i = 0; i < view_->GetCount(); ++i) {
      CTreeNodeUI* n = AsTreeNode(view_->GetItemAt(i));
      if (!n || !n->IsVisible()) continue;
      if (!out.empty()) out += ' ';
      out += ascii(n->GetNodeText());
    }
    return out;
  }

  CTreeViewUI* view_ = nullptr;
  std::unique_ptr<ManagerHost> host_;
};

TEST_F(TreeView, NodesGoInDepthFirstAfterTheirParent) {
  // a(b(c), d) is built before it joins the view; e is added later to a,
  // f to c once both are in the view.
  CTreeNodeUI *a = node(u"a"), *b = node(u"b"), *c = node(u"c"), *d = node(u"d");
  ASSERT_TRUE(b->Add(c));
  ASSERT_TRUE(a->Add(b));
  ASSERT_TRUE(a->Add(d));
  ASSERT_TRUE(view_->Add(node(u"top")));
  ASSERT_TRUE(view_->Add(a));
  ASSERT_TRUE(view_->Add(node(u"z")));
  EXPECT_EQ(rows(), "top a b c d z");
  CTreeNodeUI* e = node(u"e");
  ASSERT_TRUE(a->Add(e));
  EXPECT_EQ(rows(), "top a b c d e z");
  ASSERT_TRUE(c->Add(node(u"f")));
  EXPECT_EQ(rows(), "top a b c f d e z");
  // The last row can have children too: they go after it, at the end.
  CTreeNodeUI* z = AsTreeNode(view_->GetItemAt(view_->GetCount() - 1));
  ASSERT_TRUE(z->Add(node(u"y")));
  EXPECT_EQ(rows(), "top a b c f d e z y");
  for (int i = 0; i < view_->GetCount(); ++i) EXPECT_EQ(AsTreeNode(view_->GetItemAt(i))->GetRowIndex(), i);
  // Indents: 16 more per level.
  const int top = a->GetIndentSpacer()->GetFixedWidth();
  EXPECT_FALSE(a->GetIndentSpacer()->IsVisible());
  EXPECT_EQ(b->GetIndentSpacer()->GetFixedWidth() - top, 16);
  EXPECT_EQ(c->GetIndentSpacer()->GetFixedWidth() - top, 32);
  EXPECT_EQ(AsTreeNode(c->GetChildNode(0))->GetIndentSpacer()->GetFixedWidth() - top, 48);
}

TEST_F(TreeView, CollapseHidesEveryDescendantAndExpandShowsExpandedSubtreesOnly) {
  CTreeNodeUI *a = node(u"a"), *b = node(u"b"), *c = node(u"c"), *d = node(u"d"), *e = node(u"e");
  ASSERT_TRUE(view_->Add(a));
  ASSERT_TRUE(a->Add(b));
  ASSERT_TRUE(b->Add(c));
  ASSERT_TRUE(a->Add(d));
  ASSERT_TRUE(d->Add(e));
  pump();
  b->GetFolderButton()->Selected(true);  // collapse b
  EXPECT_EQ(rows(), "a b d e");
  a->GetFolderButton()->Selected(true);  // collapse a
  EXPECT_EQ(rows(), "a");
  a->GetFolderButton()->Selected(false);  // expand a: b stays collapsed
  EXPECT_EQ(rows(), "a b d e");
  // A double click on a node toggles its folder.
  TNotifyRecordUI dbl;
  dbl.type = u"itemdbclick";
  dbl.sender = d;
  view_->OnItemDoubleClick(&dbl);
  EXPECT_EQ(rows(), "a b d");
  EXPECT_TRUE(d->GetFolderButton()->IsSelected());
  // Hiding the current row clears the selection.
  ASSERT_TRUE(view_->SelectItem(4 /* e */) == false);
  ASSERT_TRUE(view_->SelectItem(1));
  b->SetVisible(false);
  EXPECT_EQ(view_->GetCurSel(), -1);
}

TEST_F(TreeView, ColourAttributesReachOnlyTheNodesPresent) {
  CTreeNodeUI* early = node(u"early");
  ASSERT_TRUE(view_->Add(early));
  view_->SetAttribute(u"itemtextcolor", u"#FF112233");
  view_->SetAttribute(u"itemhottextcolor", u"#FF445566");
  CTreeNodeUI* late = node(u"late");
  ASSERT_TRUE(view_->Add(late));
  EXPECT_EQ(early->GetItemTextColor().GetColor(), 0xFF112233u);
  EXPECT_EQ(early->GetItemButton()->GetTextColor().GetColor(), 0xFF112233u);
  EXPECT_EQ(early->GetItemHotTextColor().GetColor(), 0xFF445566u);
  EXPECT_EQ(late->GetItemTextColor().GetColor(), 0u);
  EXPECT_EQ(late->GetItemHotTextColor().GetColor(), 0u);
}

TEST_F(TreeView, RemovingANodeTakesItsDescendantsFromTheViewAndTheArray) {
  CTreeNodeUI *a = node(u"a"), *b = node(u"b"), *c = node(u"c"), *d = node(u"d");
  ASSERT_TRUE(view_->Add(a));
  ASSERT_TRUE(a->Add(b));
  ASSERT_TRUE(b->Add(c));
  ASSERT_TRUE(a->Add(d));
  ASSERT_TRUE(view_->SelectItem(2));  // c is current
  ASSERT_TRUE(a->Remove(b));
  EXPECT_EQ(rows(), "a d");
  EXPECT_EQ(a->GetChildNodeCount(), 1);
  EXPECT_EQ(a->GetChildNode(0), d);
  EXPECT_EQ(view_->GetCurSel(), 1);  // the removed current row's place: d
  EXPECT_FALSE(a->Remove(a));
  pump();
  // Removing a child through the view keeps its parent's array right.
  ASSERT_TRUE(view_->Remove(d));
  EXPECT_EQ(a->GetChildNodeCount(), 0);
  EXPECT_EQ(rows(), "a");
  pump();
}

}  // namespace
}  // namespace UiLib::testing
