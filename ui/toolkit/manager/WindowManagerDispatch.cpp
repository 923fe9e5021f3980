// The window manager's message dispatch: window messages become control
// events, the tool tip follows the hover, focus moves and touch input.
#include <vector>

#include "platform/window/MessageQueue.h"
#include "platform/window/Touch.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowPainting.h"
#include "ui/toolkit/manager/ManagerGlobals.h"
#include "ui/toolkit/manager/TabGroupUI.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {
namespace {

namespace win = platform::window;

constexpr DWORD kDefaultHoverMs = 400;
// Control messages reflected to the child window that sent them.
constexpr UINT kReflectedBase = 0x2000;
// The accessibility event of a control taking the focus.
constexpr int kAxEventFocus = 6;
constexpr UINT kToolInfoSize = 44;

// The halves are read as signed words, so a point left of or above the origin stays negative: a
// low word of 0xFFFF gives x = -1, not 65535.
POINT pointOf(LPARAM lParam) { return POINT{win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam)}; }

// The walk of the tab order: visible, enabled controls, a container before
// its items.
constexpr uint32_t kTabWalk = kFindVisible | kFindEnabled | kFindTab | kFindMeFirst;

bool isTabStop(CControlUI* control) { return control->GetControlFlags() & kControlTabStop; }

struct PrecedingTabStop {
  CControlUI* target = nullptr;
  CControlUI* last = nullptr;  // the last tab stop seen before the target
};

// Ends the walk at the target by returning it; null lets it go on. With tab stops A, B, C in tree
// order and C as the target, `last` is B at the end; for A it stays null.
CControlUI* findPrecedingTabStop(CControlUI* control, void* data) {
  auto* walk = static_cast<PrecedingTabStop*>(data);
  if (control == walk->target) return control;
  if (isTabStop(control)) walk->last = control;
  return nullptr;
}

struct NextTabStop {
  CControlUI* focus = nullptr;
  bool passed = false;  // the walk went past the focus
};

// Skips controls up to and including the focus, then returns the first tab stop after it. Without
// a focus, or with `passed` preset, the search begins at the start of the tree.
CControlUI* findNextTabStop(CControlUI* control, void* data) {
  auto* walk = static_cast<NextTabStop*>(data);
  if (walk->focus && !walk->passed) {
    if (control == walk->focus) walk->passed = true;
    return nullptr;
  }
  if (!isTabStop(control)) return nullptr;
  // A tab-stop container is taken only when the focus is not inside it.
  if (walk->focus && walk->focus->IsDescendantOf(control, false)) return nullptr;
  return control;
}

}  // namespace

uint16_t CWindowManagerUI::GetKeyStateFlags() {
  uint16_t flags = 0;
  if (win::GetKeyState(win::VK_LBUTTON) < 0) flags |= kKeyStateLeftButton;
  if (win::GetKeyState(win::VK_RBUTTON) < 0) flags |= kKeyStateRightButton;
  if (win::GetKeyState(win::VK_SHIFT) < 0) flags |= kKeyStateShift;
  if (win::GetKeyState(win::VK_CONTROL) < 0) flags |= kKeyStateControl;
  if (win::GetKeyState(win::VK_MENU) < 0) flags |= kKeyStateAlt;
  return flags;
}

// Builds the record on the stack and delivers it synchronously, so the handler can change focus_,
// click_ or hover_ before this returns. `control` must not be null.
void CWindowManagerUI::sendEvent(CControlUI* control, int type, POINT point, WPARAM wParam, LPARAM lParam,
                                 uint16_t keyState, char16_t key) {
  TEventRecordUI event;
  event.type = type;
  event.sender = control;
  event.timestamp = win::GetTickCount();
  event.mousePoint = point;
  event.key = key;
  event.keyState = keyState;
  event.wParam = wParam;
  event.lParam = lParam;
  control->Event(event);
}

void CWindowManagerUI::takeKeyboardFocus() {
  if (win::GetFocus() != window_) win::SetFocus(window_);
}

