/*
 * Shows a tree as a flat list: each node is a list row, and the rows stand depth first, a parent
 * above its descendants. The nesting lives in each node's child array and parent pointer, the
 * display order in the list, and adding or removing has to change both. Nodes may be linked before
 * they belong to a view; their rows are made when the subtree joins one. The view subscribes to
 * each node's folder button, check box and double-click, and answers by hiding, showing or
 * checking the descendants.
 */
#include "ui/toolkit/controls/TreeViewUI.h"

#include <algorithm>

#include "ui/toolkit/controls/HorizontalLayoutUI.h"
#include "ui/toolkit/controls/LabelUI.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/ListHeaderUI.h"
#include "ui/toolkit/controls/OptionUI.h"
#include "ui/toolkit/core/Delegate.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {
namespace {

constexpr int kNodeHeight = 18;
constexpr int kNodeWidth = 250;
constexpr int kSpacerWidth = 2;

// Goes by the class name without regard to case, so a derived class that returns another name is
// not treated as a node.
bool isNodeClass(CControlUI* control) {
  if (!control) return false;
  CUIString name(control->GetClass());
  name.MakeLower();
  return name == u"treenodeui";
}

}  // namespace

CTreeNodeUI* AsTreeNode(CControlUI* control) {
  if (!isNodeClass(control)) return nullptr;
  // The pointer comes back as void*, so it must be cast to the exact type GetInterface returned,
  // ITreeNodeUI, before the step down to CTreeNodeUI; with several bases the two addresses can
  // differ.
  auto* node = static_cast<ITreeNodeUI*>(control->GetInterface(u"TreeNode"));
  return node ? static_cast<CTreeNodeUI*>(node) : nullptr;
}

// ---- CTreeNodeUI

CTreeNodeUI::CTreeNodeUI()
    : row_(new CHorizontalLayoutUI),
      spacer_(new CLabelUI),
      folder_(new CCheckBoxUI),
      checkBox_(new CCheckBoxUI),
      itemButton_(new COptionUI) {
  // The height has to be set first, because the folder button and check box take it as their width
  // to come out square.
  SetFixedHeight(kNodeHeight);
  SetFixedWidth(kNodeWidth);
  spacer_->SetFixedWidth(kSpacerWidth);
  spacer_->SetVisible(false);
  folder_->SetFixedWidth(GetFixedHeight());
  checkBox_->SetFixedWidth(GetFixedHeight());
  checkBox_->SetVisible(false);
  itemButton_->SetAttribute(u"align", u"left");
  // Leaves the mouse to the row itself, whose DoEvent recolours this button and reports
  // double-clicks.
  itemButton_->SetMouseEnabled(false);
  row_->Add(spacer_);
  row_->Add(folder_);
  row_->Add(checkBox_);
  row_->Add(itemButton_);
  // Each button is now a grandchild of the node, button to row_ to node, and the view's handlers
  // climb exactly these two steps to find it.
  CListContainerElementUI::Add(row_);
}

const char16_t* CTreeNodeUI::GetClass() const { return u"TreeNodeUI"; }

void* CTreeNodeUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"TreeNode")) return static_cast<ITreeNodeUI*>(this);
  return CListContainerElementUI::GetInterface(name);
}

// Nested nodes join the tree, while other controls become content of this row.
bool CTreeNodeUI::Add(CControlUI* control) {
  if (isNodeClass(control)) return AddChildNode(control);
  return CListContainerElementUI::Add(control);
}

IContainerUI* CTreeNodeUI::GetItemContainer() { return row_; }

CTreeNodeUI* CTreeNodeUI::GetChildNode(int i) const {
  return i >= 0 && i < int(children_.size()) ? children_[size_t(i)] : nullptr;
}

int CTreeNodeUI::GetRowIndex() const { return view_ ? view_->GetItemIndex(const_cast<CTreeNodeUI*>(this)) : -1; }

