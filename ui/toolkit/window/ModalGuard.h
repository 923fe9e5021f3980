// What keeps a modal window's owner disabled: built when a window is shown
// modal, released when the window object goes. The process keeps the set of
// windows that are shown modal and, while it is not empty, a message hook
// that swallows the wheel messages addressed to their owners, so that a
// disabled owner does not scroll.
#pragma once

#include "ui/toolkit/manager/PlatformTypes.h"

namespace UiLib {

class CWindowWnd;

class ModalGuard {
 public:
  // Disables the window's owner; registers the window unless it already is
  // (the guard then records no window).
  explicit ModalGuard(CWindowWnd* window);
  // Unregisters the window it recorded and enables the owner again.
  ~ModalGuard();
  ModalGuard(const ModalGuard&) = delete;
  ModalGuard& operator=(const ModalGuard&) = delete;

  HWND GetOwner() const { return owner_; }
  bool RecordsWindow() const { return window_ != nullptr; }
  // Windows shown modal now, and whether the wheel hook is installed.
  static int RegisteredCount();
  static bool HookInstalled();

 private:
  CWindowWnd* window_ = nullptr;
  HWND owner_ = 0;
};

}  // namespace UiLib
