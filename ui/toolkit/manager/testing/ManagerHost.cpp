/*
 * Registers a window class, creates a window of it and routes its messages into a manager the host
 * owns. The host's address travels as the creation parameter into the window's user data, where
 * the procedure finds it for later messages. The manager is built before the window, because
 * creation already sends messages to it.
 */
#include "ui/toolkit/manager/testing/ManagerHost.h"

#include "platform/window/WindowClasses.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

constexpr char16_t kClassName[] = u"ManagerHostWindow";

}  // namespace

ManagerHost::ManagerHost(Options options)
    : manager_(std::make_unique<CWindowManagerUI>()), options_(std::move(options)) {
  win::WNDCLASSW wc;
  wc.style = win::CS_DBLCLKS;
  wc.lpfnWndProc = &ManagerHost::procedure;
  wc.lpszClassName = kClassName;
  win::RegisterClassW(&wc);  // the later ones fail: the class exists
  const RECT& r = options_.rect;
  // WM_NCCREATE and WM_CREATE arrive inside this call, so window_ is still 0 while onCreate runs.
  window_ = win::CreateWindowExW(options_.exStyle, kClassName, u"host", options_.style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, options_.parent, nullptr, nullptr, this);
}

ManagerHost::~ManagerHost() {
  // The window goes first, since the messages of its destruction still reach manager_.
  destroy();
  manager_.reset();
}

void ManagerHost::destroy() {
  if (window_ && win::IsWindow(window_)) win::DestroyWindow(window_);
  window_ = 0;
}

LRESULT ManagerHost::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == win::WM_NCCREATE) {
    auto* create = reinterpret_cast<win::CREATESTRUCTW*>(lParam);
    win::SetWindowLongPtrW(window, win::GWLP_USERDATA, reinterpret_cast<win::LONG_PTR>(create->lpCreateParams));
  }
  auto* host = reinterpret_cast<ManagerHost*>(win::GetWindowLongPtrW(window, win::GWLP_USERDATA));
  // Messages that come before WM_NCCREATE find no host and are not recorded.
  if (!host) return win::DefWindowProcW(window, message, wParam, lParam);
  host->messages.push_back(message);
  if (message == win::WM_CREATE) {
    host->manager_->Init(window);
    if (host->options_.onCreate) host->options_.onCreate(*host->manager_);
  }
  LRESULT result = 0;
  if (host->manager_->MessageHandler(message, wParam, lParam, result)) return result;
  return win::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace UiLib::testing