// Follows the last child at each level and returns the node itself when it has none. As rows stand
// depth first, this is the bottom row of the subtree.
CTreeNodeUI* CTreeNodeUI::LastDescendant() {
  CTreeNodeUI* node = this;
  while (!node->children_.empty()) node = node->children_.back();
  return node;
}

CTreeNodeUI* CTreeNodeUI::PrepareChildNode(CTreeNodeUI* child) {
  child->spacer_->SetVisible(true);
  // The indent grows by one step per level from the parent's spacer, so the parent's width must be
  // right first; the recursion below therefore works from the top down.
  child->spacer_->SetFixedWidth(spacer_->GetFixedWidth() + kIndentStep);
  child->parentNode_ = this;
  child->itemButton_->SetGroup(itemButton_->GetGroup().IsEmpty() ? nullptr : itemButton_->GetGroup().GetData());
  child->view_ = view_;
  // A subtree built before it joined: its deeper levels follow the new indent.
  for (CTreeNodeUI* grandchild : child->children_) {
    grandchild->spacer_->SetFixedWidth(child->spacer_->GetFixedWidth() + kIndentStep);
    child->PrepareChildNode(grandchild);
  }
  return child;
}

bool CTreeNodeUI::AddChildNode(CControlUI* control) {
  CTreeNodeUI* child = AsTreeNode(control);
  if (!child || child == this) return false;
  PrepareChildNode(child);
  if (view_) {
    // The new row goes below the whole subtree, not just below this row: with this node at row 2
    // and its children at 3 and 4, the child lands at 5. The child array grows only once the row
    // is in.
    const int after = LastDescendant()->GetRowIndex();
    if (after < 0 || view_->AddNodeAt(child, after + 1) < 0) return false;
  }
  children_.push_back(child);
  return true;
}

bool CTreeNodeUI::AddAt(CTreeNodeUI* node, int index) {
  if (!node) return false;
  CTreeNodeUI* before = nullptr;
  if (index >= 0 && index < int(children_.size())) {
    // The sibling now at this index will follow the new node, so its row marks where to insert.
    before = children_[size_t(index)];
    children_.insert(children_.begin() + index, node);
  } else {
    children_.push_back(node);
    if (view_) {
      const int next = GetRowIndex() + 1;
      before = next > 0 ? AsTreeNode(view_->GetItemAt(next)) : nullptr;
    }
  }
  PrepareChildNode(node);
  // Without a view the link is enough; the rows appear when a view takes in this subtree.
  if (!view_) return true;
  if (before) return view_->AddNodeAt(node, before);
  return view_->AddNode(node);
}

bool CTreeNodeUI::Remove(CControlUI* control) {
  CTreeNodeUI* child = AsTreeNode(control);
  const auto at = std::find(children_.begin(), children_.end(), child);
  // Only direct children are accepted; a deeper descendant has to be removed through its own
  // parent.
  if (!child || at == children_.end()) return false;
  while (!child->children_.empty()) child->Remove(child->children_.front());
  children_.erase(std::find(children_.begin(), children_.end(), child));
  if (view_) view_->RemoveNode(child);
  return true;
}

bool CTreeNodeUI::Select(bool select) {
  const bool result = CListContainerElementUI::Select(select);
  // Asks IsSelected instead of relying on the argument, since the base may leave the state
  // unchanged.
  itemButton_->SetTextColor(IsSelected() ? selectedColor_ : itemColor_);
  return result;
}

void CTreeNodeUI::DoEvent(TEventRecordUI& event) {
  const int type = event.type;
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    CListContainerElementUI::DoEvent(event);
    return;
  }
  // The base runs first, so the colours set below have the last word over whatever it does to the
  // row.
  CListContainerElementUI::DoEvent(event);
  if (type == kEventDoubleClick && IsEnabled()) {
    if (manager_) manager_->SendNotify(this, u"itemdbclick");
    Invalidate();
  } else if (type == kEventMouseEnter) {
    if (!IsEnabled())
      itemButton_->SetTextColor(itemButton_->GetDisabledTextColor());
    else
      itemButton_->SetTextColor(IsSelected() && selectedHotColor_.IsSet() ? selectedHotColor_ : itemHotColor_);
  } else if (type == kEventMouseLeave) {
    if (!IsEnabled())
      itemButton_->SetTextColor(itemButton_->GetDisabledTextColor());
    else if (IsSelected() && selectedColor_.IsSet())
      itemButton_->SetTextColor(selectedColor_);
    else if (!IsSelected())
      itemButton_->SetTextColor(itemColor_);
  }
}

