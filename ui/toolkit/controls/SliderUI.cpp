/*
 * Adds a draggable thumb to the progress bar, whose value and range it shares. GetThumbRect turns
 * the value into a rectangle for painting and hit testing, and ValueAt turns a mouse point back
 * into a value. A press on the thumb captures it, moves then change the value without a
 * notification from here, and the release or a wheel step sends "valuechanged".
 */
#include "ui/toolkit/controls/SliderUI.h"

#include <algorithm>
#include <cstdio>

#include "platform/window/WindowConstants.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/ScaledInt.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {
namespace {

constexpr WPARAM kSliderWheelUp = 0;
constexpr WPARAM kSliderWheelDown = 1;

}  // namespace

CSliderUI::CSliderUI() { textStyle_ = kDrawSingleLine | kDrawCentre; }

const char16_t* CSliderUI::GetClass() const { return u"SliderUI"; }

void* CSliderUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"Slider")) return this;
  return CProgressUI::GetInterface(name);
}

uint32_t CSliderUI::GetControlFlags() const { return IsEnabled() ? uint32_t{kControlSetCursor} : 0u; }

void CSliderUI::SetEnabled(bool enabled) {
  CControlUI::SetEnabled(enabled);
  // Dropping the captured bit ends a drag in progress, so later mouse moves leave the value alone.
  if (!IsEnabled()) state_ = 0;
}

void CSliderUI::SetThumbSize(int width, int height) {
  thumbWidth_ = width;
  thumbHeight_ = height;
}

CUIRect CSliderUI::GetThumbRect() const {
  const long long l = item_.left, t = item_.top, r = item_.right, b = item_.bottom;
  const long long span = range();
  // value_ may lie outside the range, so it is clamped here to keep the thumb inside the slider.
  // The range is the divisor below and must not be zero.
  const long long v = std::clamp<long long>(value_, min_, min_ + span);
  const long long w = thumbWidth_, h = thumbHeight_;
  if (horizontal_) {
    // The thumb's travel is the slider's width less its own: 200 wide with a thumb of 20, value 25
    // of 0 to 100 puts the left edge at 180 * 25 / 100 = 45.
    const long long left = l + (r - l - w) * (v - min_) / span;
    const long long top = (b + t - h) / 2;
    return CUIRect(int(left), int(top), int(left + w), int(top + h));
  }
  const long long left = (r + l - w) / 2;
  // Vertical sliders grow upwards, so the minimum puts the thumb at the bottom edge.
  const long long bottom = b - (b - t - h) * (v - min_) / span;
  return CUIRect(int(left), int(bottom - h), int(left + w), int(bottom));
}

// Reverses GetThumbRect, taking the point as the thumb's centre. In a slider from 0 to 200 with a
// thumb of 20 and values 0 to 100, x = 55 gives 100 * (55 - 10) / 180 = 25. Points within half a
// thumb of either end, or beyond it, give that end's value.
int CSliderUI::ValueAt(POINT p) const {
  const long long l = item_.left, t = item_.top, r = item_.right, b = item_.bottom;
  const long long span = range();
  const long long halfW = thumbWidth_ / 2, halfH = thumbHeight_ / 2;
  const long long top = min_ + span;
  if (horizontal_) {
    if (p.x >= r - halfW) return int(top);
    if (p.x <= l + halfW) return min_;
    const long long track = r - l - thumbWidth_;
    // Guards the division when the thumb is as wide as the slider or wider.
    if (track <= 0) return min_;
    return int(min_ + span * (p.x - l - halfW) / track);
  }
  if (p.y >= b - halfH) return min_;
  if (p.y <= t + halfH) return int(top);
  const long long track = b - t - thumbHeight_;
  if (track <= 0) return min_;
  return int(min_ + (b - halfH - p.y) * span / track);
}