// True means the message is finished and `result` is its answer; false leaves it to the caller,
// even where controls have already received events. Filters come first, in list order, and the
// first that sets `handled` stops the rest.
bool CWindowManagerUI::MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (!window_) return false;
  for (int i = 0; i < controlFilters_.GetSize(); ++i) {
    bool handled = false;
    const LRESULT answer =
        static_cast<IMessageFilterUI*>(controlFilters_[i])->MessageHandler(message, wParam, lParam, handled);
    if (handled) {
      result = answer;
      return true;
    }
  }
  switch (message) {
    case win::WM_DESTROY: {
      using UnregisterTouch = bool (*)(HWND);
      if (auto unregister = reinterpret_cast<UnregisterTouch>(ManagerGlobals::user32Export("UnregisterTouchWindow")))
        unregister(window_);
      return false;
    }
    case win::WM_SIZE:
      if (focus_) sendEvent(focus_, kEventWindowSize, lastMousePoint_, wParam, lParam);
      if (root_) root_->NeedUpdate();
      return true;
    case win::WM_PAINT: return onPaintMessage();
    case win::WM_CLOSE: {
      if (hover_) sendEvent(hover_, kEventMouseLeave, lastMousePoint_);
      if (click_) sendEvent(click_, kEventButtonUp, lastMousePoint_);
      SetFocus(nullptr);
      if (activateOwnerOnClose_) {
        const HWND owner = win::GetWindow(window_, win::GW_OWNER);
        const HWND keyboard = win::GetFocus();
        // The owner is activated only if the keyboard is with this window or with no window of the
        // thread, so that a focus held elsewhere is not taken away.
        if (owner && (keyboard == window_ || keyboard == 0)) win::SetActiveWindow(owner);
      }
      return false;
    }
    case win::WM_ERASEBKGND: result = 1; return true;
    case win::WM_SETCURSOR: {
      if (win::LOWORD(static_cast<uintptr_t>(lParam)) != win::HTCLIENT) return false;
      if (mouseCaptured_) return true;
      POINT point;
      win::GetCursorPos(&point);
      win::ScreenToClient(window_, &point);
      CControlUI* control = FindControlAt(point);
      if (!control || control->GetManager() != this || !(control->GetControlFlags() & kControlSetCursor)) return false;
      sendEvent(control, kEventSetCursor, point, wParam, lParam, GetKeyStateFlags());
      return true;
    }
    case win::WM_MOUSEACTIVATE: return OnMouseActivate(result);
    case win::WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<win::MINMAXINFO*>(lParam);
      if (!info) return false;
      if (minTrack_.cx > 0) info->ptMinTrackSize.x = minTrack_.cx;
      if (minTrack_.cy > 0) info->ptMinTrackSize.y = minTrack_.cy;
      if (maxTrack_.cx > 0) info->ptMaxTrackSize.x = maxTrack_.cx;
      if (maxTrack_.cy > 0) info->ptMaxTrackSize.y = maxTrack_.cy;
      return false;
    }
    case win::WM_NOTIFY: {
      const auto* header = reinterpret_cast<const win::NMHDR*>(lParam);
      if (!header) return false;
      // A child's notification goes back to the child itself, moved up by kReflectedBase:
      // WM_NOTIFY, 0x004E, arrives there as 0x204E.
      result = win::SendMessageW(header->hwndFrom, win::WM_NOTIFY + kReflectedBase, wParam, lParam);
      return true;
    }
    case win::WM_CONTEXTMENU:
      if (lParam == -1) {  // from the keyboard
        if (focus_) {
          lastMousePoint_ = POINT{-1, -1};
          ReleaseCapture();
          sendEvent(focus_, kEventContextMenu, lastMousePoint_, wParam, reinterpret_cast<LPARAM>(focus_),
                    static_cast<uint16_t>(wParam));
        }
      } else {
        POINT point = pointOf(lParam);
        win::ScreenToClient(window_, &point);
        lastMousePoint_ = point;
        // The switch has no case for WM_RBUTTONUP, so a right press that set click_ in
        // onButtonDown ends here: the capture is released, the pressed control gets the menu
        // event, and click_ is cleared.
        if (click_) {
          CControlUI* control = click_;
          ReleaseCapture();
          sendEvent(control, kEventContextMenu, point, wParam, reinterpret_cast<LPARAM>(control),
                    static_cast<uint16_t>(wParam));
          click_ = nullptr;
        }
      }
      return false;
    case win::WM_KEYDOWN:
      if (focus_) {
        sendEvent(focus_, kEventKeyDown, lastMousePoint_, wParam, lParam, GetKeyStateFlags(),
                  static_cast<char16_t>(wParam));
        // Read after the handler ran, so the key-up goes to the control that had the focus at the
        // end of the key-down, even if the focus moves before the key is released.
        key_ = focus_;
      }
      return false;
    case win::WM_KEYUP:
      if (key_) {
        CControlUI* control = key_;
        sendEvent(control, kEventKeyUp, lastMousePoint_, wParam, lParam, GetKeyStateFlags(),
                  static_cast<char16_t>(wParam));
        key_ = nullptr;
      }
      return false;
    case win::WM_CHAR:
      if (focus_)
        sendEvent(focus_, kEventChar, lastMousePoint_, wParam, lParam, GetKeyStateFlags(),
                  static_cast<char16_t>(wParam));
      return false;
    case win::WM_COMMAND:
    case win::WM_CTLCOLOREDIT:
    case win::WM_CTLCOLORSTATIC:
      if (lParam == 0) return false;
      result = win::SendMessageW(static_cast<HWND>(lParam), message + kReflectedBase, wParam, lParam);
      return true;
    case win::WM_TIMER:
      for (int i = 0; i < timers_.GetSize(); ++i) {
        auto* t = static_cast<TTimerRecordUI*>(timers_[i]);
        // The record translates the system's timer id into the control's own id, which is what the
        // event carries. Records marked as killed are passed over.
        if (!t->killed && t->window == window_ && t->nativeId == win::LOWORD(wParam)) {
          sendEvent(t->control, kEventTimer, lastMousePoint_, t->id, lParam);
          break;  // the handler may have killed or deleted the record
        }
      }
      return false;
    case win::WM_MOUSEMOVE: onMouseMove(pointOf(lParam), wParam, lParam); return false;
    case win::WM_LBUTTONDOWN:
    case win::WM_RBUTTONDOWN: onButtonDown(message, wParam, lParam); return false;
    case win::WM_LBUTTONUP: {
      const POINT point = pointOf(lParam);
      lastMousePoint_ = point;
      if (click_) {
        // ReleaseCapture can run window procedure code, so the pressed control is read into a
        // local first. click_ is cleared only after the event.
        CControlUI* control = click_;
        ReleaseCapture();
        sendEvent(control, kEventButtonUp, point, wParam, lParam, static_cast<uint16_t>(wParam));
        click_ = nullptr;
      }
      return false;
    }
    case win::WM_LBUTTONDBLCLK: {
      if (activateOnClick_) takeKeyboardFocus();
      const POINT point = pointOf(lParam);
      lastMousePoint_ = point;
      CControlUI* control = FindControlAt(point);
      if (control && control->GetManager() == this) {
        SetCapture();
        sendEvent(control, kEventDoubleClick, point, wParam, lParam, static_cast<uint16_t>(wParam));
        // The second press of a double click arrives as this message instead of WM_LBUTTONDOWN, so
        // click_ is set here for the button-up that follows.
        click_ = control;
      }
      return false;
    }
    case win::WM_MOUSEWHEEL: {
      // Unlike the button messages, the wheel message gives screen coordinates.
      POINT point = pointOf(lParam);
      win::ScreenToClient(window_, &point);
      lastMousePoint_ = point;
      CControlUI* control = FindControlAt(point);
      if (control && control->GetManager() == this) {
        const int delta = win::GET_WHEEL_DELTA_WPARAM(wParam);
        // The event carries the direction in the low word and the signed distance in the high
        // word: one notch towards the user, delta -120, gives 1 and -120; delta 120 gives 0 and
        // 120.
        const WPARAM eventWParam = win::MAKEWPARAM(delta < 0 ? 1 : 0, delta);
        sendEvent(control, kEventScrollWheel, point, eventWParam, lParam, GetKeyStateFlags());
      }
      // Scrolling may have moved another control under a resting pointer, so a synthetic move
      // brings hover_ up to date.
      win::SendMessageW(window_, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(lastMousePoint_.x, lastMousePoint_.y));
      return false;
    }
    case win::WM_TOUCH: onTouch(wParam, lParam); return false;
    case win::WM_MOUSEHOVER: return onMouseHover(lParam);
    case win::WM_MOUSELEAVE:
      hideToolTip();
      // The move to (-1, -1) lets onMouseMove take the hover off its control. mouseTracking_ is
      // still set during it, so tracking is not armed again for a pointer that has left; the flag
      // is cleared afterwards.
      if (mouseTracking_) win::SendMessageW(window_, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(-1, -1));
      mouseTracking_ = false;
      return false;
    case win::WM_PRINTCLIENT: onPrintClient(reinterpret_cast<HDC>(wParam), lParam); return false;
    case kCleanupMessage:
      // The manager owns the controls on this list. The size is read again on each pass, so a
      // control added by a destructor is deleted too.
      for (int i = 0; i < delayedCleanup_.GetSize(); ++i) delete static_cast<CControlUI*>(delayedCleanup_[i]);
      delayedCleanup_.Empty();
      return false;
    default: return false;
  }
}

