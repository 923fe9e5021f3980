/*
 * Runs the system date picker as a child window over its owner and turns the way editing ends into
 * an update mode. Init creates the window, loads the owner's date and takes the focus;
 * HandleMessage then waits for focus loss or an ending key and posts WM_CLOSE. OnFinalMessage
 * unlinks the owner and deletes the object, so it must come from new.
 */
#include "ui/toolkit/controls/DateTimeWnd.h"

#include "platform/window/DateTimePicker.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/DateTimeUI.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {
namespace {

namespace win = platform::window;

constexpr UINT kSetFont = 0x0030;

}  // namespace

void CDateTimeWnd::Init(CDateTimeUI* owner) {
  owner_ = owner;
  // kUpdateNone lets the next focus loss store the date; a mode left by an earlier edit would
  // block that.
  owner->SetUpdateMode(CDateTimeUI::kUpdateNone);
  CWindowManagerUI* manager = owner->GetManager();
  if (!window_) {
    Create(manager->GetPaintWindow(), win::WS_CHILD, 0, owner->GetPos());
    if (!window_) return;
    win::SendMessageW(window_, kSetFont, WPARAM(manager->GetFont(owner->GetFont())), 1);
  }
  // Empty text means no date is shown, so the picker starts from today and not from the old time_.
  if (owner->GetText().IsEmpty()) {
    win::SYSTEMTIME now;
    win::GetLocalTime(&now);
    owner->SetTime(now);
  }
  const win::SYSTEMTIME time = owner->GetTime();
  win::SendMessageW(window_, win::DTM_SETSYSTEMTIME, win::GDT_VALID, LPARAM(&time));
  win::ShowWindow(window_, win::SW_SHOWNOACTIVATE);
  win::SetFocus(window_);
  initialised_ = true;
}

const char16_t* CDateTimeWnd::GetWindowClassName() const { return u"DateTimeWnd"; }

const char16_t* CDateTimeWnd::GetSuperClassName() const { return win::DATETIMEPICK_CLASSW; }

LRESULT CDateTimeWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // After Detach there is no owner to write to, so messages get the base handling alone.
  if (!owner_) return CWindowWnd::HandleMessage(message, wParam, lParam);
  if (message == win::WM_KILLFOCUS) {
    const LRESULT result = win::DefWindowProcW(window_, message, wParam, lParam);
    // A key that already chose clear or cancel has changed the mode, so the focus loss that
    // follows cannot overwrite its result.
    if (owner_->GetUpdateMode() == CDateTimeUI::kUpdateNone) {
      win::SYSTEMTIME time;
      if (win::SendMessageW(window_, win::DTM_GETSYSTEMTIME, 0, LPARAM(&time)) == LRESULT(win::GDT_VALID))
        owner_->SetTime(time);
      owner_->SetUpdateMode(CDateTimeUI::kUpdateShowDate);
      owner_->UpdateText();
    }
    // Posted, not sent: the window closes after this handler has returned, while the object still
    // exists.
    win::PostMessageW(window_, win::WM_CLOSE, 0, 0);
    return result;
  }
  if (message == win::WM_KEYUP && (wParam == WPARAM(win::VK_BACK) || wParam == WPARAM(win::VK_DELETE))) {
    const LRESULT result = win::DefWindowProcW(window_, message, wParam, lParam);
    owner_->SetUpdateMode(CDateTimeUI::kUpdateClear);
    owner_->UpdateText();
    win::PostMessageW(window_, win::WM_CLOSE, 0, 0);
    return result;
  }
  if (message == win::WM_KEYUP && wParam == WPARAM(win::VK_ESCAPE)) {
    const LRESULT result = win::DefWindowProcW(window_, message, wParam, lParam);
    owner_->SetUpdateMode(CDateTimeUI::kUpdateCancelled);
    win::PostMessageW(window_, win::WM_CLOSE, 0, 0);
    return result;
  }
  return CWindowWnd::HandleMessage(message, wParam, lParam);
}

void CDateTimeWnd::OnFinalMessage(HWND) {
  if (brush_) platform::gdi::DeleteObject(brush_);
  // Clearing the owner's pointer lets its next openPicker make a new picker.
  if (owner_) owner_->picker_ = nullptr;
  delete this;
}

}  // namespace UiLib
