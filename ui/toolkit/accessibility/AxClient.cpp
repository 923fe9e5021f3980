/*
 * Answers for a whole window from its manager's current state, with one child while the manager
 * has a root control and none otherwise. The root node exists only when a manager was given.
 */
#include "ui/toolkit/accessibility/AxClient.h"

#include "platform/com/AccessibleInterfaces.h"
#include "ui/toolkit/accessibility/AxControl.h"
#include "ui/toolkit/accessibility/AxRootNode.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {

AxClient::AxClient(CWindowManagerUI* manager) : manager_(manager) {
  if (manager_) root_ = new AxRootNode(this, manager_->GetPaintWindow());
}

AxClient::~AxClient() {
  if (!root_) return;
  // Others may still hold the node, so it is cut off from this owner before the reference goes.
  root_->Detach();
  root_->Release();
}

HWND AxClient::GetWindow() { return manager_ ? manager_->GetPaintWindow() : 0; }

int AxClient::GetUniqueId() { return platform::com::OBJID_CLIENT; }

const AxNodeData& AxClient::GetData() {
  data_ = AxNodeData();
  return data_;
}

int AxClient::GetChildCount() { return manager_ && manager_->GetRoot() ? 1 : 0; }

AxNode* AxClient::GetChildNode(int index) {
  // Without a manager the count is 0, so this also guards the next line.
  if (index < 0 || index >= GetChildCount()) return nullptr;
  return AxControl::NodeOf(manager_->GetRoot());
}

AxNode* AxClient::GetFocusedNode() { return manager_ ? AxControl::NodeOf(manager_->GetFocus()) : nullptr; }

int AxClient::GetRole() { return manager_ ? manager_->GetAccessibilitySetting() : kAxRoleClient; }

}  // namespace UiLib