void CTreeNodeUI::SetFolderButtonVisible(bool visible) { folder_->SetVisible(visible); }
void CTreeNodeUI::SetCheckBoxVisible(bool visible) { checkBox_->SetVisible(visible); }
CUIString CTreeNodeUI::GetNodeText() const { return itemButton_->GetText(); }

// Shown at once, unlike the other three colours, which are stored and reach the button on a later
// hover or selection change.
void CTreeNodeUI::SetItemTextColor(const ThemeColorValue& color) {
  itemColor_ = color;
  itemButton_->SetTextColor(color);
}
void CTreeNodeUI::SetItemHotTextColor(const ThemeColorValue& color) {
  itemHotColor_ = color;
  Invalidate();
}
void CTreeNodeUI::SetSelectedItemTextColor(const ThemeColorValue& color) {
  selectedColor_ = color;
  Invalidate();
}
void CTreeNodeUI::SetSelectedItemHotTextColor(const ThemeColorValue& color) {
  selectedHotColor_ = color;
  Invalidate();
}

void CTreeNodeUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (!name || !value) return;
  const CUIString key(name);
  if (key == u"text") {
    itemButton_->SetText(value);
  } else if (key == u"horizattr") {
    // Keys ending in "attr" carry a whole attribute list for one part of the row.
    row_->ApplyAttributeText(value);
  } else if (key == u"dotlineattr") {
    spacer_->ApplyAttributeText(value);
  } else if (key == u"folderattr") {
    folder_->ApplyAttributeText(value);
  } else if (key == u"checkboxattr") {
    checkBox_->ApplyAttributeText(value);
  } else if (key == u"itemattr") {
    itemButton_->ApplyAttributeText(value);
  } else if (key == u"itemtextcolor") {
    SetItemTextColor(ParseColorValue(value));
  } else if (key == u"itemhottextcolor") {
    SetItemHotTextColor(ParseColorValue(value));
  } else if (key == u"selitemtextcolor") {
    SetSelectedItemTextColor(ParseColorValue(value));
  } else if (key == u"selitemhottextcolor") {
    SetSelectedItemHotTextColor(ParseColorValue(value));
  } else {
    CListContainerElementUI::SetAttribute(name, value);
  }
}

// ---- CTreeViewUI

CTreeViewUI::CTreeViewUI() {
  if (header_) header_->SetVisible(false);
}

const char16_t* CTreeViewUI::GetClass() const { return u"TreeViewUI"; }

void* CTreeViewUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"TreeView")) return static_cast<ITreeViewUI*>(this);
  return CListUI::GetInterface(name);
}

template <typename F>
void CTreeViewUI::forEachRow(F f) {
  for (int i = 0; i < GetCount(); ++i)
    if (CTreeNodeUI* node = AsTreeNode(GetItemAt(i))) f(node);
}

// Passes the view's current settings to a node as it joins, so that later rows match the ones
// already there; a minimum width of 0 counts as not set.
void CTreeViewUI::adopt(CTreeNodeUI* node) {
  node->NotifyHandlers += MakeDelegate(this, &CTreeViewUI::OnItemDoubleClick);
  node->GetFolderButton()->NotifyHandlers += MakeDelegate(this, &CTreeViewUI::OnFolderChanged);
  node->GetCheckBox()->NotifyHandlers += MakeDelegate(this, &CTreeViewUI::OnCheckBoxChanged);
  node->SetFolderButtonVisible(folderVisible_);
  node->SetCheckBoxVisible(checkBoxVisible_);
  if (itemMinWidth_ != 0) node->SetMinWidth(itemMinWidth_);
}

