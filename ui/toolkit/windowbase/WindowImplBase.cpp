/*
 * Runs a native window that supplies its own frame and fills it with a control tree built from
 * skin markup. HandleMessage is the entry for window messages: a per-message hook comes first,
 * then HandleCustomMessage, the manager and finally the base window. The tree is built while
 * WM_CREATE is handled: OnCreate prepares the manager, builds and attaches the root, fits and
 * places the window, and only then sets created_. Control notifications return through Notify to
 * OnClick, which turns the caption buttons into system commands, so they take the same path as
 * commands from the system. An optional shadow window is created before the main one and follows
 * its moves and size changes.
 */
#include "ui/toolkit/windowbase/WindowImplBase.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/accessibility/ObjectLresult.h"
#include "platform/gdi/WindowPaint.h"
#include "platform/resource/Resource.h"
#include "platform/window/MessageBox.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Monitors.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowPainting.h"
#include "ui/toolkit/accessibility/AccessibilityTree.h"
#include "ui/toolkit/accessibility/AxControl.h"
#include "ui/toolkit/accessibility/AxNode.h"
#include "ui/toolkit/builder/MarkupBuilderUI.h"
#include "ui/toolkit/controls/RelativeLayoutUI.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/ResourceModule.h"
#include "ui/toolkit/core/SkinResource.h"
#include "ui/toolkit/manager/WindowSizeLimit.h"
#include "ui/toolkit/theme/UITheme.h"

