/*
 * Paints a text field itself and puts a native edit window over it while it is being edited. Focus
 * or a click calls createWindow; from then on text, length limit and read-only changes are stored
 * here and also sent to that window, and SetPos keeps it inside the text padding. window_ tells
 * the two states apart: null means that the control alone shows the text. Painting first picks an
 * image for the current state, then draws the text, its mask or the hint.
 */
#include "ui/toolkit/controls/EditUI.h"

#include "platform/window/EditControl.h"
#include "platform/window/Imm.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/EditWnd.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {
namespace {

namespace win = platform::window;

constexpr int kPadX = 4, kPadY = 3;
// What a field without a fixed height adds to its font's text height.
constexpr int kHeightExtra = 6;

}  // namespace

CEditUI::CEditUI() {
  SetTextPadding(RECT{kPadX, kPadY, kPadX, kPadY});
  SetBkColor(0xFFFFFFFF);
}

CEditUI::~CEditUI() {
  if (!window_) return;
  // The window's last messages would repaint and clear this control: it
  // forgets the control and goes first.
  CEditWnd* window = window_;
  // Setters and SetPos test window_, so clearing it first keeps them off a window that is being
  // destroyed.
  window_ = nullptr;
  window->Detach();
  if (win::IsWindow(window->GetHWND()))
    win::DestroyWindow(window->GetHWND());  // its final message deletes it
  else
    delete window;
}

const char16_t* CEditUI::GetClass() const { return u"EditUI"; }

void* CEditUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"Edit")) return this;
  return CLabelUI::GetInterface(name);
}

// A disabled field returns no flags, so it is neither a tab stop nor asks for cursor events.
uint32_t CEditUI::GetControlFlags() const { return IsEnabled() ? kControlTabStop | kControlSetCursor : 0; }

void CEditUI::GetAccessibleNodeData(AxNodeData* data) {
  CLabelUI::GetAccessibleNodeData(data);
  data->role = kAxRoleTextField;
  if (!readOnly_) data->SetStateBit(kAxStateEditable);
  if (!hintText_.IsEmpty()) data->stringAttributes.emplace_back(kAxDescription, hintText_);
  if (password_) {
    // A password's clear text reaches no accessibility client.
    data->SetStateBit(kAxStateProtected);
    // The name is set explicitly and the function returns before SetValue, which would hand over
    // text_ itself.
    data->SetName(GetAccessibleName());
    return;
  }
  const CUIString text = GetText();
  if (!text.IsEmpty()) data->SetValue(text);
}

HWND CEditUI::GetNativeWindowHandle() const { return window_ ? window_->GetHWND() : HWND(0); }

void CEditUI::SetText(const char16_t* text) {
  CLabelUI::SetText(text);
  // Sends the stored text_, not the argument, so the window shows what the label kept.
  if (window_) win::SendMessageW(window_->GetHWND(), win::WM_SETTEXT, 0, LPARAM(text_.GetData()));
}

void CEditUI::SetMaxChar(int count) {
  maxChar_ = count;
  if (window_) win::SendMessageW(window_->GetHWND(), win::EM_LIMITTEXT, WPARAM(maxChar_), 0);
}

void CEditUI::SetReadOnly(bool readOnly) {
  if (readOnly_ == readOnly) return;
  readOnly_ = readOnly;
  if (window_) win::SendMessageW(window_->GetHWND(), win::EM_SETREADONLY, readOnly ? 1 : 0, 0);
  Invalidate();
}

// Changes one bit of extraStyles_ and leaves the other style bits alone; IsNumberOnly reads the
// same bit back.
void CEditUI::SetNumberOnly(bool numberOnly) {
  if (numberOnly)
    extraStyles_ |= win::ES_NUMBER;
  else
    extraStyles_ &= ~win::ES_NUMBER;
}

bool CEditUI::IsNumberOnly() const { return (extraStyles_ & win::ES_NUMBER) != 0; }

void CEditUI::SetPasswordMode(bool password) {
  if (password_ == password) return;
  password_ = password;
  Invalidate();
}

void CEditUI::SetNormalImage(const char16_t* image) {
  normalImage_ = image;
  Invalidate();
}
void CEditUI::SetHotImage(const char16_t* image) {
  hotImage_ = image;
  Invalidate();
}
void CEditUI::SetFocusedImage(const char16_t* image) {
  focusedImage_ = image;
  Invalidate();
}
void CEditUI::SetDisabledImage(const char16_t* image) {
  disabledImage_ = image;
  Invalidate();
}

void CEditUI::SetHintText(const char16_t* text) {
  if (hintText_ == text) return;
  hintText_ = text;
  Invalidate();
}

