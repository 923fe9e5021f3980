/*
 * Lays out, draws and drives a scroll bar, either for an owning container or on its own. Range,
 * position and thickness feed SetPos, which works out the button and handle rectangles that hit
 * testing and painting then read. DoEvent turns presses into steps or a drag and keeps them going
 * with a repeat timer. With an owner the steps become calls on the container, and the bar's own
 * position_ waits for SetScrollPos; without one they change position_ directly and a "scroll"
 * notification follows.
 */
#include "ui/toolkit/controls/ScrollBarUI.h"

#include <algorithm>
#include <cstdio>

#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/ScaledInt.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {
namespace {

constexpr int kDefaultThickness = 16;
// Scaled for the display in the constructor, unlike the thickness, which is stored as it stands.
constexpr int kDefaultHandleMinLength = 80;
constexpr int kAxEventShownBar = 26;
constexpr int kAxEventHiddenBar = 8;

bool isTrue(const char16_t* value) { return CUIString(u"true") == value; }

// "dest='..'" of a part relative to the bar.
CUIString destString(const RECT& part, const RECT& item) {
  // A button at (500,484)-(516,500) in a bar whose corner is (500,100) gives
  // dest='0px,384px,16px,400px'.
  char text[96];
  std::snprintf(text, sizeof(text), "dest='%dpx,%dpx,%dpx,%dpx'", part.left - item.left, part.top - item.top,
                part.right - item.left, part.bottom - item.top);
  CUIString s;
  for (const char* p = text; *p; ++p) s += static_cast<char16_t>(*p);
  return s;
}

}  // namespace

CScrollBarUI::CScrollBarUI() {
  fixedSize_.cx = kDefaultThickness;
  handleMinLength_ = CDPI::GetInstance().ScaleY(kDefaultHandleMinLength);
}

CScrollBarUI::~CScrollBarUI() {
  // A bar destroyed during a press would otherwise leave its repeat timer running for a dead
  // object.
  if (manager_) manager_->KillTimer(this, kRepeatTimer);
}

const char16_t* CScrollBarUI::GetClass() const { return u"ScrollBarUI"; }

void* CScrollBarUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"ScrollBar")) return this;
  return CControlUI::GetInterface(name);
}

// The thickness lives in fixedSize_.cy for a horizontal bar and in fixedSize_.cx for a vertical
// one. The default goes in only while the wanted side is zero, so a size set beforehand survives
// the switch.
void CScrollBarUI::SetHorizontal(bool horizontal) {
  if (horizontal_ == horizontal) return;
  horizontal_ = horizontal;
  if (horizontal_) {
    if (fixedSize_.cy == 0) {
      fixedSize_.cx = 0;
      fixedSize_.cy = kDefaultThickness;
    }
  } else if (fixedSize_.cx == 0) {
    fixedSize_.cy = 0;
    fixedSize_.cx = kDefaultThickness;
  }
  if (owner_) {
    owner_->NeedUpdate();
  } else {
    RequestParentLayout();
  }
}

// A negative range counts as 0, and the position is pulled down with the range: position 80
// becomes 50 when 100 is cut to 50. SetPos comes last because the handle depends on both.
void CScrollBarUI::SetScrollRange(int range) {
  if (range_ == range) return;
  range_ = std::max(range, 0);
  position_ = std::min(position_, range_);
  SetPos(item_);
}

// Holds the position to the range, so callers can add a step unchecked: 95 plus a line of 8 in a
// range of 100 ends at 100.
void CScrollBarUI::SetScrollPos(int position) {
  if (position_ == position) return;
  position_ = std::clamp(position, 0, range_);
  SetPos(item_);
}

void CScrollBarUI::SetShowButton1(bool show) {
  showButton1_ = show;
  SetPos(item_);
}

void CScrollBarUI::SetShowButton2(bool show) {
  showButton2_ = show;
  SetPos(item_);
}

