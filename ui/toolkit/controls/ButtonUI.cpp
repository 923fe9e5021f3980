/*
 * Runs a push button: mouse and keyboard events change bits in state_, and the paint methods
 * choose images, colours and text from those bits. A press sets the pushed and captured bits,
 * moving the pointer toggles pushed, and a release inside the button goes through Activate, which
 * sends the click notification. PaintStatusImage refreshes the focused and disabled bits, so
 * PaintText sees the focus as of the latest status paint. Events and attributes not dealt with
 * here fall back to the label.
 */
#include "ui/toolkit/controls/ButtonUI.h"

#include "platform/window/WindowConstants.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/EventRecordUI.h"
#include "ui/toolkit/render/FontRecordUI.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {

namespace {
constexpr int kAccessibilityStateChanged = 27;

bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
}  // namespace

CButtonUI::CButtonUI() { textStyle_ = kCentre | kVCentre | kSingleLine; }

const char16_t* CButtonUI::GetClass() const { return u"ButtonUI"; }

void* CButtonUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"Button")) return this;
  return CLabelUI::GetInterface(name);
}

uint32_t CButtonUI::GetControlFlags() const {
  return (IsKeyboardEnabled() ? uint32_t{kControlTabStop} : 0u) | (IsEnabled() ? uint32_t{kControlSetCursor} : 0u);
}

// The name is the button's text or, for a button without text, its tooltip; with neither, whatever
// the base call left stays.
void CButtonUI::GetAccessibleNodeData(AxNodeData* data) {
  CControlUI::GetAccessibleNodeData(data);
  data->role = kAxRoleButton;
  const CUIString text = GetText();
  const CUIString name = text.IsEmpty() ? GetToolTip() : text;
  if (!name.IsEmpty()) data->SetName(name);
  if (state_ & kPushed) data->SetStateBit(kAxStatePressed);
}

bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (manager_) manager_->SendNotify(this, u"click");
  return true;
}

void CButtonUI::SetEnabled(bool enabled) {
  CControlUI::SetEnabled(enabled);
  // Dropping the captured bit as well means a press under way when the button is disabled cannot
  // end in a click.
  if (!IsEnabled()) state_ = 0;
  RaiseAccessibilityEvent(kAccessibilityStateChanged);
}

void CButtonUI::DoEvent(TEventRecordUI& event) {
  const int type = event.type;
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (parent_)
      parent_->DoEvent(event);
    else
      CLabelUI::DoEvent(event);
    return;
  }
  if (type == kEventSetFocus || type == kEventKillFocus) Invalidate();
  if (type == kEventKeyDown && IsKeyboardEnabled() && (event.key == u' ' || event.key == u'\r')) {
    Activate();
    return;
  }
  if (type == kEventButtonDown || type == kEventDoubleClick) {
    // The right and bottom edges are left out: a button from 10 to 50 is hit at 49 but not at 50.
    // A disabled button swallows the press without changing state.
    if (inside(item_, event.mousePoint) && IsEnabled()) {
      state_ |= kPushed | kCaptured;
      RaiseAccessibilityEvent(kAccessibilityStateChanged);
      Invalidate();
    }
    return;
  }
  if (type == kEventMouseMove) {
    if (state_ & kCaptured) {
      // Captured outlives pushed: dragging off the button lifts it, and dragging back presses it
      // again without a new button down, as long as no leave event has ended the press.
      state_ = inside(item_, event.mousePoint) ? state_ | kPushed : state_ & ~kPushed;
      Invalidate();
    }
    return;
  }
  if (type == kEventButtonUp) {
    if (state_ & kCaptured) {
      // Activate runs before the bits are cleared, so a click handler still sees the button as
      // pushed. The members used afterwards require that the handler has not deleted the button.
      if (inside(item_, event.mousePoint)) Activate();
      state_ &= ~(kPushed | kCaptured);
      RaiseAccessibilityEvent(kAccessibilityStateChanged);
      Invalidate();
    }
    return;
  }
  if (type == kEventContextMenu) {
    if (IsContextMenuUsed() && manager_) manager_->SendNotify(this, u"menu", event.wParam, event.lParam);
    return;
  }
  if (type == kEventMouseEnter && IsEnabled()) {
    state_ |= kHot;
    Invalidate();
  }
  if (type == kEventMouseLeave && IsEnabled()) {
    state_ &= ~(kHot | kPushed | kCaptured);
    Invalidate();
  }
  if (type == kEventSetCursor) {
    platform::window::SetCursor(platform::window::LoadCursorW(nullptr, platform::window::IDC_HAND));
    return;
  }
  if (type == kEventPressCancelled) {
    state_ &= ~(kPushed | kCaptured);
    RaiseAccessibilityEvent(kAccessibilityStateChanged);
    Invalidate();
  }
  CLabelUI::DoEvent(event);
}

void CButtonUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (!name || !value) return;
  const CUIString key(name);
  struct Image {
    const char16_t* name;
    CUIString* field;
    bool repaint;
  };
  // Each name maps to the field it fills. An entry with false just stores the value, which then
  // shows at the next repaint asked for elsewhere.
  const Image images[] = {
      {u"normalimage", &normalImage_, true},
      {u"hotimage", &hotImage_, true},
      {u"pushedimage", &pushedImage_, true},
      {u"focusedimage", &focusedImage_, true},
      {u"disabledimage", &disabledImage_, true},
      {u"hotforeimage", &hotForeImage_, true},
      {u"pushedforeimage", &pushedForeImage_, false},
      {u"disabledcoverimage", &disabledCoverImage_, true},
      {u"focusedcoverimage", &focusedCoverImage_, true},
      {u"normalcoverimage", &normalCoverImage_, true},
      {u"hotcoverimage", &hotCoverImage_, true},
      {u"pushedcoverimage", &pushedCoverImage_, true},
      {u"keyboardfocusedimage", &keyboardFocusedImage_, true},
  };
  for (const Image& image : images)
    if (key == image.name) {
      *image.field = value;
      if (image.repaint) Invalidate();
      return;
    }
  struct Colour {
    const char16_t* name;
    ThemeColorValue* field;
    bool repaint;
  };
  const Colour colours[] = {
      {u"hotbkcolor", &hotBkColor_, false},
      {u"pushedbkcolor", &pushedBkColor_, false},
      {u"hottextcolor", &hotTextColor_, false},
      {u"pushedtextcolor", &pushedTextColor_, false},
      {u"focusedtextcolor", &focusedTextColor_, false},
      {u"keyboardfocusedbkcolor", &keyboardFocusedBkColor_, true},
  };
  for (const Colour& colour : colours)
    if (key == colour.name) {
      *colour.field = ParseColorValue(value);
      if (colour.repaint) Invalidate();
      return;
    }
  if (key == u"hottext") {
    hotText_ = ResolveStringValue(value);
  } else if (key == u"foreimage") {
    SetForeImage(value);
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

CUISize CButtonUI::EstimateSize(CUISize available) {
  (void)available;
  // A fixed height returns the fixed size as it is. Otherwise the height is the font's plus 8: a
  // font 16 high gives 24, and 8 remains when there is no manager or font record.
  if (fixedSize_.cy != 0) return fixedSize_;
  int height = 0;
  if (manager_)
    if (TFontRecordUI* record = manager_->GetFontRecord(font_)) height = int(record->metrics.tmHeight);
  return CUISize(fixedSize_.cx, height + 8);
}

bool CButtonUI::drawStateImage(HDC dc, CUIString& image) {
  if (image.IsEmpty()) return false;
  if (DrawImage(dc, image.GetData())) return true;
  // Clearing the caller's field keeps later paints from trying the broken image again and lets
  // them take the path for an unset one.
  image.Empty();
  return false;
}

void CButtonUI::fill(HDC dc, const ThemeColorValue& color) {
  CRenderKitUI::FillColor(dc, paintRect_, AdjustColor(color.GetColor()), manager_);
}

void CButtonUI::PaintStatusImage(HDC dc) {
  state_ = IsFocused() ? state_ | kFocused : state_ & ~kFocused;
  state_ = IsEnabled() ? state_ & ~kDisabled : state_ | kDisabled;
  bool foreOnly = false;  // step 6 directly
  if (state_ & kDisabled) {
    // A disabled image that is missing or fails leaves this false, so the normal image stands in.
    foreOnly = drawStateImage(dc, disabledImage_);
  } else if (state_ & kPushed) {
    // The pushed colour lies under whatever image follows. A pushed foreground image counts only
    // together with a pushed image, and then replaces foreImage_.
    if (pushedBkColor_.IsSet()) fill(dc, pushedBkColor_);
    if (!pushedImage_.IsEmpty()) {
      drawStateImage(dc, pushedImage_);
      if (pushedForeImage_.IsEmpty()) {
        foreOnly = true;
      } else {
        drawStateImage(dc, pushedForeImage_);
        return;
      }
    }
  } else if (state_ & kHot) {
    if (hotBkColor_.IsSet()) fill(dc, hotBkColor_);
    if (!hotImage_.IsEmpty()) {
      drawStateImage(dc, hotImage_);
      if (hotForeImage_.IsEmpty()) {
        foreOnly = true;
      } else {
        drawStateImage(dc, hotForeImage_);
        return;
      }
    }
  } else if (state_ & kFocused) {
    // A keyboard focus image that draws wins over focusedImage_; one that fails falls back to it.
    // The keyboard focus colour, by contrast, ends the painting here, with neither the normal nor
    // the foreground image over it.
    bool tryFocused = true;
    if (IsFocusRectShown()) {
      if (!keyboardFocusedImage_.IsEmpty()) {
        if (drawStateImage(dc, keyboardFocusedImage_)) {
          foreOnly = true;
          tryFocused = false;
        }
      } else if (keyboardFocusedBkColor_.IsSet()) {
        fill(dc, keyboardFocusedBkColor_);
        return;
      }
    }
    if (tryFocused) foreOnly = drawStateImage(dc, focusedImage_);
  }
  if (!foreOnly) drawStateImage(dc, normalImage_);
  drawStateImage(dc, foreImage_);
}

void CButtonUI::PaintCoverImage(HDC dc) {
  // The first state that holds picks the image, and an empty one is not replaced by the normal
  // cover.
  CUIString& image = !IsEnabled()       ? disabledCoverImage_
                     : state_ & kPushed ? pushedCoverImage_
                     : state_ & kHot    ? hotCoverImage_
                     : IsFocused()      ? focusedCoverImage_
                                        : normalCoverImage_;
  drawStateImage(dc, image);
}

void CButtonUI::PaintText(HDC dc) {
  if (!manager_) return;
  if (textColor_.GetStoredValue() == 0 && !textColor_.IsSet()) textColor_ = manager_->GetDefaultFontColor();
  if (disabledTextColor_.GetStoredValue() == 0 && !disabledTextColor_.IsSet())
    disabledTextColor_ = manager_->GetDefaultDisabledColor();
  RECT rect = item_;
  rect.left += textPadding_.left;
  rect.top += textPadding_.top;
  rect.right -= textPadding_.right;
  rect.bottom -= textPadding_.bottom;
  uint32_t colour = IsEnabled() ? textColor_.GetColor() : disabledTextColor_.GetColor();
  // An unset colour passes the choice on: pushed and hot with just a hot colour gives the hot one,
  // and with none set the enabled or disabled colour stands.
  if ((state_ & kPushed) && pushedTextColor_.IsSet())
    colour = pushedTextColor_.GetColor();
  else if ((state_ & kHot) && hotTextColor_.IsSet())
    colour = hotTextColor_.GetColor();
  else if ((state_ & kFocused) && focusedTextColor_.IsSet())
    colour = focusedTextColor_.GetColor();
  CUIString text = GetText();
  if ((state_ & kHot) && !hotText_.IsEmpty()) text = hotText_;
  if (text.IsEmpty()) return;
  if (showHtml_) {
    int links = 0;
    CRenderKitUI::DrawRichText(dc, manager_, rect, text.GetData(), colour, nullptr, nullptr, links, textStyle_);
  } else {
    CRenderKitUI::DrawPlainText(dc, manager_, rect, text.GetData(), colour, font_, textStyle_);
  }
}

}  // namespace UiLib
