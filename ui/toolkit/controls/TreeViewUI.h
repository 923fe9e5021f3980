// The tree view: a list whose rows are tree nodes. A node is a container
// row holding an indented row layout (spacer, folder button, check box,
// item button); child nodes sit in the list right after their parent's
// last descendant, and collapsing a node hides its descendants' rows.
#pragma once

#include <vector>

#include "ui/toolkit/controls/ListContainerElementUI.h"
#include "ui/toolkit/controls/ListUI.h"
#include "ui/toolkit/controls/TreeInterfaces.h"

namespace UiLib {

class CHorizontalLayoutUI;
class CLabelUI;
class CCheckBoxUI;
class COptionUI;
class CTreeViewUI;

class CTreeNodeUI : public CListContainerElementUI, public ITreeNodeUI {
 public:
  static constexpr int kIndentStep = 16;

  CTreeNodeUI();
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  bool Add(CControlUI* control) override;
  // Removes a child node with its descendants; false for anything else.
  bool Remove(CControlUI* control) override;
  bool Select(bool select = true) override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;

  // ITreeNodeUI.
  bool AddChildNode(CControlUI* node) override;
  IContainerUI* GetItemContainer() override;

  bool AddAt(CTreeNodeUI* node, int index);
  int GetChildNodeCount() const { return int(children_.size()); }
  CTreeNodeUI* GetChildNode(int i) const;
  std::vector<CTreeNodeUI*> GetChildNodes() const { return children_; }
  bool HasChildNodes() const { return !children_.empty(); }
  int GetRowIndex() const;
  void SetFolderButtonVisible(bool visible);
  void SetCheckBoxVisible(bool visible);
  CUIString GetNodeText() const;
  void SetTreeView(CTreeViewUI* view) { view_ = view; }
  CTreeViewUI* GetTreeView() const { return view_; }
  void SetParentNode(CTreeNodeUI* parent) { parentNode_ = parent; }
  CTreeNodeUI* GetParentNode() const { return parentNode_; }
  CTreeNodeUI* PrepareChildNode(CTreeNodeUI* child);
  // The last node of this node's subtree, depth first (itself without children).
  CTreeNodeUI* LastDescendant();

  CHorizontalLayoutUI* GetRowLayout() const { return row_; }
  CLabelUI* GetIndentSpacer() const { return spacer_; }
  CCheckBoxUI* GetFolderButton() const { return folder_; }
  CCheckBoxUI* GetCheckBox() const { return checkBox_; }
  COptionUI* GetItemButton() const { return itemButton_; }

  void SetItemTextColor(const ThemeColorValue& color);
  void SetItemHotTextColor(const ThemeColorValue& color);
  void SetSelectedItemTextColor(const ThemeColorValue& color);
  void SetSelectedItemHotTextColor(const ThemeColorValue& color);
  const ThemeColorValue& GetItemTextColor() const { return itemColor_; }
  const ThemeColorValue& GetItemHotTextColor() const { return itemHotColor_; }
  const ThemeColorValue& GetSelectedItemTextColor() const { return selectedColor_; }
  const ThemeColorValue& GetSelectedItemHotTextColor() const { return selectedHotColor_; }

 private:
  CHorizontalLayoutUI* row_;
  CLabelUI* spacer_;
  CCheckBoxUI* folder_;
  CCheckBoxUI* checkBox_;
  COptionUI* itemButton_;
  ThemeColorValue itemColor_, itemHotColor_, selectedColor_, selectedHotColor_;
  CTreeViewUI* view_ = nullptr;
  CTreeNodeUI* parentNode_ = nullptr;
  std::vector<CTreeNodeUI*> children_;
};

class CTreeViewUI : public CListUI, public INotifyUI, public ITreeViewUI {
 public:
  CTreeViewUI();
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  bool Add(CControlUI* control) override;
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void Notify(TNotifyRecordUI&) override {}
  bool AddNode(CControlUI* node) override;

  virtual bool AddNodeAt(CTreeNodeUI* node, CTreeNodeUI* before);
  // The index after the last row inserted, or -1.
  virtual int AddNodeAt(CTreeNodeUI* node, int index);
  virtual bool RemoveNode(CTreeNodeUI* node);
  virtual bool OnCheckBoxChanged(void* notification);
  virtual bool OnFolderChanged(void* notification);
  virtual bool OnItemDoubleClick(void* notification);
  virtual bool CheckDescendants(bool checked, CTreeNodeUI* node);
  virtual bool ShowDescendants(bool expand, CTreeNodeUI* node);
  virtual void SetFolderButtonVisible(bool visible);
  virtual bool IsFolderButtonVisible() const { return folderVisible_; }
  virtual void SetCheckBoxVisible(bool visible);
  virtual bool IsCheckBoxVisible() const { return checkBoxVisible_; }
  virtual void SetItemMinWidth(int width);
  virtual int GetItemMinWidth() const { return itemMinWidth_; }
  virtual void SetItemTextColor(const ThemeColorValue& color);
  virtual void SetItemHotTextColor(const ThemeColorValue& color);
  virtual void SetSelectedItemTextColor(const ThemeColorValue& color);
  virtual void SetSelectedItemHotTextColor(const ThemeColorValue& color);

 private:
  // Subscriptions and the view's settings for a node about to join.
  void adopt(CTreeNodeUI* node);
  template <typename F>
  void forEachRow(F f);

  bool folderVisible_ = true;
  bool checkBoxVisible_ = false;
  int itemMinWidth_ = 0;
};

// The tree node of a row, or null.
CTreeNodeUI* AsTreeNode(CControlUI* control);

}  // namespace UiLib