// Worked on the vertical axis; a horizontal bar swaps x and y on the way in
// and out.
void CScrollBarUI::SetPos(RECT rect) {
  CControlUI::SetPos(rect);
  const auto swap = [this](RECT r) { return horizontal_ ? RECT{r.top, r.left, r.bottom, r.right} : r; };
  const RECT item = swap(item_);
  const int t = thickness();
  const int h = item.bottom - item.top;
  // The configured minimum counts for vertical bars only; a horizontal handle may shrink to a
  // square.
  const int minLength = horizontal_ ? t : handleMinLength_;
  int track = h;
  if (showButton1_) track -= t;
  if (showButton2_) track -= t;
  // A hidden button keeps an empty rectangle at its end of the bar, so b1.bottom and b2.top still
  // mark the track's limits.
  RECT b1{item.left, item.top, item.left, item.top};
  RECT b2{item.left, item.bottom, item.left, item.bottom};
  RECT handle{};
  // A handle needs a track longer than the bar is thick; otherwise its rectangle stays empty and
  // DoPaint skips it.
  if (t < track) {
    if (showButton1_) b1 = RECT{item.left, item.top, item.left + t, item.top + t};
    if (showButton2_) b2 = RECT{item.left, item.bottom - t, item.left + t, item.bottom};
    handle.left = item.left;
    handle.right = item.left + t;
    // With nothing to scroll the handle fills the track, and the division by range_ below is
    // avoided.
    if (range_ <= 0) {
      handle.top = b1.bottom;
      handle.bottom = b2.top;
    } else {
      // The bar's length stands for the visible part of the content. With length 400, thickness
      // 16, both buttons and range 400, the track is 368 and the handle 400 * 368 / 800 = 184; at
      // position 200 its top is 184 * 200 / 400 + 16 = 108. The products are 64-bit because they
      // can exceed an int.
      const int length = std::max(static_cast<int>(int64_t{h} * track / (h + range_)), minLength);
      handle.top = static_cast<int>(int64_t{track - length} * position_ / range_) + b1.bottom;
      handle.bottom = handle.top + length;
      // The minimum length can be more than the track holds, so the handle's end is kept at the
      // second button.
      if (handle.bottom > b2.top) {
        handle.top -= handle.bottom - b2.top;
        handle.bottom = b2.top;
      }
    }
  } else {
    // Each button gets its full square or half the bar, whichever is less: at thickness 16, a bar
    // 20 long has two buttons of 10.
    const int button = t > h / 2 ? h / 2 : t;
    if (showButton1_) b1 = RECT{item.left, item.top, item.left + t, item.top + button};
    if (showButton2_) b2 = RECT{item.left, item.bottom - button, item.left + t, item.bottom};
  }
  button1_ = swap(b1);
  button2_ = swap(b2);
  handle_ = swap(handle);
}

// Sets the flag without going through the base class and asks for no layout. A call that changes
// nothing raises no accessibility event.
void CScrollBarUI::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  focused_ = false;
  RaiseAccessibilityEvent(visible ? kAxEventShownBar : kAxEventHiddenBar);
}

void CScrollBarUI::SetEnabled(bool enabled) {
  CControlUI::SetEnabled(enabled);
  // Clearing the bits also ends a drag, since the mouse-move and timer cases look for
  // kStateDragging.
  if (!IsEnabled()) button1State_ = button2State_ = handleState_ = 0;
}

void CScrollBarUI::SetFocus() {
  if (owner_) {
    owner_->SetFocus();
  } else {
    CControlUI::SetFocus();
  }
}

// The container decides how far a line goes; lineSize_ counts only without an owner.
void CScrollBarUI::lineBack() {
  if (owner_) {
    horizontal_ ? owner_->LineLeft() : owner_->LineUp();
  } else {
    SetScrollPos(position_ - lineSize_);
  }
}

void CScrollBarUI::lineForward() {
  if (owner_) {
    horizontal_ ? owner_->LineRight() : owner_->LineDown();
  } else {
    SetScrollPos(position_ + lineSize_);
  }
}

