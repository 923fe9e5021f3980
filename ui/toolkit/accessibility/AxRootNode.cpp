/*
 * Answers a client's questions about a window by joining two sources: the node's own answers from
 * AxNode and the system's standard client object, which the constructor creates and the destructor
 * releases. Name, value, description, state, help and role try AxNode first and turn to the
 * standard object when it has nothing to say; the other methods ask only the standard object.
 * Every use of that object goes through Standard(), which hides it once the node has no owner.
 * With neither source, a call ends in S_FALSE, or in RPC_E_DISCONNECTED where AxNode reported
 * that.
 */
#include "ui/toolkit/accessibility/AxRootNode.h"

#include "platform/accessibility/StdAccessible.h"

namespace UiLib {

using namespace platform::com;

AxRootNode::AxRootNode(AxNodeDelegate* owner, HWND window) : AxNode(owner) {
  // The result is not looked at: if standard_ stays null, the methods below do without it.
  platform::accessibility::CreateStdAccessibleObject(window, OBJID_CLIENT, IID_IAccessible,
                                                     reinterpret_cast<void**>(&standard_));
}

AxRootNode::~AxRootNode() {
  if (standard_) standard_->Release();
}

// The object may outlive its use: clients can still hold this node after its owner is gone, and
// then it must no longer be asked.
IAccessible* AxRootNode::Standard() const { return GetOwner() ? standard_ : nullptr; }

HRESULT AxRootNode::get_accParent(IDispatch** parent) {
  if (IAccessible* s = Standard()) return s->get_accParent(parent);
  if (parent) *parent = nullptr;
  return S_FALSE;
}

// Our own answer when it is S_OK, else the standard object's.
#define AX_ROOT_OWN_THEN_STANDARD(call)            \
  const HRESULT own = AxNode::call;                \
  if (own == S_OK) return own;                     \
  if (IAccessible* s = Standard()) return s->call; \
  return own == RPC_E_DISCONNECTED ? own : S_FALSE

// Even S_FALSE from AxNode counts as no answer, so the standard object may then write to the same
// output.
HRESULT AxRootNode::get_accName(VARIANT child, BSTR* name) { AX_ROOT_OWN_THEN_STANDARD(get_accName(child, name)); }

HRESULT AxRootNode::get_accValue(VARIANT child, BSTR* value) { AX_ROOT_OWN_THEN_STANDARD(get_accValue(child, value)); }

HRESULT AxRootNode::get_accDescription(VARIANT child, BSTR* description) {
  AX_ROOT_OWN_THEN_STANDARD(get_accDescription(child, description));
}

HRESULT AxRootNode::get_accState(VARIANT child, VARIANT* state) {
  AX_ROOT_OWN_THEN_STANDARD(get_accState(child, state));
}

HRESULT AxRootNode::get_accHelp(VARIANT child, BSTR* help) { AX_ROOT_OWN_THEN_STANDARD(get_accHelp(child, help)); }

HRESULT AxRootNode::get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) {
  AX_ROOT_OWN_THEN_STANDARD(get_accHelpTopic(file, child, topic));
}

#undef AX_ROOT_OWN_THEN_STANDARD

HRESULT AxRootNode::get_accRole(VARIANT child, VARIANT* role) {
  const HRESULT own = AxNode::get_accRole(child, role);
  // Stricter than the macro: S_OK alone is not enough, the role must also be a positive number.
  // The variant is read only after S_OK.
  if (own == S_OK && role->vt == VT_I4 && role->lVal > 0) return own;
  if (IAccessible* s = Standard()) return s->get_accRole(child, role);
  return own == RPC_E_DISCONNECTED ? own : S_FALSE;
}

// The rest is the standard object's alone.
#define AX_ROOT_STANDARD(call)                     \
  if (IAccessible* s = Standard()) return s->call; \
  return S_FALSE

HRESULT AxRootNode::get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) {
  // Cleared first, because without a standard object the macro returns S_FALSE and writes nothing.
  if (shortcut) *shortcut = nullptr;
  AX_ROOT_STANDARD(get_accKeyboardShortcut(child, shortcut));
}

HRESULT AxRootNode::get_accDefaultAction(VARIANT child, BSTR* action) {
  if (action) *action = nullptr;
  AX_ROOT_STANDARD(get_accDefaultAction(child, action));
}

HRESULT AxRootNode::accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) {
  if (left && top && width && height) *left = *top = *width = *height = 0;
  AX_ROOT_STANDARD(accLocation(left, top, width, height, child));
}

HRESULT AxRootNode::accNavigate(LONG direction, VARIANT start, VARIANT* end) {
  // VariantInit only marks the variant empty and frees nothing, so a caller must not pass one that
  // still owns a value.
  if (end) VariantInit(end);
  AX_ROOT_STANDARD(accNavigate(direction, start, end));
}

HRESULT AxRootNode::accHitTest(LONG x, LONG y, VARIANT* hit) {
  if (hit) VariantInit(hit);
  AX_ROOT_STANDARD(accHitTest(x, y, hit));
}

HRESULT AxRootNode::accDoDefaultAction(VARIANT child) { AX_ROOT_STANDARD(accDoDefaultAction(child)); }

HRESULT AxRootNode::put_accName(VARIANT child, BSTR name) { AX_ROOT_STANDARD(put_accName(child, name)); }

HRESULT AxRootNode::put_accValue(VARIANT child, BSTR value) { AX_ROOT_STANDARD(put_accValue(child, value)); }

#undef AX_ROOT_STANDARD

}  // namespace UiLib