// Appends the node and then its descendants, each below its parent; the recursion yields the
// depth-first order.
bool CTreeViewUI::AddNode(CControlUI* control) {
  CTreeNodeUI* node = AsTreeNode(control);
  if (!node) return false;
  adopt(node);
  if (!CListUI::Add(node)) return false;
  for (CTreeNodeUI* child : node->GetChildNodes()) AddNode(child);
  node->SetTreeView(this);
  return true;
}

bool CTreeViewUI::Add(CControlUI* control) {
  if (isNodeClass(control)) return AddNode(control);
  return CListUI::Add(control);
}

// Returns the first row after the inserted subtree, or -1 on failure, so siblings can be chained:
// a node with two leaf children put at 4 fills 4 to 6 and returns 7.
int CTreeViewUI::AddNodeAt(CTreeNodeUI* node, int index) {
  // Inserting at the count appends: a child of the last row goes there.
  if (!node || index < 0 || index > GetCount()) return -1;
  adopt(node);
  if (!CListUI::AddAt(node, index)) return -1;
  node->SetTreeView(this);
  int next = index + 1;
  for (CTreeNodeUI* child : node->GetChildNodes()) {
    next = AddNodeAt(child, next);
    if (next < 0) break;
  }
  return next;
}

bool CTreeViewUI::AddNodeAt(CTreeNodeUI* node, CTreeNodeUI* before) {
  if (!node || !before) return false;
  const int index = GetItemIndex(before);
  if (index < 0) return false;
  return AddNodeAt(node, index) >= 0;
}

bool CTreeViewUI::RemoveNode(CTreeNodeUI* node) {
  if (!node) return false;
  while (node->HasChildNodes()) node->Remove(node->GetChildNode(0));
  // Cleared only after the loop, because node->Remove needs the view pointer to take the
  // children's rows out of the list.
  node->SetTreeView(nullptr);
  return CListUI::Remove(node);
}

bool CTreeViewUI::Remove(CControlUI* control) {
  if (CTreeNodeUI* node = AsTreeNode(control)) {
    // A node that is some node's child leaves its parent's array too.
    if (CTreeNodeUI* parent = node->GetParentNode(); parent && parent->GetTreeView() == this)
      return parent->Remove(node);
    return RemoveNode(node);
  }
  return CListUI::Remove(control);
}

// Routed through Remove, so that taking out a node's row also takes its descendants and its entry
// in the parent.
bool CTreeViewUI::RemoveAt(int index) {
  CControlUI* control = GetItemAt(index);
  return control && Remove(control);
}

bool CTreeViewUI::OnFolderChanged(void* argument) {
  auto* n = static_cast<TNotifyRecordUI*>(argument);
  // The delegate may be called for other notifications too, which are passed over.
  if (n->type != u"selectchanged" || !n->sender) return true;
  CControlUI* row = n->sender->GetParent();
  CTreeNodeUI* node = row ? AsTreeNode(row->GetParent()) : nullptr;
  auto* folder = static_cast<COptionUI*>(n->sender->GetInterface(u"Option"));
  // A selected folder button means collapsed, hence the negation.
  if (node && folder) ShowDescendants(!folder->IsSelected(), node);
  return true;
}

bool CTreeViewUI::OnCheckBoxChanged(void* argument) {
  auto* n = static_cast<TNotifyRecordUI*>(argument);
  if (n->type != u"selectchanged" || !n->sender) return true;
  CControlUI* row = n->sender->GetParent();
  CTreeNodeUI* node = row ? AsTreeNode(row->GetParent()) : nullptr;
  auto* box = static_cast<COptionUI*>(n->sender->GetInterface(u"Option"));
  if (node && box) CheckDescendants(box->IsSelected(), node);
  return true;
}

