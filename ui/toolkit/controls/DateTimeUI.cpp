/*
 * Shows a date as label text and has a child picker window edit it in place. Gaining focus, or a
 * click while focused, runs openPicker, which makes the picker on first use and hands it this
 * control. The picker writes back through SetTime, SetUpdateMode and UpdateText, so the mode must
 * be set before UpdateText is called. picker_ is shared state: the picker's final message sets it
 * to null.
 */
#include "ui/toolkit/controls/DateTimeUI.h"

#include <cstdio>

#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/DateTimeWnd.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {
namespace {

namespace win = platform::window;

}  // namespace

// The mode is kUpdateShowDate just for this one UpdateText call, which would otherwise write
// nothing.
CDateTimeUI::CDateTimeUI() {
  win::GetLocalTime(&time_);
  mode_ = kUpdateShowDate;
  UpdateText();
  mode_ = kUpdateNone;
}

CDateTimeUI::~CDateTimeUI() {
  if (!picker_) return;
  CDateTimeWnd* picker = picker_;
  picker_ = nullptr;
  picker->Detach();
  if (win::IsWindow(picker->GetHWND()))
    win::DestroyWindow(picker->GetHWND());  // its final message deletes it
  else
    delete picker;
}

const char16_t* CDateTimeUI::GetClass() const { return u"DateTimeUI"; }

void* CDateTimeUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"DateTime")) return this;
  return CLabelUI::GetInterface(name);
}

// kUpdateNone and kUpdateCancelled leave the text as it stands. Year 2024, month 3, day 5 gives
// "2024-03-05".
void CDateTimeUI::UpdateText() {
  if (mode_ == kUpdateClear) {
    SetText(u"");
  } else if (mode_ == kUpdateShowDate) {
    char text[32];
    std::snprintf(text, sizeof text, "%4d-%02d-%02d", time_.wYear, time_.wMonth, time_.wDay);
    SetText(WidenAscii(text).GetData());
  }
}

void CDateTimeUI::openPicker() {
  if (!picker_) picker_ = new CDateTimeWnd;
  // Init also runs for a picker that is already open; it then reloads the date and takes the focus
  // again.
  picker_->Init(this);
  if (!picker_->GetHWND()) {
    delete picker_;
    picker_ = nullptr;
    return;
  }
  picker_->ShowWindow();
}

void CDateTimeUI::DoEvent(TEventRecordUI& event) {
  if (!IsMouseEnabled() && IsMouseEvent(event.type)) {
    if (parent_)
      parent_->DoEvent(event);
    else
      CLabelUI::DoEvent(event);
    return;
  }
  switch (event.type) {
    case kEventSetCursor:
      if (IsEnabled()) {
        win::SetCursor(win::LoadCursorW(nullptr, win::IDC_IBEAM));
        return;
      }
      break;
    case kEventWindowSize:
      // The picker closes on losing the focus; it must not stay over a
      // control that the new size moves.
      if (picker_ && manager_) manager_->SetFocusAfterLayout(this);
      break;
    case kEventScrollWheel:
      if (picker_) return;
      break;
    case kEventSetFocus:
      if (IsEnabled() && !picker_) openPicker();
      break;
    case kEventKillFocus:
      if (IsEnabled()) Invalidate();
      break;
    case kEventButtonDown:
    case kEventRightButtonDown:
    case kEventDoubleClick:
      if (!IsEnabled()) return;
      if (manager_) manager_->ReleaseCapture();
      // Without focus or a picker the click opens nothing here; kEventSetFocus does that.
      if (IsFocused() || picker_) openPicker();
      return;
    case kEventMouseMove:
    case kEventButtonUp:
    case kEventContextMenu:
    case kEventMouseEnter:
    case kEventMouseLeave: return;
    default: break;
  }
  CLabelUI::DoEvent(event);
}

}  // namespace UiLib
