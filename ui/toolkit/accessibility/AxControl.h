// A control's accessibility owner: made on first need (an event, a client
// walking to it, its unique id asked), deleted when the control lets it go;
// its node then answers clients that still hold it as disconnected.
#pragma once

#include "ui/toolkit/accessibility/AXUniqueId.h"
#include "ui/toolkit/accessibility/AxNodeDelegate.h"

namespace UiLib {

class CControlUI;

class AxControl final : public AxNodeDelegate {
 public:
  explicit AxControl(CControlUI* control);
  ~AxControl() override;
  AxControl(const AxControl&) = delete;
  AxControl& operator=(const AxControl&) = delete;

  HWND GetWindow() override;
  AxNode* GetParentNode() override;
  int GetUniqueId() override { return id_.Get(); }
  const AxNodeData& GetData() override;
  int GetChildCount() override;
  AxNode* GetChildNode(int index) override;
  AxNode* GetFocusedNode() override;
  bool DoAction(const AxActionData& action) override;
  bool GetScreenBounds(RECT* bounds) override;
  AxNode* Navigate(int direction) override;
  AxNode* HitTest(int x, int y) override;
  CUIString GetName() override;
  CUIString GetValue() override;
  int GetRole() override;

  CControlUI* GetControl() const { return control_; }
  AxNode* GetNode() const { return node_; }

  // The node of a control's owner (made on demand); null without one.
  static AxNode* NodeOf(CControlUI* control);

 private:
  AxNode* node_;
  CControlUI* control_;
  AXUniqueId id_;
  AxNodeData data_;
};

}  // namespace UiLib