void CWindowManagerUI::onMouseMove(POINT point, WPARAM, LPARAM) {
  // The system reports a hover or a leave once per request, and both handlers clear
  // mouseTracking_, so the next move has to ask again.
  if (!mouseTracking_) {
    win::TRACKMOUSEEVENT track;
    track.dwFlags = win::TME_HOVER | win::TME_LEAVE;
    track.hwndTrack = window_;
    track.dwHoverTime =
        toolTipWindow_
            ? static_cast<DWORD>(win::SendMessageW(toolTipWindow_, win::TTM_GETDELAYTIME, win::TTDT_INITIAL, 0))
            : kDefaultHoverMs;
    win::TrackMouseEvent(&track);
    mouseTracking_ = true;
  }
  lastMousePoint_ = point;
  CControlUI* control = FindControlAt(point);
  if (control && control->GetManager() != this) return;
  if (hover_ != control) {
    if (hover_) {
      CControlUI* left = hover_;
      // Cleared before the event, so a mouse message handled inside the leave handler does not
      // send a second leave to the same control.
      hover_ = nullptr;
      sendEvent(left, kEventMouseLeave, point);
    }
    hideToolTip();
    // A nested move during the leave handler may have set hover_ to this control already; then it
    // has had its enter event.
    if (control && control != hover_) {
      sendEvent(control, kEventMouseEnter, point);
      hover_ = control;
    }
  }
  // While a press is recorded the moves go to the pressed control, wherever the pointer is, so a
  // drag can go on outside its bounds.
  if (CControlUI* target = click_ ? click_ : control) sendEvent(target, kEventMouseMove, point);
}