namespace UiLib {

namespace win = platform::window;

namespace {

WindowImplBase::ExitHook g_exitHook = nullptr;

// Controls over which the caption is not dragged (compared ignoring case).
constexpr const char16_t* kClickableCaptionClasses[] = {u"ButtonUI", u"OptionUI", u"TextUI", u"kyContainerButtonUI"};

// The leading decimal number of a text, as the C library's string-to-integer
// conversion reads it: blanks skipped, an optional sign, digits up to the
// first other character; 0 without digits, clamped to the int range.
int decimalPrefix(const char16_t* text) {
  if (!text) return 0;
  while (*text == u' ' || (*text >= u'\t' && *text <= u'\r')) ++text;
  const bool negative = *text == u'-';
  if (*text == u'-' || *text == u'+') ++text;
  int64_t value = 0;
  // The value is held at 2147483648, one above the largest int, so that multiplying by 10 cannot
  // overflow 64 bits while the smallest int stays reachable: "9999999999" ends as 2147483647 and
  // "-9999999999" as -2147483648.
  for (; *text >= u'0' && *text <= u'9'; ++text)
    value = std::min<int64_t>(value * 10 + (*text - u'0'), INT32_MAX + 1LL);
  value = negative ? -value : value;
  return int(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Both sides are lowered before the comparison, so the list above may keep its mixed case. Whole
// names are compared: a class that merely contains a listed name does not match.
bool isClickableCaptionClass(const char16_t* className) {
  CUIString name(className);
  name.MakeLower();
  for (const char16_t* candidate : kClickableCaptionClasses) {
    CUIString lower(candidate);
    lower.MakeLower();
    if (name == lower.GetData()) return true;
  }
  return false;
}

const NotifyMapEntry kWindowEntries[] = {
    // OnClick is virtual: the thunk's call reaches a derived override.
    {u"click", u"", kNotifyRecord, nullptr, &notifyRecord<WindowImplBase, &WindowImplBase::OnClick>},
    {u"", u"", kNotifyEnd, nullptr, nullptr},
};
const NotifyMap kWindowMap{&CNotifyPump::GetThisMessageMap, kWindowEntries};

}  // namespace

void WindowImplBase::SetExitHook(ExitHook hook) { g_exitHook = hook; }

// Every skinned window answers accessibility clients.
WindowImplBase::WindowImplBase() { InstallAccessibilityTree(); }
// The shadow's window goes with the object that draws it.
WindowImplBase::~WindowImplBase() {
  // This has to run in the destructor body, while the object in shadow_ still exists to receive
  // the messages of its window's destruction. The window may already be gone, closed by OnClose,
  // hence the IsWindow test.
  if (shadow_ && win::IsWindow(shadow_->GetHWND())) win::DestroyWindow(shadow_->GetHWND());
}

HWND WindowImplBase::Create(HWND parent, const char16_t* name, DWORD style, DWORD exStyle, int x, int y, int width,
                            int height, win::HMENU menu) {
  if (!shadow_ && shadowEnabled_) {
    shadow_ = std::make_unique<CBaseShadowWindowWnd>();
    // The shadow takes over the topmost bit of the window, so that both belong to the same layer
    // of the z-order, and it can never be activated itself.
    const DWORD shadowExStyle = win::WS_EX_NOACTIVATE | win::WS_EX_LAYERED | (exStyle & win::WS_EX_TOPMOST);
    // If the shadow window cannot be created, parent keeps the caller's value and the main window
    // is still created.
    if (shadow_->CWindowWnd::Create(parent, u"", win::WS_POPUP | win::WS_VISIBLE, shadowExStyle, x, y, width, height))
      parent = shadow_->GetHWND();
    shadow_->SetShadowImage(shadowDescription_ ? shadowDescription_->GetData() : u"");
  }
  // activatable_ is read here and again during OnCreate, so SetActivatable must be called before
  // Create to take full effect.
  if (!activatable_) exStyle |= win::WS_EX_NOACTIVATE;
  // WM_CREATE is delivered before the native creation call returns, so OnCreate and InitWindow
  // have already run when the caller gets the handle.
  return CWindowWnd::Create(parent, name, style, exStyle, x, y, width, height, menu);
}

void WindowImplBase::ShowWindow(bool show, bool takeFocus, bool modal) {
  if (shadow_) shadow_->ShowWindow(show, false, false);
  CWindowWnd::ShowWindow(show, takeFocus, modal);
}

void WindowImplBase::moveShadow(UINT flags) {
  // The shadow takes the window's whole rectangle, and the flags choose which half of it counts:
  // OnSize passes SWP_NOMOVE and OnMove passes SWP_NOSIZE. Both also pass SWP_NOZORDER, which
  // makes the insert-after argument irrelevant.
  if (!shadow_ || !shadow_->GetHWND()) return;
  RECT rect{};
  win::GetWindowRect(window_, &rect);
  win::SetWindowPos(shadow_->GetHWND(), window_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    flags);
}

const NotifyMap* WindowImplBase::GetThisMessageMap() { return &kWindowMap; }
const NotifyMap* WindowImplBase::GetMessageMap() const { return &kWindowMap; }

// Without CS_DBLCLKS the window would receive no double-click messages.
UINT WindowImplBase::GetClassStyle() const { return win::CS_DBLCLKS; }

void WindowImplBase::OnFinalMessage(HWND) {
  // The filter and notifier registered in OnCreate are removed before the tree is released, so
  // that the manager no longer holds this window as a listener while its controls go away.
  manager_.RemoveWindowMessageFilter(this);
  manager_.RemoveNotifier(this);
  if (CControlUI* root = manager_.GetRoot()) manager_.ReleaseControl(root);
}

LRESULT WindowImplBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // A hook that wants the message to go on must clear this flag. An override that merely returns
  // keeps the message from HandleCustomMessage, the manager and the default processing.
  bool handled = true;
  LRESULT result = 0;
  switch (message) {
    case win::WM_CREATE: result = OnCreate(message, wParam, lParam, handled); break;
    case win::WM_CLOSE: result = OnClose(message, wParam, lParam, handled); break;
    case win::WM_DESTROY: result = OnDestroy(message, wParam, lParam, handled); break;
    // This hook gets the address of lParam, so the value it stores is what the later steps of this
    // method see.
    case win::WM_NCACTIVATE: result = OnNcActivate(message, wParam, &lParam, handled); break;
    case win::WM_NCCALCSIZE: result = OnNcCalcSize(message, wParam, lParam, handled); break;
    case win::WM_NCPAINT: result = OnNcPaint(message, wParam, lParam, handled); break;
    case win::WM_NCHITTEST: result = OnNcHitTest(message, wParam, lParam, handled); break;
    case win::WM_GETMINMAXINFO: result = OnGetMinMaxInfo(message, wParam, lParam, handled); break;
    case win::WM_MOUSEWHEEL: result = OnMouseWheel(message, wParam, lParam, handled); break;
    case win::WM_MOUSEHOVER: result = OnMouseHover(message, wParam, lParam, handled); break;
    case win::WM_MOUSEACTIVATE: result = OnMouseActivate(message, wParam, lParam, handled); break;
    case win::WM_ACTIVATE: result = OnActivate(message, wParam, lParam, handled); break;
    case win::WM_SIZE: result = OnSize(message, wParam, lParam, handled); break;
    case win::WM_CHAR: result = OnChar(message, wParam, lParam, handled); break;
    case win::WM_SYSCOMMAND: result = OnSysCommand(message, wParam, lParam, handled); break;
    case win::WM_KEYDOWN: result = OnKeyDown(message, wParam, lParam, handled); break;
    case win::WM_KILLFOCUS: result = OnKillFocus(message, wParam, lParam, handled); break;
    case win::WM_SETFOCUS: result = OnSetFocus(message, wParam, lParam, handled); break;
    case win::WM_LBUTTONDOWN: result = OnLButtonDown(message, wParam, lParam, handled); break;
    case win::WM_LBUTTONUP: result = OnLButtonUp(message, wParam, lParam, handled); break;
    case win::WM_MOUSEMOVE: result = OnMouseMove(message, wParam, lParam, handled); break;
    case win::WM_MOVE: result = OnMove(message, wParam, lParam, handled); break;
    case win::WM_PAINT: result = OnPaint(message, wParam, lParam, handled); break;
    case win::WM_SETCURSOR: result = OnSetCursor(message, wParam, lParam, handled); break;
    case win::WM_WINDOWPOSCHANGING: result = OnWindowPosChanging(message, wParam, lParam, handled); break;
    case win::WM_TOUCH: result = OnTouch(message, wParam, lParam, handled); break;
    case win::WM_GETOBJECT: result = OnGetObject(message, wParam, lParam, handled); break;
    default: handled = false; break;
  }
  if (handled) return result;
  // The flag starts false here, the reverse of the hooks above: HandleCustomMessage has to set it
  // to stop the message. Its return value counts only in that case.
  handled = false;
  result = HandleCustomMessage(message, wParam, lParam, handled);
  if (handled) return result;
  // When the manager takes the message it leaves the answer in result. The base window's
  // processing is reached only when nobody took it.
  if (manager_.MessageHandler(message, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(message, wParam, lParam);
}

// Defines a hook that declines its message. An override replaces the line that clears the flag as
// well, so an OnPaint or OnMouseMove that should still let the manager work must clear handled
// itself.
#define VANTEL_UNHANDLED_HOOK(name)                                   \
  LRESULT WindowImplBase::name(UINT, WPARAM, LPARAM, bool& handled) { \
    handled = false;                                                  \
    return 0;                                                         \
  }
VANTEL_UNHANDLED_HOOK(OnDestroy)
VANTEL_UNHANDLED_HOOK(OnMouseWheel)
VANTEL_UNHANDLED_HOOK(OnMouseHover)
VANTEL_UNHANDLED_HOOK(OnActivate)
VANTEL_UNHANDLED_HOOK(OnChar)
VANTEL_UNHANDLED_HOOK(OnKeyDown)
VANTEL_UNHANDLED_HOOK(OnKillFocus)
VANTEL_UNHANDLED_HOOK(OnSetFocus)
VANTEL_UNHANDLED_HOOK(OnLButtonDown)
VANTEL_UNHANDLED_HOOK(OnLButtonUp)
VANTEL_UNHANDLED_HOOK(OnMouseMove)
VANTEL_UNHANDLED_HOOK(OnPaint)
VANTEL_UNHANDLED_HOOK(OnSetCursor)
VANTEL_UNHANDLED_HOOK(OnTouch)
#undef VANTEL_UNHANDLED_HOOK

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, bool& handled) {
  // Declining the message lets the normal close processing follow once the shadow has been dealt
  // with.
  handled = false;
  // Only the shadow's window is closed here. The object stays in shadow_ until the destructor.
  if (shadow_) {
    shadowDescription_.reset();
    shadow_->ShowWindow(false);
    shadow_->Close(1);
  }
  return 0;
}

LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM* lParam, bool& handled) {
  if (win::IsIconic(window_)) {
    // Default processing then leaves the frame alone.
    handled = false;
    *lParam = -1;
    return 0;
  }
  // Default processing is kept out here because it would paint a system caption over the skin. For
  // a deactivation, wParam 0, the 1 lets the change go ahead; for an activation the result is
  // ignored.
  return wParam == 0 ? 1 : 0;
}

// Answering 0 without default processing leaves the client area as large as the whole window. The
// hit test and fitToRoot rely on this when they treat client and window sizes as the same.
LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, bool&) { return 0; }
// The message counts as handled, so no system frame is drawn.
LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, bool&) { return 0; }

