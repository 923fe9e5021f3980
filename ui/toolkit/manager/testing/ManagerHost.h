// A window whose procedure hands every message to a window manager first, as
// the window base does, and the rest to DefWindowProcW. For tests of the
// manager on the window stand-in; it keeps the messages it saw.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/window/WindowConstants.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib::testing {

class ManagerHost {
 public:
  struct Options {
    RECT rect{100, 100, 300, 250};  // on the screen
    DWORD style = platform::window::WS_POPUP | platform::window::WS_VISIBLE;
    DWORD exStyle = 0;
    HWND parent = 0;
    // Runs at WM_CREATE after the manager's Init: set attributes, attach a root.
    std::function<void(CWindowManagerUI&)> onCreate{};
  };

  explicit ManagerHost(Options options);
  ManagerHost() : ManagerHost(Options{}) {}
  ~ManagerHost();
  ManagerHost(const ManagerHost&) = delete;
  ManagerHost& operator=(const ManagerHost&) = delete;

  HWND window() const { return window_; }
  CWindowManagerUI& manager() { return *manager_; }
  // Destroys the window (the manager stays until the host goes).
  void destroy();
  // Messages the procedure saw, oldest first.
  std::vector<UINT> messages;

 private:
  static platform::window::LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::unique_ptr<CWindowManagerUI> manager_;
  Options options_;
  HWND window_ = 0;
};

}  // namespace UiLib::testing