void CWindowManagerUI::onButtonDown(UINT message, WPARAM wParam, LPARAM lParam) {
  if (activateOnClick_) takeKeyboardFocus();
  const POINT point = pointOf(lParam);
  lastMousePoint_ = point;
  showFocusRect_ = false;
  CControlUI* control = FindControlAt(point);
  if (!control || control->GetManager() != this) return;
  const bool left = message == win::WM_LBUTTONDOWN;
  // A left press is recorded before the focus change and the down event, so their handlers already
  // see it; a right press is recorded after both.
  if (left) click_ = control;
  control->SetFocus();
  SetCapture();
  sendEvent(control, left ? kEventButtonDown : kEventRightButtonDown, point, wParam, lParam,
            static_cast<uint16_t>(wParam));
  if (!left) click_ = control;
}

bool CWindowManagerUI::onMouseHover(LPARAM lParam) {
  mouseTracking_ = false;
  const POINT point = pointOf(lParam);
  CControlUI* control = FindControlAt(point);
  if (!control) return false;
  if (hover_) sendEvent(hover_, kEventMouseHover, point);
  // Kept in a member because toolInfo_.lpszText points at its data, and hideToolTip hands
  // toolInfo_ to the tip window again later.
  toolTipText_ = control->GetToolTip();
  if (toolTipText_.IsEmpty()) return true;
  toolInfo_ = win::TOOLINFOW{};
  toolInfo_.cbSize = kToolInfoSize;
  toolInfo_.uFlags = win::TTF_IDISHWND;
  toolInfo_.hwnd = window_;
  toolInfo_.uId = window_;
  toolInfo_.rect = control->GetPos();
  toolInfo_.hinst = GetResourceInstance();
  toolInfo_.lpszText = toolTipText_.GetData();
  // One tip window with one tool serves the whole window: it is made when there is first a text to
  // show, and later hovers replace the tool's data under the same hwnd and uId.
  if (!toolTipWindow_) {
    toolTipWindow_ = win::CreateWindowExW(
        0, win::TOOLTIPS_CLASSW, nullptr, win::WS_POPUP | win::TTS_NOPREFIX | win::TTS_ALWAYSTIP, win::CW_USEDEFAULT,
        win::CW_USEDEFAULT, win::CW_USEDEFAULT, win::CW_USEDEFAULT, window_, nullptr, GetResourceInstance(), nullptr);
    win::SendMessageW(toolTipWindow_, win::TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&toolInfo_));
  }
  win::SendMessageW(toolTipWindow_, win::TTM_SETMAXTIPWIDTH, 0, control->GetToolTipWidth());
  win::SendMessageW(toolTipWindow_, win::TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&toolInfo_));
  win::SendMessageW(toolTipWindow_, win::TTM_TRACKACTIVATE, 1, reinterpret_cast<LPARAM>(&toolInfo_));
  return true;
}

