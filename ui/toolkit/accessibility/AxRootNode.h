// The provider of a window's client area: an AxNode whose one child is the
// window's root control, and which takes what it cannot say itself (its
// name, location, parent, hit tests) from the system's standard client
// object of the window.
#pragma once

#include "ui/toolkit/accessibility/AxNode.h"

namespace UiLib {

class AxRootNode final : public AxNode {
 public:
  AxRootNode(AxNodeDelegate* owner, com::HWND window);

  com::HRESULT get_accParent(com::IDispatch** parent) override;
  com::HRESULT get_accName(com::VARIANT child, com::BSTR* name) override;
  com::HRESULT get_accValue(com::VARIANT child, com::BSTR* value) override;
  com::HRESULT get_accDescription(com::VARIANT child, com::BSTR* description) override;
  com::HRESULT get_accRole(com::VARIANT child, com::VARIANT* role) override;
  com::HRESULT get_accState(com::VARIANT child, com::VARIANT* state) override;
  com::HRESULT get_accHelp(com::VARIANT child, com::BSTR* help) override;
  com::HRESULT get_accHelpTopic(com::BSTR* file, com::VARIANT child, com::LONG* topic) override;
  com::HRESULT get_accKeyboardShortcut(com::VARIANT child, com::BSTR* shortcut) override;
  com::HRESULT get_accDefaultAction(com::VARIANT child, com::BSTR* action) override;
  com::HRESULT accLocation(com::LONG* left, com::LONG* top, com::LONG* width, com::LONG* height,
                           com::VARIANT child) override;
  com::HRESULT accNavigate(com::LONG direction, com::VARIANT start, com::VARIANT* end) override;
  com::HRESULT accHitTest(com::LONG x, com::LONG y, com::VARIANT* hit) override;
  com::HRESULT accDoDefaultAction(com::VARIANT child) override;
  com::HRESULT put_accName(com::VARIANT child, com::BSTR name) override;
  com::HRESULT put_accValue(com::VARIANT child, com::BSTR value) override;

 private:
  ~AxRootNode() override;
  // The standard object while this node is alive and owned; else null.
  com::IAccessible* Standard() const;

  com::IAccessible* standard_ = nullptr;
};

}  // namespace UiLib
