// Stands for a control class the toolkit names but does not have yet: a plain
// container that answers its class name, so markup naming it still builds and
// its children still find a parent.
#pragma once

#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/core/UIString.h"

namespace UiLib {

class CPlaceholderControlUI : public CContainerUI {
 public:
  explicit CPlaceholderControlUI(const char16_t* className);
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  // Always true: tests and diagnostics tell a placeholder from a real control.
  bool IsPlaceholder() const { return true; }

 private:
  CUIString className_;  // "Button"
  CUIString classId_;    // "ButtonUI"
};

}  // namespace UiLib