// Classifies a point in a fixed order: sizing borders first, then the caption, then plain client
// area. The order lets the top edge of the caption still resize the window.
LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool&) {
  if (!manager_.GetRoot()) return win::HTCLIENT;
  // Each half is read as a signed 16-bit number because monitors left of or above the primary one
  // have negative coordinates: 0xFFF6 becomes -10, not 65526.
  POINT point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
  win::ScreenToClient(window_, &point);
  RECT client{};
  win::GetClientRect(window_, &client);
  // A maximised window has no sizing borders, so its edges go straight to the caption test.
  if (!win::IsZoomed(window_)) {
    const CUIRect box = manager_.GetSizeBorder();
    // Top and bottom are tested before the sides so that the corners win. With a client area of
    // 800 by 600 and borders of 4, the point (2, 3) gives HTTOPLEFT, (400, 3) gives HTTOP and (2,
    // 300) gives HTLEFT.
    const bool left = point.x<client.left + box.left, right = point.x> client.right - box.right;
    if (point.y < client.top + box.top) return left ? win::HTTOPLEFT : right ? win::HTTOPRIGHT : win::HTTOP;
    if (point.y > client.bottom - box.bottom)
      return left ? win::HTBOTTOMLEFT : right ? win::HTBOTTOMRIGHT : win::HTBOTTOM;
    if (left) return win::HTLEFT;
    if (right) return win::HTRIGHT;
  }
  // The left and right values of the caption are insets from the client edges, while top and
  // bottom are plain client coordinates: 0, 0, 0, 32 describes a full-width strip covering rows 0
  // to 31.
  const CUIRect caption = manager_.GetCaptionArea();
  if (point.x >= client.left + caption.left && point.x < client.right - caption.right && point.y >= caption.top &&
      point.y < caption.bottom) {
    CControlUI* control = manager_.FindControlAt(point);
    // The point drags the window only when a control lies there and its class is not one of the
    // clickable ones. Otherwise it stays client area, so that buttons in the caption receive their
    // mouse messages.
    if (control && !isClickableCaptionClass(control->GetClass())) return win::HTCAPTION;
  }
  return win::HTCLIENT;
}

