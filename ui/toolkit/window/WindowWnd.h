// The native window wrapper: binds one object to one window. It registers the
// window class (or a superclass of an existing one) under the name the
// derived class gives, creates the window with the object as creation
// parameter, routes every message to HandleMessage and calls OnFinalMessage
// after the window's last one. It also shows and hides the window, optionally
// disabling its owner while it is up (modal), closes it with a code, centres
// it on its owner or monitor, and sets its icons from resources.
#pragma once

#include <memory>

#include "ui/toolkit/manager/PlatformTypes.h"

namespace UiLib {

class ModalGuard;

class CWindowWnd {
 public:
  CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;
  // Releases the modal guard, which enables the owner again.
  virtual ~CWindowWnd();

  HWND GetHWND() const { return window_; }
  operator HWND() const { return window_; }

  // Null when the class cannot be registered or the window not made.
  HWND Create(HWND parent, const char16_t* name, DWORD style, DWORD exStyle, int x, int y, int width, int height,
              platform::window::HMENU menu = nullptr);
  // The same at a rectangle, with no name and no menu.
  HWND Create(HWND parent, DWORD style, DWORD exStyle, const RECT& rect);
  // show and takeFocus: SW_SHOWNORMAL; show alone: SW_SHOWNOACTIVATE; else
  // SW_HIDE. Modal disables the owner until this object is destroyed; a
  // second modal show keeps the guard that is already there.
  void ShowWindow(bool show = true, bool takeFocus = true, bool modal = false);
  HWND GetOwner() const;
  LRESULT SendMessage(UINT message, WPARAM wParam = 0);
  LRESULT PostMessage(UINT message, WPARAM wParam = 0);
  void CenterWindow();
  // The icon resource at five times the system icon sizes (so the largest
  // image is chosen), from the resource instance, else from the program.
  void SetIcon(UINT resourceId);
  bool RegisterWindowClass();
  bool RegisterSuperclass();

  virtual void Close(UINT code = 1);
  virtual const char16_t* GetWindowClassName() const = 0;
  virtual const char16_t* GetSuperClassName() const;
  virtual UINT GetClassStyle() const;
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  virtual void OnFinalMessage(HWND window);

  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  HWND window_ = 0;
  platform::window::WNDPROC previousProc_;

 private:
  std::unique_ptr<ModalGuard> modalGuard_;
};

}  // namespace UiLib