// Moves one page towards the point; a free bar's page is its own length. A point level with the
// handle does nothing, so paging under a held button stops once the handle reaches the cursor.
void CScrollBarUI::pageStep(POINT p) {
  if (horizontal_) {
    if (p.x < handle_.left) {
      owner_ ? owner_->PageLeft() : SetScrollPos(position_ - item_.GetWidth());
    } else if (p.x > handle_.right) {
      owner_ ? owner_->PageRight() : SetScrollPos(position_ + item_.GetWidth());
    }
  } else {
    if (p.y < handle_.top) {
      owner_ ? owner_->PageUp() : SetScrollPos(position_ - item_.GetHeight());
    } else if (p.y > handle_.bottom) {
      owner_ ? owner_->PageDown() : SetScrollPos(position_ + item_.GetHeight());
    }
  }
}

void CScrollBarUI::notifyScroll() {
  if (!owner_ && manager_) manager_->SendNotify(this, u"scroll");
}

void CScrollBarUI::DoEvent(TEventRecordUI& event) {
  // Events the bar has no use for, such as a wheel turn, go to the container so that it can still
  // react to them.
  const auto toOwner = [&] {
    if (owner_) {
      owner_->DoEvent(event);
    } else {
      CControlUI::DoEvent(event);
    }
  };
  if (IsMouseEvent(event.type) && !IsMouseEnabled()) {
    toOwner();
    return;
  }
  const POINT p = event.mousePoint;
  switch (event.type) {
    case kEventSetFocus:
    case kEventKillFocus:
    case kEventContextMenu: return;
    case kEventButtonDown:
    case kEventDoubleClick:
      if (!IsEnabled()) return;
      dragOffset_ = 0;
      repeatCount_ = 0;
      // Started for each kind of press: the timer repeats button and page steps, and its ticks are
      // also what apply a drag.
      if (manager_) manager_->SetTimer(this, kRepeatTimer, kRepeatMs);
      if (rects::contains(button1_, p)) {
        button1State_ |= kStatePushed;
        lineBack();
      } else if (rects::contains(button2_, p)) {
        button2State_ |= kStatePushed;
        lineForward();
      } else if (rects::contains(handle_, p)) {
        handleState_ |= kStateDragging | kStatePushed;
        // A drag is measured from this point and position, not from the previous move, so rounding
        // errors do not add up.
        lastMouse_ = p;
        dragStartPosition_ = position_;
      } else {
        pageStep(p);
      }
      Invalidate();
      notifyScroll();
      return;
    case kEventButtonUp: {
      dragOffset_ = 0;
      repeatCount_ = 0;
      if (manager_) manager_->KillTimer(this, kRepeatTimer);
      bool changed = false;
      if (handleState_ & kStateDragging) {
        handleState_ &= ~(kStateDragging | kStatePushed);
        changed = true;
      } else if (button1State_ & kStatePushed) {
        button1State_ &= ~kStatePushed;
        changed = true;
      } else if (button2State_ & kStatePushed) {
        button2State_ &= ~kStatePushed;
        changed = true;
      }
      if (changed) Invalidate();
      if (owner_) owner_->Invalidate();
      return;
    }
    case kEventMouseMove:
      if (handleState_ & kStateDragging) {
        const int length = horizontal_ ? handle_.right - handle_.left : handle_.bottom - handle_.top;
        const int itemLength = horizontal_ ? item_.GetWidth() : item_.GetHeight();
        const int free = itemLength - 2 * thickness() - length;
        // Zero free travel would divide by zero. With a bar of 400, thickness 16 and a handle of
        // 184, free is 184, so 46 pixels in a range of 400 make an offset of 46 * 400 / 184 = 100.
        // The next timer tick does the scrolling.
        if (free != 0) {
          const int moved = horizontal_ ? p.x - lastMouse_.x : p.y - lastMouse_.y;
          dragOffset_ = static_cast<int>(int64_t{moved} * range_ / free);
        }
      } else if ((handleState_ & kStateHot) && !rects::contains(handle_, p)) {
        handleState_ &= ~kStateHot;
        Invalidate();
      } else if (IsEnabled() && !(handleState_ & kStateHot) && rects::contains(handle_, p)) {
        handleState_ |= kStateHot;
        Invalidate();
      }
      return;
    case kEventTimer:
      if (event.wParam != kRepeatTimer) break;
      if (handleState_ & kStateDragging) {
        const int next = dragStartPosition_ + dragOffset_;
        if (owner_) {
          const CUISize pos = owner_->GetScrollPos();
          owner_->SetScrollPos(horizontal_ ? CUISize(next, pos.cy) : CUISize(pos.cx, next));
        } else {
          SetScrollPos(next);
        }
        Invalidate();
      } else {
        ++repeatCount_;
        // The first five ticks do nothing, so at 50 ms each the first repeat comes after about 300
        // ms and a short click makes a single step.
        if (repeatCount_ <= kRepeatDelayTicks) return;
        if (button1State_ & kStatePushed) {
          lineBack();
        } else if (button2State_ & kStatePushed) {
          lineForward();
        } else if (manager_) {
          // The cursor is read afresh at each repeat, so paging follows a mouse that moved since
          // the press. It is converted because the handle rectangle is in window coordinates.
          POINT cursor{};
          platform::window::GetCursorPos(&cursor);
          platform::window::ScreenToClient(manager_->GetPaintWindow(), &cursor);
          pageStep(cursor);
        }
      }
      notifyScroll();
      return;
    case kEventMouseEnter:
      if (IsEnabled()) {
        // Both buttons turn hot when the mouse enters any part of the bar, the handle only when it
        // is itself under the mouse.
        button1State_ |= kStateHot;
        button2State_ |= kStateHot;
        if (rects::contains(handle_, p)) handleState_ |= kStateHot;
        Invalidate();
      }
      return;
    case kEventMouseLeave:
      if (IsEnabled()) {
        button1State_ &= ~kStateHot;
        button2State_ &= ~kStateHot;
        handleState_ &= ~kStateHot;
        Invalidate();
      }
      return;
    case kEventTouchDown:
    case kEventTouchMove:
    case kEventTouchUp:
    case kEventTouchDownMore:
    case kEventTouchUpMore: return;
    default: break;
  }
  toOwner();
}