RECT WindowImplBase::workAreaFor(DWORD flags) {
  win::MONITORINFO info{};
  win::HMONITOR monitor = win::MonitorFromWindow(window_, flags);
  // A failed lookup gives an empty rectangle, which placeOnScreen turns into the position 0, 0.
  if (!monitor || !win::GetMonitorInfoW(monitor, &info)) return RECT{0, 0, 0, 0};
  return info.rcWork;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, bool& handled) {
  // The structure is filled in and the message still travels on, so later steps can see or change
  // the limits.
  handled = false;
  auto* info = reinterpret_cast<win::MINMAXINFO*>(lParam);
  if (!info) return 0;
  // The monitor is chosen by the normal position that OnMove recorded, so the limits belong to the
  // screen the window returns to. Before the first move the rectangle is empty at the origin.
  win::HMONITOR monitor = win::MonitorFromRect(&restoreRect_, win::MONITOR_DEFAULTTONEAREST);
  if (!monitor) monitor = win::MonitorFromWindow(window_, win::MONITOR_DEFAULTTONEAREST);
  win::MONITORINFO monitorInfo{};
  if (!monitor || !win::GetMonitorInfoW(monitor, &monitorInfo)) return 0;
  const RECT& m = monitorInfo.rcMonitor;
  // The maximised position is expected relative to the monitor, so its origin is subtracted: a
  // work area from 1920 to 3840 on a monitor starting at 1920 becomes 0 to 1920.
  const RECT work{monitorInfo.rcWork.left - m.left, monitorInfo.rcWork.top - m.top, monitorInfo.rcWork.right - m.left,
                  monitorInfo.rcWork.bottom - m.top};
  // The maximised window starts this much above the work area and may be taller by the same
  // amount, so its bottom edge still meets the work area's: with a work area of 0 to 1040 and a
  // value of 2, top is -2, height 1042 and bottom 1040.
  const int two = CDPI::GetInstance().ScaleY(2);
  info->ptMaxPosition = POINT{work.left, work.top - two};
  info->ptMaxTrackSize = POINT{work.right - work.left, work.bottom - work.top + two};
  const CUISize minimum = manager_.GetMinTrackSize();
  info->ptMinTrackSize = POINT{minimum.cx, minimum.cy};
  return 0;
}