void CWindowManagerUI::hideToolTip() {
  if (toolTipWindow_)
    win::SendMessageW(toolTipWindow_, win::TTM_TRACKACTIVATE, 0, reinterpret_cast<LPARAM>(&toolInfo_));
}

// touch_ is the control hit by the first contact, and it receives the events of the whole gesture
// until the last contact lifts. A `break` drops the remaining contacts of the message but still
// reaches the close call.
void CWindowManagerUI::onTouch(WPARAM wParam, LPARAM lParam) {
  using GetTouchInputs = bool (*)(win::HTOUCHINPUT, UINT, win::TOUCHINPUT*, int);
  using CloseTouchInputs = bool (*)(win::HTOUCHINPUT);
  auto getInputs = reinterpret_cast<GetTouchInputs>(ManagerGlobals::user32Export("GetTouchInputInfo"));
  auto closeInputs = reinterpret_cast<CloseTouchInputs>(ManagerGlobals::user32Export("CloseTouchInputHandle"));
  if (!getInputs) return;
  const UINT count = win::LOWORD(wParam);
  auto handle = reinterpret_cast<win::HTOUCHINPUT>(lParam);
  std::vector<win::TOUCHINPUT> inputs(count);
  if (count && getInputs(handle, count, inputs.data(), sizeof(win::TOUCHINPUT))) {
    for (const win::TOUCHINPUT& input : inputs) {
      // Touch input comes in hundredths of a screen pixel: x = 12345 becomes 123 before the
      // conversion to client coordinates.
      POINT point{input.x / 100, input.y / 100};
      win::ScreenToClient(window_, &point);
      TTouchRecordUI record;
      record.x = point.x;
      record.y = point.y;
      record.id = input.dwID;
      record.time = input.dwTime;
      const LPARAM recordParam = reinterpret_cast<LPARAM>(&record);
      const uint16_t keyState = GetKeyStateFlags();
      const int id = static_cast<int>(input.dwID);
      if (input.dwFlags & win::TOUCHEVENTF_DOWN) {
        CControlUI* control = FindControlAt(point);
        if (!control) break;
        if (touch_ && touchIdCount_ > 0 && control != touch_) break;
        // Taken before AddTouchId raises the count, so the first contact sends kEventTouchDown and
        // later ones kEventTouchDownMore.
        const bool first = !touch_ || touchIdCount_ == 0;
        if (!AddTouchId(id)) break;
        touch_ = control;
        sendEvent(control, first ? kEventTouchDown : kEventTouchDownMore, point, 0, recordParam, keyState);
      } else if (input.dwFlags & win::TOUCHEVENTF_MOVE) {
        if (!touch_ || !IsTouchId(id)) break;
        sendEvent(touch_, kEventTouchMove, point, 0, recordParam, keyState);
      } else if (input.dwFlags & win::TOUCHEVENTF_UP) {
        if (!touch_) break;
        if (!IsTouchId(id)) continue;
        // The id is still counted here: with two contacts the first lift sees 2 and sends
        // kEventTouchUpMore, the second sees 1 and sends kEventTouchUp. Only then is the id
        // removed.
        sendEvent(touch_, touchIdCount_ < 2 ? kEventTouchUp : kEventTouchUpMore, point, 0, recordParam, keyState);
        RemoveTouchId(id);
        if (touchIdCount_ == 0) touch_ = nullptr;
      }
    }
  }
  if (closeInputs) closeInputs(handle);
}

