// The native single-line edit window an edit control puts over its text area
// while it has focus. It superclasses the system "Edit" class, hands text
// changes and the keys the control wants (Return, Tab, Backspace at the
// start) back to its owner, and goes away when it loses focus.
#pragma once

#include "ui/toolkit/window/WindowWnd.h"

namespace UiLib {

class CEditUI;

class CEditWnd : public CWindowWnd {
 public:
  void Init(CEditUI* owner);
  // The owner is going away: the window's last messages must not reach it.
  void Detach() { owner_ = nullptr; }

  const char16_t* GetWindowClassName() const override;
  const char16_t* GetSuperClassName() const override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND window) override;

 private:
  RECT textArea() const;
  LRESULT onColourRequest(UINT message, WPARAM wParam, LPARAM lParam);

  CEditUI* owner_ = nullptr;
  platform::gdi::HBRUSH brush_ = nullptr;
  bool initialised_ = false;
};

}  // namespace UiLib