LRESULT WindowImplBase::OnMouseActivate(UINT, WPARAM, LPARAM, bool& handled) {
  if (activatable_) {
    handled = false;
    return 0;
  }
  // The click itself is still delivered to the window; only the activation is refused.
  return win::MA_NOACTIVATE;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  // A minimised window keeps its old region and shadow size, since its current size is not the one
  // it will be shown with.
  if (win::IsIconic(window_)) return 0;
  const CUISize corner = manager_.GetRoundCorner();
  RECT rect{};
  win::GetWindowRect(window_, &rect);
  // Set on every size change, a plain rectangle when there are no corners.
  // (In 64 bits: a rectangle as wide as the 32-bit range overflowed here.)
  const auto side = [](int64_t from, int64_t to) {
    // The right and bottom edges given to the region lie outside it, so 1 is added to keep the
    // last column and row visible: left 100 and right 900 give 801.
    return static_cast<int>(std::min<int64_t>(to - from + 1, INT_MAX));
  };
  const int width = side(rect.left, rect.right), height = side(rect.top, rect.bottom);
  platform::gdi::HRGN region = platform::gdi::CreateRoundRectRgn(0, 0, width, height, corner.cx, corner.cy);
  // After a successful call the system owns the region and it must not be deleted. Only a refused
  // region is still ours to free.
  if (region && !platform::gdi::SetWindowRgn(window_, region, true)) platform::gdi::DeleteObject(region);
  moveShadow(win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
  return 0;
}

LRESULT WindowImplBase::OnMove(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  moveShadow(win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
  win::WINDOWPLACEMENT placement{};
  // The normal position is reported even while the window is minimised or maximised, so
  // restoreRect_ keeps the place it will go back to. OnGetMinMaxInfo depends on it.
  if (win::GetWindowPlacement(window_, &placement)) restoreRect_ = placement.rcNormalPosition;
  return 0;
}

void WindowImplBase::showMaxRestoreButtons(bool maximised) {
  // Either button may be absent from the markup, and the other one is still updated.
  if (CControlUI* max = manager_.FindControlByName(u"maxbtn")) max->SetVisible(!maximised);
  if (CControlUI* restore = manager_.FindControlByName(u"restorebtn")) restore->SetVisible(maximised);
}

LRESULT WindowImplBase::OnSysCommand(UINT message, WPARAM wParam, LPARAM lParam, bool&) {
  if (wParam == win::SC_CLOSE) {
    // The close runs to its end inside this call and may destroy the window, so nothing here
    // touches window_ afterwards.
    win::SendMessageW(window_, win::WM_CLOSE, 0, 0);
    return 0;
  }
  if (wParam == win::SC_KEYMENU) return 0;  // Alt never opens a menu
  // The state must be read before default processing, which carries out the command and changes
  // it.
  const bool wasMaximised = win::IsZoomed(window_);
  const LRESULT result = CWindowWnd::HandleMessage(message, wParam, lParam);
  const bool sizing = wParam == win::SC_MAXIMIZE || wParam == win::SC_RESTORE || wParam == 0xF032 || wParam == 0xF122 ||
                      wParam == 0xF012;
  // The buttons are swapped only if the state really changed, and then !wasMaximised is the new
  // state: maximising a normal window passes true, which hides "maxbtn" and shows "restorebtn".
  if (sizing && wasMaximised != win::IsZoomed(window_)) showMaxRestoreButtons(!wasMaximised);
  return result;
}

LRESULT WindowImplBase::OnWindowPosChanging(UINT, WPARAM, LPARAM lParam, bool& handled) {
  if (win::IsIconic(window_)) {
    // No size change reaches a minimised window, but its restore to the
    // normal size must: else it comes back with its minimised size.
    auto* pos = reinterpret_cast<win::WINDOWPOS*>(lParam);
    win::WINDOWPLACEMENT placement{};
    // The restore is recognised by its size alone. If the normal size is 800 by 600, a request for
    // exactly that passes and one for 160 by 28 gets SWP_NOSIZE. When the placement cannot be
    // read, the size is blocked too.
    const bool restoring = pos && win::GetWindowPlacement(window_, &placement) &&
                           pos->cx == placement.rcNormalPosition.right - placement.rcNormalPosition.left &&
                           pos->cy == placement.rcNormalPosition.bottom - placement.rcNormalPosition.top;
    if (pos && !restoring) pos->flags |= win::SWP_NOSIZE;
    return 0;
  }
  handled = false;
  return 0;
}

LRESULT WindowImplBase::OnGetObject(UINT, WPARAM wParam, LPARAM lParam, bool& handled) {
  // Until OnCreate has finished, the request is answered with 0 and goes no further, so no client
  // sees a half-built tree.
  if (!created_) return 0;
  // The client area's root node, or the node of a control an event named
  // by its unique id; anything else is the default processing's.
  const auto objectId = static_cast<int32_t>(lParam);
  AxNode* node = nullptr;
  // The id was cut to 32 bits first, because OBJID_CLIENT is negative and may arrive in a 64-bit
  // lParam without its sign extended.
  if (objectId == platform::com::OBJID_CLIENT)
    node = manager_.GetAccessibleClient();
  else if (objectId > 0)
    if (auto* owner = static_cast<AxControl*>(manager_.FindControlKey(objectId))) node = owner->GetNode();
  if (!node) {
    handled = false;
    return 0;
  }
  return platform::accessibility::LresultFromObject(platform::com::IID_IAccessible, wParam, node->AsUnknown());
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

// Reads the live style of the native window, so it needs window_ to exist.
DWORD WindowImplBase::GetStyle() {
  return static_cast<DWORD>(win::GetWindowLongPtrW(window_, win::GWL_STYLE)) & ~win::WS_CAPTION;
}

// Escape closes the window with code 1. Return also arrives here from MessageHandler and gets 0,
// so a derived window that wants a default action overrides this method.
LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM key) {
  if (key == 27) {
    Close(1);
    return 1;
  }
  return 0;
}

// Returns 0 once the theme is reloaded, even when there is no root to restyle, and 1 when there is
// no theme or its reload fails. In that case the controls keep their present styles.
LRESULT WindowImplBase::OnThemeChanged() {
  CUITheme* theme = CUITheme::GetCurrent();
  if (!theme || !theme->Reload()) return 1;
  if (CControlUI* root = manager_.GetRoot()) root->ApplyStyle(false);
  return 0;
}

LRESULT WindowImplBase::MessageHandler(UINT message, WPARAM wParam, LPARAM, bool&) {
  if (message == win::WM_KEYDOWN && (wParam == 13 || wParam == 27)) return ResponseDefaultKeyEvent(wParam);
  return 0;
}

CControlUI* WindowImplBase::CreateControl(const char16_t*) { return nullptr; }

// Dispatching goes by the notification map, where the "click" row of kWindowEntries leads to
// OnClick.
void WindowImplBase::Notify(TNotifyRecordUI& notification) { LoopDispatch(notification); }

void WindowImplBase::OnClick(TNotifyRecordUI& notification) {
  CControlUI* sender = notification.sender;
  if (!sender) return;
  const CUIString name = sender->GetName();
  if (name == u"closebtn") {
    Close(1);
  } else if (name == u"minbtn") {
    // Minimise, maximise and restore are sent as system commands rather than carried out here, so
    // that OnSysCommand sees them and can swap the maximise and restore buttons.
    win::SendMessageW(window_, win::WM_SYSCOMMAND, win::SC_MINIMIZE, 0);
  } else if (name == u"maxbtn") {
    win::SendMessageW(window_, win::WM_SYSCOMMAND, win::SC_MAXIMIZE, 0);
  } else if (name == u"restorebtn") {
    win::SendMessageW(window_, win::WM_SYSCOMMAND, win::SC_RESTORE, 0);
  } else if (name == u"topmostbtn" || name == u"notopmostbtn") {
    // The two buttons act as one switch: clicking "topmostbtn" hides it, shows "notopmostbtn" and
    // puts the window in the topmost layer; clicking the other one reverses all three.
    const bool topmost = name == u"topmostbtn";
    sender->SetVisible(false);
    if (CControlUI* other = manager_.FindControlByName(topmost ? u"notopmostbtn" : u"topmostbtn"))
      other->SetVisible(true);
    win::SetWindowPos(window_, topmost ? win::HWND_TOPMOST : win::HWND_NOTOPMOST, 0, 0, 0, 0,
                      win::SWP_NOSIZE | win::SWP_NOMOVE | win::SWP_NOACTIVATE);
  }
}

CControlUI* WindowImplBase::buildFromFile(const char16_t* file) {
  CMarkupBuilderUI builder;
  // In this mode the skin name is a number in text form, so "123" loads resource 123. A failure
  // here shows no box of its own, while a failing file below is reported by name.
  if (resourceSelection_ == kSkinResourceId) return builder.Create(decimalPrefix(file), this, &manager_, nullptr);
  CControlUI* root = builder.Create(file, this, &manager_, nullptr);
  if (!root) win::MessageBoxW(0, file, kMessageCaption, win::MB_ICONERROR);
  return root;
}

bool WindowImplBase::selectZipResource() {
  namespace res = platform::resource;
  const char16_t* id = GetResourceID();
  if (!id || !*id) return false;
  const res::HMODULE module = GetResourceInstance();
  const res::HRSRC found = res::FindResourceW(module, id, kZipResourceType);
  if (!found) return false;
  const res::HGLOBAL loaded = res::LoadResource(module, found);
  const uint32_t size = res::SizeofResource(module, found);
  const auto* bytes = static_cast<const unsigned char*>(res::LockResource(loaded));
  if (!bytes || size == 0) return false;
  // The bytes are copied because the locked resource memory belongs to the module, not to this
  // window.
  SetResourceMemZipBuffer(std::vector<unsigned char>(bytes, bytes + size));
  SetResourceMemZip(size);
  return true;
}

// Builds the main markup and, if one is named, a second markup on top of it. Only a failure of the
// main one is fatal; without the second, the main root is used alone. With both, the new layout
// becomes the root, so fitToRoot reads its size settings and not those of either markup.
CControlUI* WindowImplBase::CreateRoot() {
  CControlUI* root = buildFromFile(GetSkinFile());
  if (!root) return nullptr;
  const char16_t* secondary = GetSecondarySkinFile();
  if (!secondary || !*secondary) return root;
  CControlUI* second = buildFromFile(secondary);
  if (!second) return root;
  auto* layout = new CRelativeLayoutUI;
  layout->Add(root);
  second->SetLayoutGravity(kGravityRight | kGravityTop);  // the relative layout's placement 12
  second->NeedUpdate();
  // Derived windows get the second root before it joins the layout, and after its default
  // placement is set, so they can still change it.
  OnSecondaryRootCreated(second);
  layout->Add(second);
  return layout;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, bool&) {
  const DWORD style = static_cast<DWORD>(win::GetWindowLongPtrW(window_, win::GWL_STYLE));
  // The caption bits go and the clipping bits come in here, but the frame is recalculated only by
  // the SWP_FRAMECHANGED call below.
  win::SetWindowLongPtrW(window_, win::GWL_STYLE,
                         (style & ~win::WS_CAPTION) | win::WS_CLIPSIBLINGS | win::WS_CLIPCHILDREN);
  RECT client{};
  win::GetClientRect(window_, &client);
  UINT flags = win::SWP_FRAMECHANGED | win::SWP_NOMOVE | win::SWP_NOSIZE;
  if (!activatable_) flags |= win::SWP_NOACTIVATE;
  // With the default flags the rectangle passed below is ignored. It starts to matter if an
  // override clears SWP_NOMOVE or SWP_NOSIZE.
  AdjustWindowPosFlags(&flags);
  if (!(style & win::WS_CHILD))
    win::SetWindowPos(window_, 0, client.left, client.top, client.right - client.left, client.bottom - client.top,
                      flags);
  // The manager has to know its window before the tree is built, since the builder receives the
  // manager.
  manager_.Init(window_);
  manager_.AddWindowMessageFilter(this);
  if (!activatable_) manager_.SetActivateOnClick(false);
  // Stored before CreateRoot because buildFromFile reads it to decide how to interpret the skin
  // name.
  resourceSelection_ = GetResourceType();
  if (resourceSelection_ == kSkinZipFile) {
    // The next condition does work as well as test: selectZipResource loads and selects the
    // package, and on success creation carries on with CreateRoot.
    SetResourceZip(GetZipFileName());
  } else if (resourceSelection_ == kSkinZipResource && !selectZipResource()) {
    // No package: the window stays without a control tree.
    return 0;
  }
  CControlUI* root = CreateRoot();
  if (!root) {
    win::MessageBoxW(0, kLoadFailedText, kMessageCaption, win::MB_ICONERROR);
    // If a hook returns instead of ending the process, the window lives on without a root and
    // created_ stays false.
    if (g_exitHook)
      g_exitHook(kNoRootExitCode);
    else
      std::exit(kNoRootExitCode);
    return 0;
  }
  // The root must be attached before fitToRoot, which fetches it from the manager.
  manager_.AttachRoot(root);
  manager_.AddNotifier(this);
  fitToRoot();
  if (shadowEnabled_) {
    // Pure red lets the shadow behind show through.
    const auto exStyle = win::GetWindowLongPtrW(window_, win::GWL_EXSTYLE);
    win::SetWindowLongPtrW(window_, win::GWL_EXSTYLE, exStyle | win::WS_EX_LAYERED);
    // The colour value holds red in its lowest byte. The 255 has no effect, as only the colour key
    // is selected.
    win::SetLayeredWindowAttributes(window_, 0x000000FF, 255, win::LWA_COLORKEY);
  }
  if (!(static_cast<DWORD>(win::GetWindowLongPtrW(window_, win::GWL_STYLE)) & win::WS_CHILD) &&
      manager_.IsCentreWindow())
    placeOnScreen();
  // The client area is read again because fitToRoot may have resized the window since the first
  // reading.
  win::GetClientRect(window_, &client);
  root->SetPos(client);
  // The tree is attached and laid out by now, so an override can look up its controls. IsCreated
  // still answers false here and during "windowinit".
  InitWindow();
  manager_.SendNotify(root, u"windowinit");
  created_ = true;
  return 0;
}

void WindowImplBase::fitToRoot() {
  CControlUI* root = manager_.GetRoot();
  if (!root) return;
  const bool wrapWidth = root->GetWidthMode() == CControlUI::kWrapContent;
  const bool wrapHeight = root->GetHeightMode() == CControlUI::kWrapContent;
  constexpr UINT kFitFlags = win::SWP_NOMOVE | win::SWP_NOACTIVATE;
  // With neither side wrapping its content, the root's fixed size is used, but only if both sides
  // are positive. Otherwise the window keeps the size it was created with.
  if (!wrapWidth && !wrapHeight) {
    const CUISize fixed = ClampWindowSize(CUISize(root->GetFixedWidth(), root->GetFixedHeight()));
    if (fixed.cx > 0 && fixed.cy > 0) win::SetWindowPos(window_, 0, 0, 0, fixed.cx, fixed.cy, kFitFlags);
    return;
  }
  RECT client{};
  win::GetClientRect(window_, &client);
  RECT work{};
  win::MONITORINFO info{};
  // A window that lies on no monitor gives null here. Its normal position is tried next, and the
  // nearest monitor last.
  win::HMONITOR monitor = win::MonitorFromWindow(window_, win::MONITOR_DEFAULTTONULL);
  if (!monitor) {
    win::WINDOWPLACEMENT placement{};
    if (win::GetWindowPlacement(window_, &placement))
      monitor = win::MonitorFromRect(&placement.rcNormalPosition, win::MONITOR_DEFAULTTONEAREST);
  }
  if (!monitor) monitor = win::MonitorFromWindow(window_, win::MONITOR_DEFAULTTONEAREST);
  if (monitor && win::GetMonitorInfoW(monitor, &info)) work = info.rcWork;
  const CUISize initial = manager_.GetInitSize();
  const int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
  // Each axis offers the root the first of these that applies: the initial size, the work area if
  // the axis wraps, or the current client size. With no initial size, a wrapping width, a work
  // area of 1920 by 1040 and a client area of 400 by 300, the root is measured in 1920 by 300.
  const int availableWidth = initial.cx ? initial.cx : wrapWidth ? work.right - work.left : clientWidth;
  const int availableHeight = initial.cy ? initial.cy : wrapHeight ? work.bottom - work.top : clientHeight;
  const CUISize measured = root->MeasureWrapContent(RECT{0, 0, availableWidth, availableHeight});
  // A root with no fixed width that also measures 0 would collapse the window, so the present
  // client width is kept. The height follows the same rule.
  const int width = root->GetFixedWidth() == 0 && measured.cx == 0 ? clientWidth : measured.cx;
  const int height = root->GetFixedHeight() == 0 && measured.cy == 0 ? clientHeight : measured.cy;
  const CUISize fitted = ClampWindowSize(CUISize(width, height));
  win::SetWindowPos(window_, 0, 0, 0, fitted.cx, fitted.cy, kFitFlags);
}

void WindowImplBase::placeOnScreen() {
  RECT rect{};
  win::GetWindowRect(window_, &rect);
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  // Zero means that no position was set, so the window is centred on that axis: a screen of 1920
  // and a width of 800 give 960 - 400 = 560.
  int x = initialX_ ? initialX_ : win::GetSystemMetrics(win::SM_CXSCREEN) / 2 - w / 2;
  int y = initialY_ ? initialY_ : win::GetSystemMetrics(win::SM_CYSCREEN) / 2 - h / 2;
  const RECT work = workAreaFor(win::MONITOR_DEFAULTTOPRIMARY);
  // A window reaching past the bottom is moved up until it ends at the work area's edge, or to 0
  // if it does not fit: y 900 and height 300 against a bottom of 1040 give 740. The next line does
  // the same for the right edge.
  if (y + h > work.bottom) y = h < work.bottom - work.top ? work.bottom - h : 0;
  if (x + w > work.right) x = w < work.right - work.left ? work.right - w : 0;
  win::SetWindowPos(window_, 0, x, y, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

}  // namespace UiLib
