/*
 * Runs the window that drops down from a combo: it is sized from the combo's rows, borrows them
 * into a layout under a window manager of its own, and gives them back when it goes. Init stores
 * the owner before it creates the window, because WM_CREATE arrives during creation and reads the
 * owner to fill the layout. Keys and the wheel are passed to the owner, which holds the selection.
 * Whether closed by message or by CloseNow, the window ends in OnFinalMessage, which deletes the
 * object.
 */
#include "ui/toolkit/controls/ComboWnd.h"

#include <algorithm>
#include <cstdint>

#include "platform/window/Monitors.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/ComboUI.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/core/SaturatedInt.h"

namespace UiLib {
namespace {

namespace win = platform::window;

constexpr UINT kDropShadow = 0x20000;
// Room for the layout's one-pixel border at the top and bottom, twice over.
constexpr int kPopupFrame = 4;

void mapToScreen(HWND window, RECT& r) {
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  win::ClientToScreen(window, &a);
  win::ClientToScreen(window, &b);
  r = RECT{a.x, a.y, b.x, b.y};
}

}  // namespace

CComboWnd::CComboWnd() : manager_(std::make_unique<CWindowManagerUI>()) {}

CComboWnd::~CComboWnd() = default;

void CComboWnd::Init(CComboUI* owner) {
  owner_ = owner;
  // Kept for Escape, since keys can change the owner's selection while the list is open.
  oldSel_ = owner->GetCurSel();
  const CUIRect& pos = owner->GetPos();
  const CUISize box = owner->GetDropBoxSize();
  // A drop box width of zero or less makes the list as wide as the combo.
  RECT r{pos.left, pos.bottom, box.cx > 0 ? pos.left + box.cx : pos.right, pos.bottom};
  // The rows are summed in 64 bits: thousands of tall rows pass the int range
  // before the drop box's height bounds them.
  int64_t rows = 0;
  for (int i = 0; i < owner->GetCount(); ++i) {
    CControlUI* row = owner->GetItemAt(i);
    if (!row->IsVisible()) continue;
    rows += row->EstimateSize(CUISize(r.right - r.left, box.cy)).cy;
  }
  // Ten visible rows of 20 need 200 + 4 = 204 pixels; a drop box height of 150 cuts that to 150.
  const int height = SaturatedInt(std::min<int64_t>(rows + kPopupFrame, box.cy));
  r.bottom = r.top + height;
  CWindowManagerUI* ownerManager = owner->GetManager();
  const HWND host = ownerManager->GetPaintWindow();
  RECT screen = r;
  mapToScreen(host, screen);
  win::MONITORINFO monitor;
  win::GetMonitorInfoW(win::MonitorFromPoint(POINT{0, 0}, win::MONITOR_DEFAULTTOPRIMARY), &monitor);
  if (screen.bottom > monitor.rcWork.bottom) {
    // No room below: the list opens above the combo instead.
    r.bottom = pos.top;
    r.top = pos.top - height;
    screen = r;
    mapToScreen(host, screen);
  }
  Create(host, nullptr, win::WS_POPUP, win::WS_EX_TOOLWINDOW, screen.left, screen.top, screen.right - screen.left,
         screen.bottom - screen.top);
  if (!window_) return;
  win::ShowWindow(window_, win::SW_SHOW);
  // The window the combo lives in keeps its active caption.
  HWND top = host;
  for (HWND up = win::GetParent(top); up; up = win::GetParent(top)) top = up;
  win::SendMessageW(top, win::WM_NCACTIVATE, 1, 0);
}

const char16_t* CComboWnd::GetWindowClassName() const { return u"ComboWnd"; }

UINT CComboWnd::GetClassStyle() const { return kDropShadow; }

// Scrolls just far enough to bring the row in. With a view from 100 to 200, a row at 80 to 110
// gives -20 and one at 190 to 220 gives +20. For a row sticking out at both ends the lower edge
// wins, as it is tested last.
void CComboWnd::EnsureVisible(int index) {
  if (!owner_ || owner_->GetCurSel() < 0 || !layout_) return;
  CControlUI* row = layout_->GetItemAt(index);
  if (!row) return;
  const CUIRect& r = row->GetPos();
  const CUIRect& whole = layout_->GetPos();
  const int top = whole.top;
  int bottom = whole.bottom;
  CScrollBarUI* bar = layout_->GetHorizontalScrollBar();
  if (bar && bar->IsVisible()) bottom -= bar->GetFixedHeight();
  if (r.top >= top && r.bottom < bottom) return;
  int change = r.top < top ? r.top - top : 0;
  if (r.bottom > bottom) change = r.bottom - bottom;
  const CUISize scroll = layout_->GetScrollPos();
  layout_->SetScrollPos(CUISize(scroll.cx, scroll.cy + change));
}

// Reached from WM_CLOSE and again from the final message; rowsBack_ turns the later calls into
// nothing.
void CComboWnd::giveRowsBack() {
  if (rowsBack_ || !owner_) return;
  rowsBack_ = true;
  // The layout lets go of the rows without deleting them; the combo binds
  // them to its own manager again.
  if (layout_) layout_->RemoveAll();
  // After RemoveAll the rows still name the layout as their parent, so the container's SetManager
  // does not skip them as already bound.
  owner_->SetManager(owner_->GetManager(), owner_->GetParent(), false);
  owner_->SetPos(owner_->GetPos());
}

void CComboWnd::CloseNow() {
  giveRowsBack();
  // Cleared before the window goes, so that messages during its destruction take the plain path
  // and OnFinalMessage leaves the combo alone.
  owner_ = nullptr;
  if (win::IsWindow(window_)) win::DestroyWindow(window_);  // its final message deletes this object
}

LRESULT CComboWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == win::WM_CREATE && owner_) {
    manager_->Init(window_);
    manager_->SetParentResource(owner_->GetManager());
    layout_ = new CVerticalLayoutUI;
    manager_->AttachRoot(layout_);
    layout_->ApplyDefaultStyle();
    layout_->SetInset(1, 1, 1, 1);
    layout_->SetBkColor(0xFFFFFFFF);
    layout_->SetBorderColor(0xFFC6C7D2);
    layout_->SetBorderSize(1);
    // The rows stay in the owner's list as well, and the owner keeps them; otherwise the layout
    // would delete them on removal.
    layout_->SetAutoDestroy(false);
    layout_->EnableScrollBar(true, false);
    if (!owner_->GetDropBoxAttributes().IsEmpty())
      layout_->ApplyAttributeText(owner_->GetDropBoxAttributes().GetData());
    for (int i = 0; i < owner_->GetCount(); ++i) layout_->Add(owner_->GetItemAt(i));
    return 0;
  }
  if (!owner_) return CWindowWnd::HandleMessage(message, wParam, lParam);
  switch (message) {
    case win::WM_KILLFOCUS:
      // Posted, so that the current message finishes first. The WM_KILLFOCUS posted for Return,
      // Escape and a click carries a zero wParam, passes this test too and so closes the list.
      if (HWND(wParam) != window_) win::PostMessageW(window_, win::WM_CLOSE, 0, 0);
      break;
    case win::WM_CLOSE: {
      CComboUI* owner = owner_;
      giveRowsBack();
      owner->SetFocus();
      break;
    }
    case win::WM_KEYDOWN:
      switch (int(wParam)) {
        case win::VK_RETURN: win::PostMessageW(window_, win::WM_KILLFOCUS, 0, 0); return 0;
        case win::VK_ESCAPE:
          owner_->SelectItem(oldSel_, true);
          EnsureVisible(oldSel_);
          win::PostMessageW(window_, win::WM_KILLFOCUS, 0, 0);
          return 0;
        default: {
          TEventRecordUI event;
          event.type = kEventKeyDown;
          event.key = char16_t(wParam);
          event.timestamp = win::GetTickCount();
          owner_->DoEvent(event);
          if (owner_) EnsureVisible(owner_->GetCurSel());
          return 0;
        }
      }
    case win::WM_LBUTTONUP: {
      POINT p{};
      win::GetCursorPos(&p);
      win::ScreenToClient(window_, &p);
      CControlUI* hit = manager_->FindControlAt(p);
      // The close is only posted, so this button-up still reaches the manager below while the rows
      // are in the layout. Releasing on a scroll bar keeps the list open.
      if (hit && CUIString(hit->GetClass()) != u"ScrollBarUI") win::PostMessageW(window_, win::WM_KILLFOCUS, 0, 0);
      break;
    }
    case win::WM_MOUSEWHEEL: {
      TEventRecordUI event;
      event.type = kEventScrollWheel;
      // Only the direction is kept: a distance of -120 gives 1 for down, 120 gives 0 for up.
      event.wParam = win::GET_WHEEL_DELTA_WPARAM(wParam) < 0 ? 1 : 0;
      event.lParam = lParam;
      event.timestamp = win::GetTickCount();
      owner_->DoEvent(event);
      if (owner_) EnsureVisible(owner_->GetCurSel());
      return 0;
    }
    default: break;
  }
  LRESULT result = 0;
  if (manager_->MessageHandler(message, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(message, wParam, lParam);
}

void CComboWnd::OnFinalMessage(HWND) {
  // The owner is still set if the window went without CloseNow; the combo must then forget this
  // object before it is deleted.
  if (owner_) {
    giveRowsBack();
    owner_->popup_ = nullptr;
    owner_->state_ &= ~CComboUI::kStatePushed;
    owner_->Invalidate();
  }
  delete this;
}

}  // namespace UiLib