void CScrollBarUI::SetAttribute(const char16_t* name, const char16_t* value) {
  static const struct {
    const char16_t* prefix;
    Part part;
  } kParts[] = {
      {u"button1", kButton1}, {u"button2", kButton2}, {u"thumb", kHandle}, {u"rail", kRail}, {u"bk", kBackground}};
  static const struct {
    const char16_t* suffix;
    Look look;
  } kLooks[] = {
      {u"normalimage", kNormal}, {u"hotimage", kHot}, {u"pushedimage", kPushed}, {u"disabledimage", kDisabled}};
  const CUIString n(name);
  for (const auto& part : kParts) {
    for (const auto& look : kLooks) {
      // Attribute names are built from part and state: "thumb" and "hotimage" make
      // "thumbhotimage".
      CUIString full(part.prefix);
      full += look.suffix;
      if (n == full) {
        images_[part.part][look.look] = value;
        Invalidate();
        return;
      }
    }
  }
  if (n == u"hor") {
    SetHorizontal(isTrue(value));
  } else if (n == u"linesize") {
    SetLineSize(ParseScaledIntY(value));
  } else if (n == u"range") {
    SetScrollRange(ParseScaledIntY(value));
  } else if (n == u"value") {
    // Held to the range known at this moment. The range starts at 100, so a larger value must come
    // after the "range" attribute or it is cut to 100.
    SetScrollPos(ParseScaledIntY(value));
  } else if (n == u"showbutton1") {
    SetShowButton1(isTrue(value));
  } else if (n == u"showbutton2") {
    SetShowButton2(isTrue(value));
  } else if (n == u"scrollbarpadding") {
    padding_ = ParseScaledIntY(value);
  } else if (n == u"scrollbarsize") {
    size_ = ParseScaledIntY(value);
    SetFixedWidth(size_);
  } else if (n == u"scrollbarfloat") {
    floating_ = isTrue(value);
  } else if (n == u"thumbminlen") {
    SetHandleMinLength(ParseScaledIntY(value));
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

bool CScrollBarUI::drawPart(HDC dc, Part part, uint32_t state, const RECT* dest, bool asItem) {
  // Disabled wins over pushed and pushed over hot; the normal picture is the fallback for each of
  // them.
  const Look order[] = {(state & kStateDisabled) ? kDisabled
                        : (state & kStatePushed) ? kPushed
                        : (state & kStateHot)    ? kHot
                                                 : kNormal,
                        kNormal};
  for (Look look : order) {
    CUIString& image = images_[part][look];
    if (image.IsEmpty()) continue;
    bool drawn = false;
    if (asItem) {
      ThemeImageRef ref;
      ref.ResolveImageRef(image.GetData());
      bool missing = false;
      drawn = CRenderKitUI::DrawImageString(dc, manager_, *dest, paintRect_, ref, nullptr, &missing) && !missing;
    } else {
      const CUIString modify = dest ? destString(*dest, item_) : CUIString();
      drawn = DrawImage(dc, image.GetData(), dest ? modify.GetData() : nullptr);
    }
    if (drawn) return true;
    // A picture that fails to draw is forgotten, so later paints go straight to the fallback until
    // the attribute is set again. It also lets the second pass skip a normal picture that has just
    // failed.
    image.Empty();
  }
  return false;
}

void CScrollBarUI::DoPaint(HDC dc, const RECT& paint) {
  const RECT area = rects::intersection(paint, item_);
  if (rects::empty(area)) return;
  // Has to be set before the parts are drawn, because drawPart hands paintRect_ to the renderer
  // for the handle.
  paintRect_ = area;
  const uint32_t disabled = IsEnabled() ? 0 : kStateDisabled;
  // The disabled bit is brought up to date at each paint; the hot, pushed and dragging bits are
  // kept.
  handleState_ = (handleState_ & ~kStateDisabled) | disabled;
  drawPart(dc, kBackground, handleState_, nullptr, false);
  const auto button = [&](bool shown, const CUIRect& rect, uint32_t& state, Part part) {
    if (!shown) return;
    state = (state & ~kStateDisabled) | disabled;
    if (!drawPart(dc, part, state, &rect, false)) CRenderKitUI::DrawFrame(dc, rect, 2, kFallbackFrame, manager_);
  };
  button(showButton1_, button1_, button1State_, kButton1);
  button(showButton2_, button2_, button2State_, kButton2);
  if (rects::empty(handle_)) return;
  if (!drawPart(dc, kHandle, handleState_, &handle_, true))
    CRenderKitUI::DrawFrame(dc, handle_, 2, kFallbackFrame, manager_);
  // The rail is as long as the bar is thick and centred on the handle: for a handle from 108 to
  // 292 and thickness 16 it runs from 192 to 208. Adding t after taking off t / 2 keeps an odd
  // thickness whole.
  const int t = thickness();
  RECT rail{};
  if (horizontal_) {
    const int centre = (handle_.left + handle_.right) / 2;
    rail = RECT{centre - t / 2, handle_.top, centre - t / 2 + t, handle_.bottom};
  } else {
    const int centre = (handle_.top + handle_.bottom) / 2;
    rail = RECT{handle_.left, centre - t / 2, handle_.right, centre - t / 2 + t};
  }
  drawPart(dc, kRail, handleState_, &rail, false);
}

}  // namespace UiLib