void CWindowManagerUI::onPrintClient(HDC dc, LPARAM flags) {
  if (!dc || !root_) return;
  layoutPass();
  const int saved = platform::gdi::SaveDC(dc);
  RECT client{};
  win::GetClientRect(window_, &client);
  root_->DoPaint(dc, client);
  if (flags & win::PRF_CHILDREN) {
    const LPARAM childFlags = flags | win::PRF_NONCLIENT;
    for (HWND child = win::GetWindow(window_, win::GW_CHILD); child; child = win::GetWindow(child, win::GW_HWNDNEXT)) {
      RECT rect{};
      win::GetWindowRect(child, &rect);
      POINT origin{rect.left, rect.top};
      win::ScreenToClient(window_, &origin);
      // Setting the window origin to the negative offset shifts the child's output: for a child at
      // (10, 20) the origin is (-10, -20), so its own (0, 0) lands on (10, 20) of the DC.
      // RestoreDC undoes it.
      platform::gdi::SetWindowOrgEx(dc, -origin.x, -origin.y, nullptr);
      win::SendMessageW(child, win::WM_PRINT, reinterpret_cast<WPARAM>(dc), childFlags);
    }
  }
  platform::gdi::RestoreDC(dc, saved);
}

// Moves focus_ and tells both sides: the old control gets its kill-focus event and notification
// first, then the new one its own. True means that `control` was accepted or already had the
// focus.
bool CWindowManagerUI::SetFocus(CControlUI* control, bool focusWindow) {
  if (focusWindow && activateOnClick_) takeKeyboardFocus();
  if (control == focus_) {
    if (control) control->RaiseAccessibilityEvent(kAxEventFocus);
    return control != nullptr;
  }
  if (CControlUI* old = focus_) {
    TEventRecordUI event;
    event.type = kEventKillFocus;
    // For kill-focus the sender is the control about to gain the focus, null when there is none,
    // and not the one losing it; sendEvent would name the receiver.
    event.sender = control;
    event.timestamp = win::GetTickCount();
    event.mousePoint = lastMousePoint_;
    old->Event(event);
    SendNotify(old, u"killfocus", reinterpret_cast<WPARAM>(control));
    focus_ = nullptr;
  }
  // Checked after the old focus is gone: a null, hidden, disabled or foreign control leaves the
  // manager without a focused control.
  if (!control || control->GetManager() != this || !control->IsVisible() || !control->IsEnabled()) return false;
  focus_ = control;
  sendEvent(control, kEventSetFocus, lastMousePoint_);
  SendNotify(control, u"setfocus");
  control->RaiseAccessibilityEvent(kAxEventFocus);
  return true;
}

