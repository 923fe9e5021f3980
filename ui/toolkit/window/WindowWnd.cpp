/*
 * Ties a C++ object to a native window. Create registers the class and passes the object as
 * creation parameter; the static window procedure stores it with the window at WM_NCCREATE, and
 * later messages find it there and go to HandleMessage. An object that names a superclass gets
 * ControlProc and the control's own procedure in place of WindowProc and DefWindowProcW. At
 * WM_NCDESTROY the link is cut, window_ returns to 0 and OnFinalMessage runs last.
 */
#include "ui/toolkit/window/WindowWnd.h"

#include "platform/module/Module.h"
#include "platform/resource/Images.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Monitors.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/window/ModalGuard.h"

namespace UiLib {
namespace {

namespace win = platform::window;

// Where superclassed windows keep their object.
constexpr char16_t kObjectProperty[] = u"WndX";

win::HINSTANCE resourceInstance() { return CWindowManagerUI::GetResourceInstance(); }

}  // namespace

// Plain windows end in DefWindowProcW; RegisterSuperclass replaces it with the control's own
// procedure.
CWindowWnd::CWindowWnd() : previousProc_(&win::DefWindowProcW) {}

CWindowWnd::~CWindowWnd() = default;

HWND CWindowWnd::Create(HWND parent, const char16_t* name, DWORD style, DWORD exStyle, int x, int y, int width,
                        int height, win::HMENU menu) {
  if (GetSuperClassName() ? !RegisterSuperclass() : !RegisterWindowClass()) return 0;
  // The window procedure already sets window_ at WM_NCCREATE, so handlers that run before this
  // call returns can use it.
  window_ = win::CreateWindowExW(exStyle, GetWindowClassName(), name, style, x, y, width, height, parent, menu,
                                 resourceInstance(), this);
  return window_;
}

HWND CWindowWnd::Create(HWND parent, DWORD style, DWORD exStyle, const RECT& rect) {
  return Create(parent, nullptr, style, exStyle, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                nullptr);
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus, bool modal) {
  if (!win::IsWindow(window_)) return;
  win::ShowWindow(window_, show ? (takeFocus ? win::SW_SHOWNORMAL : win::SW_SHOWNOACTIVATE) : win::SW_HIDE);
  // A guard that is already there stays: replacing it would release it and
  // enable the owner while this window is still up.
  if (modal && !modalGuard_) modalGuard_ = std::make_unique<ModalGuard>(this);
}

HWND CWindowWnd::GetOwner() const { return win::GetWindow(window_, win::GW_OWNER); }

LRESULT CWindowWnd::SendMessage(UINT message, WPARAM wParam) { return win::SendMessageW(window_, message, wParam, 0); }

LRESULT CWindowWnd::PostMessage(UINT message, WPARAM wParam) {
  return win::PostMessageW(window_, message, wParam, 0) ? 1 : 0;
}

// Centres over the owner, or in the work area when there is none, then corrects a position outside
// the work area of the nearest monitor. An owner spanning 100 to 500 and a window 300 wide give x
// = 300 - 150 = 150.
void CWindowWnd::CenterWindow() {
  RECT dialog{};
  win::GetWindowRect(window_, &dialog);
  const HWND centre = win::GetWindow(window_, win::GW_OWNER);
  win::MONITORINFO monitor;
  win::GetMonitorInfoW(win::MonitorFromWindow(centre ? centre : window_, win::MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT area = monitor.rcWork;
  RECT around = area;
  if (centre) win::GetWindowRect(centre, &around);
  const int width = dialog.right - dialog.left, height = dialog.bottom - dialog.top;
  int x = (around.left + around.right) / 2 - width / 2;
  int y = (around.top + around.bottom) / 2 - height / 2;
  // A negative x recentres on the primary screen, while one that is merely left of the work area
  // moves to its edge. With a work area starting at 0 and a screen 1920 wide, a window 400 wide at
  // -100 goes to 960 - 200 = 760. The vertical case below works alike.
  if (x < area.left)
    x = x < 0 ? win::GetSystemMetrics(win::SM_CXSCREEN) / 2 - width / 2 : area.left;
  else if (x + width > area.right)
    x = area.right - width;
  if (y < area.top)
    y = y < 0 ? win::GetSystemMetrics(win::SM_CYSCREEN) / 2 - height / 2 : area.top;
  else if (y + height > area.bottom)
    y = area.bottom - height;
  // SWP_NOSIZE makes the call ignore the -1 sizes.
  win::SetWindowPos(window_, 0, x, y, -1, -1, win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT resourceId) {
  namespace res = platform::resource;
  const HINSTANCE instance = CWindowManagerUI::GetResourceInstance();
  const HINSTANCE program = platform::module::programModule();
  // Looks in the resource module first and falls back to the program when the icon is not there.
  // LR_SHARED leaves the icon to the system, so nothing here has to destroy it.
  auto load = [&](int cx, int cy) {
    const char16_t* name = res::MAKEINTRESOURCEW(static_cast<uint16_t>(resourceId));
    void* icon = res::LoadImageW(instance, name, res::IMAGE_ICON, cx, cy, res::LR_SHARED);
    if (!icon && program != instance) icon = res::LoadImageW(program, name, res::IMAGE_ICON, cx, cy, res::LR_SHARED);
    return icon;
  };
  void* big = load(5 * win::GetSystemMetrics(win::SM_CXICON), 5 * win::GetSystemMetrics(win::SM_CYICON));
  win::SendMessageW(window_, win::WM_SETICON, win::ICON_BIG, reinterpret_cast<LPARAM>(big));
  void* small = load(5 * win::GetSystemMetrics(win::SM_CXSMICON), 5 * win::GetSystemMetrics(win::SM_CYSMICON));
  win::SendMessageW(window_, win::WM_SETICON, win::ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

bool CWindowWnd::RegisterWindowClass() {
  win::WNDCLASSW wc;
  wc.style = GetClassStyle();
  wc.lpfnWndProc = &CWindowWnd::WindowProc;
  wc.hInstance = resourceInstance();
  wc.hCursor = win::LoadCursorW(nullptr, win::IDC_ARROW);
  wc.lpszClassName = GetWindowClassName();
  // Each Create registers again, so a class that already exists counts as success.
  return win::RegisterClassW(&wc) != 0 || win::GetLastError() == win::ERROR_CLASS_ALREADY_EXISTS;
}

bool CWindowWnd::RegisterSuperclass() {
  win::WNDCLASSEXW wc;
  // The lookup without an instance finds the system's own classes; only when that fails is the
  // resource module asked.
  if (!win::GetClassInfoExW(nullptr, GetSuperClassName(), &wc) &&
      !win::GetClassInfoExW(resourceInstance(), GetSuperClassName(), &wc))
    return false;
  // Has to be read before lpfnWndProc is overwritten. It is set for each object, even when the
  // class is registered already, because HandleMessage calls it.
  previousProc_ = wc.lpfnWndProc;
  wc.lpfnWndProc = &CWindowWnd::ControlProc;
  wc.hInstance = resourceInstance();
  wc.lpszClassName = GetWindowClassName();
  return win::RegisterClassExW(&wc) != 0 || win::GetLastError() == win::ERROR_CLASS_ALREADY_EXISTS;
}

void CWindowWnd::Close(UINT code) {
  // Posted rather than sent, so that the caller returns before the window handles the close; a
  // window that is already gone is ignored.
  if (win::IsWindow(window_)) win::PostMessageW(window_, win::WM_CLOSE, code, 0);
}

const char16_t* CWindowWnd::GetSuperClassName() const { return nullptr; }

UINT CWindowWnd::GetClassStyle() const { return 0; }

LRESULT CWindowWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return win::CallWindowProcW(previousProc_, window_, message, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CWindowWnd::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* self = nullptr;
  if (message == win::WM_NCCREATE) {
    self = static_cast<CWindowWnd*>(reinterpret_cast<win::CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    win::SetWindowLongPtrW(window, win::GWLP_USERDATA, reinterpret_cast<win::LONG_PTR>(self));
  } else {
    // Messages that arrive before WM_NCCREATE find no object here and go to DefWindowProcW at the
    // end.
    self = reinterpret_cast<CWindowWnd*>(win::GetWindowLongPtrW(window, win::GWLP_USERDATA));
    if (message == win::WM_NCDESTROY && self) {
      // The previous procedure gets this last message while the link still stands; HandleMessage
      // does not see it. After OnFinalMessage self is not touched again, so an override may delete
      // the object there.
      const LRESULT result = win::CallWindowProcW(self->previousProc_, window, message, wParam, lParam);
      win::SetWindowLongPtrW(window, win::GWLP_USERDATA, 0);
      self->window_ = 0;
      self->OnFinalMessage(window);
      return result;
    }
  }
  if (self) return self->HandleMessage(message, wParam, lParam);
  return win::DefWindowProcW(window, message, wParam, lParam);
}

// Follows the same steps as WindowProc but keeps the object in a window property, because a
// superclassed control may use GWLP_USERDATA for itself.
LRESULT CWindowWnd::ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* self = nullptr;
  if (message == win::WM_NCCREATE) {
    self = static_cast<CWindowWnd*>(reinterpret_cast<win::CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    win::SetPropW(window, kObjectProperty, self);
  } else {
    self = static_cast<CWindowWnd*>(win::GetPropW(window, kObjectProperty));
    if (message == win::WM_NCDESTROY && self) {
      const LRESULT result = win::CallWindowProcW(self->previousProc_, window, message, wParam, lParam);
      win::SetPropW(window, kObjectProperty, nullptr);
      self->window_ = 0;
      self->OnFinalMessage(window);
      return result;
    }
  }
  if (self) return self->HandleMessage(message, wParam, lParam);
  return win::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace UiLib
