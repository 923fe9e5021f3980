// A window's accessibility owner: one per window manager, made when a client
// first asks the window for its client object. Its root node answers for the
// client area; its one child is the window's root control.
#pragma once

#include "ui/toolkit/accessibility/AXUniqueId.h"
#include "ui/toolkit/accessibility/AxNodeDelegate.h"

namespace UiLib {

class AxRootNode;
class CWindowManagerUI;

class AxClient final : public AxNodeDelegate {
 public:
  explicit AxClient(CWindowManagerUI* manager);
  ~AxClient() override;
  AxClient(const AxClient&) = delete;
  AxClient& operator=(const AxClient&) = delete;

  HWND GetWindow() override;
  AxNode* GetParentNode() override { return nullptr; }
  // The client object's id, OBJID_CLIENT.
  int GetUniqueId() override;
  const AxNodeData& GetData() override;
  int GetChildCount() override;
  AxNode* GetChildNode(int index) override;
  AxNode* GetFocusedNode() override;
  bool DoAction(const AxActionData&) override { return false; }
  // True without touching the rectangle: the root's location is the
  // standard client object's.
  bool GetScreenBounds(RECT*) override { return true; }
  AxNode* Navigate(int) override { return nullptr; }
  AxNode* HitTest(int, int) override { return nullptr; }
  CUIString GetName() override { return CUIString(); }
  CUIString GetValue() override { return CUIString(); }
  int GetRole() override;

  AxRootNode* GetRootNode() const { return root_; }

 private:
  AxRootNode* root_ = nullptr;
  CWindowManagerUI* manager_;
  AXUniqueId id_;
  AxNodeData data_;
};

}  // namespace UiLib
