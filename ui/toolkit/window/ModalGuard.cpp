/*
 * Keeps the set of modal windows and one wheel hook for them: the first guard to register installs
 * the hook, the last to go removes it. For a wheel message the hook walks the set and blanks the
 * message if it is addressed to the owner of a window in it.
 */
#include "ui/toolkit/window/ModalGuard.h"

#include <set>

#include "platform/module/Module.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "ui/toolkit/window/WindowWnd.h"

namespace UiLib {
namespace {

namespace win = platform::window;

// The UI thread's, as all toolkit state.
std::set<CWindowWnd*> g_modalWindows;
win::HHOOK g_wheelHook = nullptr;

LRESULT wheelHook(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<win::MSG*>(lParam);
  if (code >= 0 && msg && msg->message == win::WM_MOUSEWHEEL) {
    for (CWindowWnd* window : g_modalWindows) {
      if (msg->hwnd != win::GetWindow(window->GetHWND(), win::GW_OWNER)) continue;
      // The other hooks run while this is still a wheel message; only then does it become WM_NULL.
      win::CallNextHookEx(g_wheelHook, code, wParam, lParam);
      msg->message = win::WM_NULL;
      return 1;
    }
  }
  return win::CallNextHookEx(g_wheelHook, code, wParam, lParam);
}

}  // namespace

ModalGuard::ModalGuard(CWindowWnd* window) : owner_(win::GetWindow(window->GetHWND(), win::GW_OWNER)) {
  win::EnableWindow(owner_, false);
  // A second guard for the same window leaves window_ null, so its destructor does not enable the
  // owner while the first guard lives.
  if (!g_modalWindows.insert(window).second) return;
  window_ = window;
  if (!g_wheelHook)
    g_wheelHook = win::SetWindowsHookExW(win::WH_GETMESSAGE, &wheelHook, platform::module::programModule(),
                                         win::GetCurrentThreadId());
}

ModalGuard::~ModalGuard() {
  if (!window_) return;
  g_modalWindows.erase(window_);
  if (g_modalWindows.empty() && g_wheelHook) {
    win::UnhookWindowsHookEx(g_wheelHook);
    g_wheelHook = nullptr;
  }
  // Uses the owner saved at construction, since the window's own handle may be 0 by now.
  win::EnableWindow(owner_, true);
}

int ModalGuard::RegisteredCount() { return static_cast<int>(g_modalWindows.size()); }

bool ModalGuard::HookInstalled() { return g_wheelHook != nullptr; }

}  // namespace UiLib
