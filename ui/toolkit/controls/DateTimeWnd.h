// The date picker a date control puts over itself while it is focused: a
// superclass of the system date-picker that hands the picked date back when
// it loses focus, and ends on Backspace, Delete (clear) or Escape (cancel).
#pragma once

#include "ui/toolkit/window/WindowWnd.h"

namespace UiLib {

class CDateTimeUI;

class CDateTimeWnd : public CWindowWnd {
 public:
  void Init(CDateTimeUI* owner);
  void Detach() { owner_ = nullptr; }

  const char16_t* GetWindowClassName() const override;
  const char16_t* GetSuperClassName() const override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND window) override;

 private:
  CDateTimeUI* owner_ = nullptr;
  platform::gdi::HBRUSH brush_ = nullptr;
  bool initialised_ = false;
};

}  // namespace UiLib
