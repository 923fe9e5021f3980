// The child window of a windowed ActiveX object (class "ActiveXWnd"): it
// UI-activates the object when it takes the focus, lets the object draw
// itself, and swallows the mouse wheel so that it never scrolls what lies
// behind the object.
#pragma once

#include "ui/toolkit/window/WindowWnd.h"

namespace UiLib {

class CActiveXCtrl;

class CActiveXWnd : public CWindowWnd {
 public:
  // A visible child of `parent` with an empty rectangle.
  HWND Init(CActiveXCtrl* site, HWND parent);
  // The site is going: later messages get only the default handling.
  void Detach() { site_ = nullptr; }

  const char16_t* GetWindowClassName() const override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The object's DoVerb with this window as parent and the owner's
  // rectangle.
  void DoVerb(platform::com::LONG verb);

  CActiveXCtrl* site_ = nullptr;
};

}  // namespace UiLib