bool CTreeViewUI::OnItemDoubleClick(void* argument) {
  auto* n = static_cast<TNotifyRecordUI*>(argument);
  if (n->type != u"itemdbclick") return true;
  CTreeNodeUI* node = AsTreeNode(n->sender);
  if (!node) return true;
  CCheckBoxUI* folder = node->GetFolderButton();
  // Selecting the folder button sends "selectchanged", whose handler shows
  // or hides the descendants already.
  folder->Selected(!folder->IsSelected());
  ShowDescendants(!folder->IsSelected(), node);
  return true;
}

// With a node, changes its descendants but not the node's own box; with null it goes over all node
// rows.
bool CTreeViewUI::CheckDescendants(bool checked, CTreeNodeUI* node) {
  const auto check = [&](CTreeNodeUI* child) {
    child->GetCheckBox()->Selected(checked);
    if (child->HasChildNodes()) CheckDescendants(checked, child);
  };
  if (node) {
    for (CTreeNodeUI* child : node->GetChildNodes()) check(child);
  } else {
    forEachRow(check);
  }
  return true;
}

bool CTreeViewUI::ShowDescendants(bool expand, CTreeNodeUI* node) {
  const auto show = [&](CTreeNodeUI* child) {
    child->SetVisible(expand);
    // A collapsed child is not entered, so that expanding an outer node leaves the descendants of
    // a closed inner folder hidden.
    if (child->HasChildNodes() && !child->GetFolderButton()->IsSelected()) ShowDescendants(expand, child);
  };
  if (node) {
    for (CTreeNodeUI* child : node->GetChildNodes()) show(child);
  } else {
    forEachRow(show);
  }
  return true;
}

void CTreeViewUI::SetFolderButtonVisible(bool visible) {
  // Kept for adopt, which applies it to nodes added later.
  folderVisible_ = visible;
  forEachRow([&](CTreeNodeUI* node) { node->SetFolderButtonVisible(visible); });
}

void CTreeViewUI::SetCheckBoxVisible(bool visible) {
  checkBoxVisible_ = visible;
  forEachRow([&](CTreeNodeUI* node) { node->SetCheckBoxVisible(visible); });
}

void CTreeViewUI::SetItemMinWidth(int width) {
  itemMinWidth_ = width;
  forEachRow([&](CTreeNodeUI* node) { node->SetMinWidth(width); });
  Invalidate();
}

// The four colour setters reach the rows present at the call; the view keeps no copy for later
// ones.
void CTreeViewUI::SetItemTextColor(const ThemeColorValue& color) {
  forEachRow([&](CTreeNodeUI* node) { node->SetItemTextColor(color); });
}
void CTreeViewUI::SetItemHotTextColor(const ThemeColorValue& color) {
  forEachRow([&](CTreeNodeUI* node) { node->SetItemHotTextColor(color); });
}
void CTreeViewUI::SetSelectedItemTextColor(const ThemeColorValue& color) {
  forEachRow([&](CTreeNodeUI* node) { node->SetSelectedItemTextColor(color); });
}
void CTreeViewUI::SetSelectedItemHotTextColor(const ThemeColorValue& color) {
  forEachRow([&](CTreeNodeUI* node) { node->SetSelectedItemHotTextColor(color); });
}

void CTreeViewUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (!name || !value) return;
  const CUIString key(name);
  if (key == u"visiblefolderbtn") {
    SetFolderButtonVisible(IsTrueValue(value));
  } else if (key == u"visiblecheckbtn") {
    SetCheckBoxVisible(IsTrueValue(value));
  } else if (key == u"itemminwidth") {
    SetItemMinWidth(ParseIntValue(value));
  } else if (key == u"itemtextcolor") {
    SetItemTextColor(ParseColorValue(value));
  } else if (key == u"itemhottextcolor") {
    SetItemHotTextColor(ParseColorValue(*value == u'#' ? value + 1 : value));
  } else if (key == u"selitemtextcolor") {
    SetSelectedItemTextColor(ParseColorValue(value));
  } else if (key == u"selitemhottextcolor") {
    SetSelectedItemHotTextColor(ParseColorValue(value));
  } else {
    CListUI::SetAttribute(name, value);
  }
}

}  // namespace UiLib
