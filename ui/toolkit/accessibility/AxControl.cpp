/*
 * Answers accessibility queries for one control by asking the control and its window manager anew
 * at each call. NodeOf maps a control to its node, and parent, child, sibling, focus and hit-test
 * queries all end in it. A control without an owner has no node, so any of these answers can be
 * null.
 */
#include "ui/toolkit/accessibility/AxControl.h"

#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/accessibility/AxNode.h"
#include "ui/toolkit/accessibility/AxTables.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/manager/ControlUI.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {

AxControl::AxControl(CControlUI* control) : node_(new AxNode(this)), control_(control) {}

AxControl::~AxControl() {
  // The node is reference-counted and can outlive this owner, so it is detached before the owner's
  // reference is dropped.
  node_->Detach();
  node_->Release();
}

AxNode* AxControl::NodeOf(CControlUI* control) {
  AxControl* owner = control ? control->GetAxControl() : nullptr;
  return owner ? owner->node_ : nullptr;
}

HWND AxControl::GetWindow() {
  CWindowManagerUI* manager = control_ ? control_->GetManager() : nullptr;
  return manager ? manager->GetPaintWindow() : 0;
}

AxNode* AxControl::GetParentNode() {
  if (!control_) return nullptr;
  if (CControlUI* parent = control_->GetNodeParent()) return NodeOf(parent);
  CWindowManagerUI* manager = control_->GetManager();
  // The root control has no parent control; its parent is the window's own node.
  if (manager && manager->GetRoot() == control_) return manager->GetAccessibleClient();
  return nullptr;
}

const AxNodeData& AxControl::GetData() {
  // Cleared first, so nothing from an earlier call remains. The reference returned is to this
  // member, and the next call overwrites it.
  data_ = AxNodeData();
  if (control_) control_->GetAccessibleNodeData(&data_);
  return data_;
}

int AxControl::GetChildCount() {
  if (!control_) return 0;
  int count = 0;
  const int all = control_->GetNodeChildCount();
  for (int i = 0; i < all; ++i) {
    CControlUI* child = control_->GetNodeChildAt(i);
    // The same visibility test as in GetChildNode, so that indexes 0 to count - 1 line up there.
    if (child && child->IsVisible()) ++count;
  }
  return count;
}

AxNode* AxControl::GetChildNode(int index) {
  if (!control_ || index < 0) return nullptr;
  const int all = control_->GetNodeChildCount();
  for (int i = 0; i < all; ++i) {
    CControlUI* child = control_->GetNodeChildAt(i);
    if (!child || !child->IsVisible()) continue;
    // The index counts down over visible children only: with A, a hidden B and C, index 1 passes
    // over B and gives C.
    if (index-- == 0) return NodeOf(child);
  }
  return nullptr;
}

AxNode* AxControl::GetFocusedNode() {
  if (!control_) return nullptr;
  CWindowManagerUI* manager = control_->GetManager();
  // The manager's focused control counts only while its paint window holds the system focus;
  // otherwise the answer is null.
  if (!manager || platform::window::GetFocus() != manager->GetPaintWindow() || !manager->GetFocus()) return nullptr;
  return NodeOf(manager->GetFocus());
}

bool AxControl::DoAction(const AxActionData& action) { return control_ && control_->DoAccessibleAction(action); }

bool AxControl::GetScreenBounds(RECT* bounds) {
  if (!control_ || !bounds) return false;
  RECT window{};
  platform::window::GetWindowRect(GetWindow(), &window);
  // The control's position is shifted by the window's corner: left 10 in a window at 100 becomes
  // 110.
  const RECT& pos = control_->GetPos();
  *bounds = RECT{pos.left + window.left, pos.top + window.top, pos.right + window.left, pos.bottom + window.top};
  return true;
}

AxNode* AxControl::Navigate(int direction) {
  if (!control_) return nullptr;
  CControlUI* parent = control_->GetParent();
  if (!parent || !parent->GetInterface(u"Container")) return nullptr;
  auto* items = static_cast<IContainerUI*>(parent->GetInterface(u"IContainer"));
  if (!items) return nullptr;
  const int index = items->GetItemIndex(control_);
  if (index < 0) return nullptr;
  // Stays -1 when the direction does not fit the layout, such as up in a horizontal one, and the
  // range check below then answers null, as it does beyond the first or last item.
  int target = -1;
  if (direction == kAxNext) {
    target = index + 1;
  } else if (direction == kAxPrevious) {
    target = index - 1;
  } else if (parent->GetInterface(u"HorizontalLayout")) {
    if (direction == kAxRight) target = index + 1;
    if (direction == kAxLeft) target = index - 1;
  } else if (parent->GetInterface(u"VerticalLayout")) {
    if (direction == kAxUp) target = index - 1;
    if (direction == kAxDown) target = index + 1;
  } else {
    // Containers of neither layout take both axes: from item 2, left or up gives 1, right or down
    // gives 3.
    if (direction == kAxUp || direction == kAxLeft) target = index - 1;
    if (direction == kAxDown || direction == kAxRight) target = index + 1;
  }
  if (target < 0 || target >= items->GetCount()) return nullptr;
  return NodeOf(items->GetItemAt(target));
}

AxNode* AxControl::HitTest(int x, int y) {
  if (!control_) return nullptr;
  const RECT& pos = control_->GetPos();
  // Points on the right and bottom edges count as inside.
  if (x < pos.left || x > pos.right || y < pos.top || y > pos.bottom) return nullptr;
  CWindowManagerUI* manager = control_->GetManager();
  return manager ? NodeOf(manager->FindControlAt(POINT{x, y})) : nullptr;
}

CUIString AxControl::GetName() { return control_ ? control_->GetAccessibleName() : CUIString(); }

CUIString AxControl::GetValue() { return control_ ? control_->GetAccessibleValue() : CUIString(); }

// Without a control the role is left to the node data.
int AxControl::GetRole() { return control_ ? RoleFromName(control_->GetAccessibleRole()) : kAxRoleFromData; }

}  // namespace UiLib
