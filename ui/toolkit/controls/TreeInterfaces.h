// What the markup builder asks of a tree node and a tree view when it
// meets a "TreeNode" element.
#pragma once

namespace UiLib {

class CControlUI;
class IContainerUI;

// Answered by GetInterface(u"TreeNode").
class ITreeNodeUI {
 public:
  virtual bool AddChildNode(CControlUI* node) = 0;
  // The container a tree node shows its item's controls in.
  virtual IContainerUI* GetItemContainer() = 0;

 protected:
  ~ITreeNodeUI() = default;
};

// Answered by GetInterface(u"TreeView").
class ITreeViewUI {
 public:
  virtual bool AddNode(CControlUI* node) = 0;

 protected:
  ~ITreeViewUI() = default;
};

}  // namespace UiLib