void CSliderUI::DoEvent(TEventRecordUI& event) {
  const int type = event.type;
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (parent_)
      parent_->DoEvent(event);
    else
      CLabelUI::DoEvent(event);
    return;
  }
  const POINT p = event.mousePoint;
  switch (type) {
    case kEventButtonDown:
    case kEventDoubleClick:
      if (IsEnabled() && rects::contains(GetThumbRect(), p)) state_ |= kCaptured;
      return;
    case kEventButtonUp:
      state_ &= ~kCaptured;
      // Needs no captured thumb, so a click elsewhere on the slider moves the thumb there on
      // release.
      SetValue(ValueAt(p));
      if (manager_) manager_->SendNotify(this, u"valuechanged");
      Invalidate();
      return;
    case kEventContextMenu: return;
    case kEventScrollWheel: {
      const WPARAM code = event.wParam & 0xFFFF;
      // Held to the 32-bit range; painting holds it to the slider's.
      const long long stepped = static_cast<long long>(value_) + (code == kSliderWheelUp     ? step_
                                                                  : code == kSliderWheelDown ? -step_
                                                                                             : 0);
      SetValue(int(std::clamp<long long>(stepped, -0x7FFFFFFFLL - 1, 0x7FFFFFFF)));
      if (manager_) manager_->SendNotify(this, u"valuechanged");
      Invalidate();
      return;
    }
    case kEventMouseMove:
      if (state_ & kCaptured) {
        SetValue(ValueAt(p));
        Invalidate();
      }
      return;
    case kEventSetCursor:
      if (IsEnabled() && rects::contains(GetThumbRect(), p)) {
        platform::window::SetCursor(platform::window::LoadCursorW(nullptr, platform::window::IDC_HAND));
        return;
      }
      break;
    case kEventMouseEnter:
      if (IsEnabled()) {
        state_ |= kHot;
        Invalidate();
      }
      return;
    case kEventMouseLeave:
      if (IsEnabled()) {
        state_ &= ~kHot;
        Invalidate();
      }
      return;
    default: break;
  }
  // Reached by unhandled events and by a cursor request away from the thumb, which leaves the
  // cursor to the base class.
  CControlUI::DoEvent(event);
}

void CSliderUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (!name || !value) return;
  const CUIString key(name);
  if (key == u"thumbimage") {
    thumbImage_ = value;
    Invalidate();
  } else if (key == u"thumbhotimage") {
    thumbHotImage_ = value;
    Invalidate();
  } else if (key == u"thumbpushedimage") {
    thumbPushedImage_ = value;
    Invalidate();
  } else if (key == u"thumbsize") {
    const char16_t* p = value;
    const int width = ParseScaledIntX(p, &p);
    // Steps over the separator between the two numbers; a width given alone leaves the height at
    // 0.
    const int height = *p ? ParseScaledIntY(p + 1, &p) : 0;
    SetThumbSize(width, height);
  } else if (key == u"step") {
    SetChangeStep(ParseIntValue(value));
  } else {
    CProgressUI::SetAttribute(name, value);
  }
}

bool CSliderUI::drawOrClear(HDC dc, CUIString& image) {
  if (image.IsEmpty()) return false;
  if (DrawImage(dc, image.GetData(), thumbModify_.GetData())) return true;
  // A picture that fails to draw is forgotten and not tried again until its attribute is set anew.
  image.Empty();
  return false;
}

void CSliderUI::PaintStatusImage(HDC dc) {
  // Drawn first so that the thumb lies on top of the bar.
  CProgressUI::PaintStatusImage(dc);
  CUIRect thumb = GetThumbRect();
  thumb.Offset(-item_.left, -item_.top);
  // The rectangle is made relative to the slider and freed of display scaling before it becomes
  // the dest text.
  CDPI::GetInstance().UnscaleRect(&thumb.left, &thumb.top, &thumb.right, &thumb.bottom);
  char text[96];
  std::snprintf(text, sizeof text, "dest='%d,%d,%d,%d'", thumb.left, thumb.top, thumb.right, thumb.bottom);
  // Must be set before the calls below, since drawOrClear reads it.
  thumbModify_ = WidenAscii(text);
  if ((state_ & kCaptured) && drawOrClear(dc, thumbPushedImage_)) return;
  // A captured thumb without a usable pushed picture falls back to the normal one, not to the hot
  // one.
  if (!(state_ & kCaptured) && (state_ & kHot) && drawOrClear(dc, thumbHotImage_)) return;
  drawOrClear(dc, thumbImage_);
}

}  // namespace UiLib