// Prepares a focus change that waits for layout: focus_ is placed on the tab stop before `control`
// without a set-focus event, and the move is marked as pending, so that SetNextTabControl steps
// from there onto `control` during a later paint.
void CWindowManagerUI::SetFocusAfterLayout(CControlUI* control) {
  if (activateOnClick_) takeKeyboardFocus();
  if (!control) return;
  if (CControlUI* old = focus_) {
    TEventRecordUI event;
    event.type = kEventKillFocus;
    event.sender = control;
    event.timestamp = win::GetTickCount();
    event.mousePoint = lastMousePoint_;
    old->Event(event);
    SendNotify(old, u"killfocus", reinterpret_cast<WPARAM>(control));
    focus_ = nullptr;
  }
  PrecedingTabStop walk;
  walk.target = control;
  CControlUI* met = root_ ? root_->FindControl(&findPrecedingTabStop, &walk, kTabWalk) : nullptr;
  // With no tab stop before `control`, or with `control` not met in the walk, focus_ is null and
  // the pending step begins at the first tab stop.
  focus_ = met ? walk.last : nullptr;
  focusMovePending_ = true;
  if (root_) root_->NeedUpdate();
}

void CWindowManagerUI::SetNextTabControl() {
  // With layout outdated the step is put off: a repaint is requested, and painting runs layoutPass
  // before it calls this method again for a pending move.
  if (layoutOutdated_) {
    paintLayerDirty_ = true;
    win::InvalidateRect(window_, nullptr, false);
    return;
  }
  if (!root_) return;
  NextTabStop walk;
  walk.focus = focus_;
  CControlUI* next = root_->FindControl(&findNextTabStop, &walk, kTabWalk);
  // Past the focus to the end, then from the start; without a focus the walk
  // already began at the start.
  if (!next && focus_) {
    NextTabStop again;
    again.focus = focus_;
    again.passed = true;  // from the start
    next = root_->FindControl(&findNextTabStop, &again, kTabWalk);
  }
  if (next) {
    if (auto* group = static_cast<ITabGroupUI*>(next->GetInterface(kTabGroupInterface)); group && group->IsGroupChild())
      next = group->GetItemAt(group->GetFirstTabStopIndex());
  }
  // The window's keyboard focus is left alone; a null `next` clears focus_.
  SetFocus(next, false);
  focusMovePending_ = false;
}

// Steps from the current focus to the next tab stop; the pending mark keeps the step alive if
// layout is still outdated.
void CWindowManagerUI::RefreshFocus() {
  if (!focus_) return;
  focusMovePending_ = true;
  SetNextTabControl();
}

void CWindowManagerUI::SetCapture() {
  win::SetCapture(window_);
  mouseCaptured_ = true;
}

void CWindowManagerUI::ReleaseCapture() {
  if (mouseCaptured_) win::ReleaseCapture();
  mouseCaptured_ = false;
}

void CWindowManagerUI::SendCaptureCancel() {
  if (click_) sendEvent(click_, kEventPressCancelled, lastMousePoint_);
}

bool CWindowManagerUI::AddTouchId(int id) {
  if (touchIdCount_ >= kMaxTouchIds) return false;
  touchIds_[touchIdCount_++] = id;
  return true;
}

// Closes the gap and keeps the order of arrival: removing 7 from 5, 7, 9 leaves 5, 9. An unknown
// id changes nothing.
void CWindowManagerUI::RemoveTouchId(int id) {
  const int index = IndexOfTouchId(id);
  if (index < 0) return;
  for (int i = index; i + 1 < touchIdCount_; ++i) touchIds_[i] = touchIds_[i + 1];
  --touchIdCount_;
}

int CWindowManagerUI::IndexOfTouchId(int id) const {
  for (int i = 0; i < touchIdCount_; ++i)
    if (touchIds_[i] == id) return i;
  return -1;
}

int CWindowManagerUI::TouchIdAt(int index) const { return index >= 0 && index < touchIdCount_ ? touchIds_[index] : -1; }

// With activateOnClick_ off, MA_NOACTIVATE lets the click through without activating the window.
bool CWindowManagerUI::OnMouseActivate(LRESULT& result) {
  if (activateOnClick_) return false;
  result = win::MA_NOACTIVATE;
  return true;
}

}  // namespace UiLib