void CEditUI::SetPos(RECT rect) {
  CLabelUI::SetPos(rect);
  if (!window_ || !window_->GetHWND()) return;
  const CUIRect padding = GetTextPadding();
  // item_ is read after the base call has placed the control. With item_ at (100, 50, 300, 74) and
  // a padding of 4, 3, 4, 3 the window goes to (104, 53), 192 wide and 18 high.
  RECT r = item_;
  r.left += padding.left;
  r.top += padding.top;
  r.right -= padding.right;
  r.bottom -= padding.bottom;
  win::SetWindowPos(window_->GetHWND(), 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

void CEditUI::SetVisible(bool visible) {
  CLabelUI::SetVisible(visible);
  // Dropping the focus is what closes the native window, which would otherwise stay on screen over
  // a hidden control. The test uses IsVisible after the base call, not the argument.
  if (!IsVisible() && window_ && manager_) manager_->SetFocus(nullptr);
}

void CEditUI::SetInternVisible(bool visible) {
  CLabelUI::SetInternVisible(visible);
  if (!IsVisible() && window_ && manager_) manager_->SetFocus(nullptr);
}

void CEditUI::SetEnabled(bool enabled) {
  CLabelUI::SetEnabled(enabled);
  // Mouse enter and leave do not touch the hot bit while the control is disabled, so a bit left
  // set here would still be there on enabling.
  if (!IsEnabled()) state_ = 0;
}

// Callers must test window_ again afterwards, because a failed creation leaves it null. The
// pointer is set before Init runs, so calls back into this control during Init already see the
// window.
void CEditUI::createWindow() {
  window_ = new CEditWnd;
  window_->Init(this);
  if (!window_->GetHWND()) {  // the window could not be made: nothing edits
    delete window_;
    window_ = nullptr;
  }
}

void CEditUI::selectAll() {
  if (!window_) return;
  const int length = text_.GetLength();
  // The range is 0 to the length of text_, so five characters give 0 to 5; empty text gives 0 to
  // 1.
  win::SendMessageW(window_->GetHWND(), win::EM_SETSEL, 0, length == 0 ? 1 : length);
}

// A case that returns ends the event here; one that breaks also passes it to the label. With the
// mouse disabled, mouse events go to the parent instead, so the field does not react to them.
void CEditUI::DoEvent(TEventRecordUI& event) {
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
      // The native window closes on losing the focus and comes back over
      // the control where the next layout puts it.
      if (window_ && manager_) manager_->SetFocusAfterLayout(this);
      break;
    case kEventScrollWheel:
      if (window_) return;
      break;
    case kEventSetFocus:
      // A focus event that arrives while the window is open must not create a second one, as
      // window_ would lose the first.
      if (IsEnabled() && !window_) {
        createWindow();
        if (manager_) {
          const HWND host = manager_->GetPaintWindow();
          const auto context = win::ImmGetContext(host);
          win::COMPOSITIONFORM form;
          form.dwStyle = 0x0002;  // a point form
          // The input method's composition window is placed at the current caret position. The
          // context must be released with the same host window it was taken from.
          win::GetCaretPos(&form.ptCurrentPos);
          win::ImmSetCompositionWindow(context, &form);
          win::ImmReleaseContext(host, context);
        }
      }
      break;
    case kEventKillFocus:
      if (IsEnabled() && manager_) {
        const HWND host = manager_->GetPaintWindow();
        const auto context = win::ImmGetContext(host);
        // Cancels an unfinished input method composition, so that it does not carry on after the
        // field has lost the focus.
        win::ImmNotifyIME(context, win::NI_COMPOSITIONSTR, win::CPS_CANCEL, 0);
        win::ImmReleaseContext(host, context);
      }
      break;
    case kEventButtonDown:
    case kEventDoubleClick:
    case kEventRightButtonDown:
      if (!IsEnabled()) return;
      if (manager_) manager_->ReleaseCapture();
      // A focused field without a window gets one now, with all its text selected if the click
      // lies inside item_. If the window already exists, the click selects everything or is passed
      // on to place the caret.
      if (IsFocused() && !window_) {
        createWindow();
        if (window_ && rects::contains(item_, event.mousePoint)) selectAll();
      } else if (window_) {
        if (focusSelectAll_) {
          selectAll();
        } else {
          const CUIRect padding = GetTextPadding();
          // Turns the click into the native window's own coordinates, whose origin is the item's
          // corner plus the padding. With the item's left at 100 and a padding of 4, a click at x
          // = 120 becomes 16.
          const int x = event.mousePoint.x - item_.left - padding.left;
          const int y = event.mousePoint.y - item_.top - padding.top;
          win::SendMessageW(window_->GetHWND(), win::WM_LBUTTONDOWN, event.keyState, win::MAKELPARAM(x, y));
        }
      }
      return;
    case kEventMouseMove:
    case kEventButtonUp:
    case kEventContextMenu: return;
    case kEventMouseEnter:
      if (IsEnabled()) {
        state_ |= kStateHot;
        Invalidate();
        return;
      }
      break;
    case kEventMouseLeave:
      if (IsEnabled()) {
        state_ &= ~kStateHot;
        Invalidate();
        return;
      }
      break;
    default: break;
  }
  CLabelUI::DoEvent(event);
}

// A null name or value is ignored. Names not handled here go on to the label, so a new attribute
// needs its branch before the final else.
void CEditUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (!name || !value) return;
  const CUIString key(name);
  if (key == u"readonly") {
    SetReadOnly(IsTrueValue(value));
  } else if (key == u"numberonly") {
    SetNumberOnly(IsTrueValue(value));
  } else if (key == u"focusselall") {
    SetFocusSelectAll(IsTrueValue(value));
  } else if (key == u"password") {
    SetPasswordMode(IsTrueValue(value));
  } else if (key == u"maxchar") {
    SetMaxChar(ParseIntValue(value));
  } else if (key == u"normalimage") {
    SetNormalImage(value);
  } else if (key == u"hotimage") {
    SetHotImage(value);
  } else if (key == u"focusedimage") {
    SetFocusedImage(value);
  } else if (key == u"disabledimage") {
    SetDisabledImage(value);
  } else if (key == u"nativebkcolor") {
    SetNativeEditBkColor(ParseColorValue(value));
  } else if (key == u"hinttextcolor") {
    SetHintTextColor(ParseColorValue(value));
  } else if (key == u"hinttext") {
    SetHintText(ResolveStringValue(value).GetData());
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

CUISize CEditUI::EstimateSize(CUISize available) {
  // A fixed height leaves the estimate to the label. Otherwise the height is the font's text
  // height plus the scaled extra: 16 and an unscaled 6 give 22. Without a manager or font record
  // just the extra remains.
  if (fixedSize_.cy != 0) return CLabelUI::EstimateSize(available);
  const TFontRecordUI* font = manager_ ? manager_->GetFontRecord(font_) : nullptr;
  const int height = font ? int(font->metrics.tmHeight) : 0;
  return CUISize(fixedSize_.cx, height + CDPI::GetInstance().ScaleY(kHeightExtra));
}

// Returns true when the image was drawn, which tells PaintStatusImage to stop. An image that fails
// to draw has its name emptied through the reference, so later paints skip it until a setter names
// one again.
bool CEditUI::drawState(HDC dc, CUIString& image) {
  if (image.IsEmpty()) return false;
  if (DrawImage(dc, image.GetData())) return true;
  image.Empty();
  return false;
}

void CEditUI::PaintStatusImage(HDC dc) {
  // The focused and disabled bits are worked out afresh on each paint; the hot bit comes from the
  // mouse enter and leave events.
  if (IsFocused())
    state_ |= kStateFocused;
  else
    state_ &= ~kStateFocused;
  if (!IsEnabled())
    state_ |= kStateDisabled;
  else
    state_ &= ~kStateDisabled;
  // Disabled wins over focused, and focused over hot. Just the winning state's image is tried
  // before the normal one: a focused, hot field without a focused image shows the normal image,
  // not the hot one.
  if (state_ & kStateDisabled) {
    if (drawState(dc, disabledImage_)) return;
  } else if (state_ & kStateFocused) {
    if (drawState(dc, focusedImage_)) return;
  } else if (state_ & kStateHot) {
    if (drawState(dc, hotImage_)) return;
  }
  drawState(dc, normalImage_);
}

void CEditUI::PaintText(HDC dc) {
  if (!manager_) return;
  // Colour 0 counts as not set and is replaced by the manager's default, which is then kept in the
  // member. Opaque black, 0xFF000000, is not 0 and stays.
  if (textColor_.GetColor() == 0) textColor_ = manager_->GetDefaultFontColor();
  if (disabledTextColor_.GetColor() == 0) disabledTextColor_ = manager_->GetDefaultDisabledColor();
  RECT rect = item_;
  rect.left += textPadding_.left;
  rect.top += textPadding_.top;
  rect.right -= textPadding_.right;
  rect.bottom -= textPadding_.bottom;
  // The hint stands in for empty text and is drawn in its own colour, whether or not the field is
  // enabled.
  if (text_.IsEmpty()) {
    if (hintText_.IsEmpty()) return;
    CRenderKitUI::DrawPlainText(dc, manager_, rect, hintText_.GetData(), hintColor_.GetColor(), font_,
                                textStyle_ | kSingleLine);
    return;
  }
  CUIString shown = text_;
  if (password_) {
    shown.Empty();
    // One mask character is added for each unit of text_, so "abc" is drawn as three; text_ itself
    // is not changed.
    for (int i = 0; i < text_.GetLength(); ++i) shown += passwordChar_;
  }
  const uint32_t colour = IsEnabled() ? textColor_.GetColor() : disabledTextColor_.GetColor();
  CRenderKitUI::DrawPlainText(dc, manager_, rect, shown.GetData(), colour, font_, textStyle_ | kSingleLine);
}

}  // namespace UiLib
