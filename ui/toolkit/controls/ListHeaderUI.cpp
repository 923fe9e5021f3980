/*
 * Sizes the caption row of a list and runs its single captions: drawing, clicks and resizing by
 * drag. A press on an item's grip starts a drag, each accepted move sets a new fixed width and
 * asks the parent to have the layout redone, and the release ends it. A press elsewhere is a
 * click. One state word links the input side to painting, which picks the background image from
 * it, while GetThumbRect serves both the hit tests and the drawn separator.
 */
#include "ui/toolkit/controls/ListHeaderUI.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/window/WindowConstants.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/core/SaturatedInt.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/FontRecordUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {
namespace {

constexpr int kItemExtraHeight = 14;
constexpr int kHeaderExtraHeight = 6;
constexpr int kMinItemWidth = 16;

int defaultFontHeight(CWindowManagerUI* manager) {
  if (!manager) return 0;
  TFontRecordUI* record = manager->GetDefaultFontRecord();
  return record ? int(record->metrics.tmHeight) : 0;
}

}  // namespace

const char16_t* CListHeaderUI::GetClass() const { return u"ListHeaderUI"; }

void* CListHeaderUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"ListHeader")) return this;
  return CHorizontalLayoutUI::GetInterface(name);
}

// The width is the sum of the items' widths. Without a fixed height, the tallest item counts, but
// at least the default font height plus 6. With a 16-pixel font and items that have no height of
// their own, that is max(16 + 14, 16 + 6) = 30.
CUISize CListHeaderUI::EstimateSize(CUISize available) {
  CUISize size(0, fixedSize_.cy);
  // Summed in 64 bits: thousands of wide columns pass the int range.
  int64_t width = 0;
  for (int i = 0; i < items_.GetSize(); ++i) width += GetItemAt(i)->EstimateSize(available).cx;
  size.cx = SaturatedInt(width);
  if (size.cy == 0 && manager_) {
    for (int i = 0; i < items_.GetSize(); ++i)
      size.cy = std::max<int>(size.cy, GetItemAt(i)->EstimateSize(available).cy);
    size.cy = std::max(size.cy, defaultFontHeight(manager_) + kHeaderExtraHeight);
  }
  return size;
}

// The minimum keeps a dragged column from collapsing. DoEvent accepts only widths above it, so
// with 16 the narrowest a drag can set is 17.
CListHeaderItemUI::CListHeaderItemUI() { SetMinWidth(kMinItemWidth); }

const char16_t* CListHeaderItemUI::GetClass() const { return u"ListHeaderItemUI"; }

void* CListHeaderItemUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"ListHeaderItem")) return this;
  return CControlUI::GetInterface(name);
}

// The cursor flag is given only while the item is enabled and has a separator, as there is no
// sizing cursor to show otherwise.
uint32_t CListHeaderItemUI::GetControlFlags() const {
  return IsEnabled() && sepWidth_ != 0 ? uint32_t{kControlSetCursor} : 0u;
}

void CListHeaderItemUI::SetEnabled(bool enabled) {
  CControlUI::SetEnabled(enabled);
  // Also ends a drag or press in progress; while disabled, the item starts no new one.
  if (!IsEnabled()) state_ = 0;
}

void CListHeaderItemUI::SetDragable(bool draggable) {
  draggable_ = draggable;
  // Switching dragging off in the middle of a drag must end it, since mouse moves test only the
  // state bit.
  if (!draggable_) state_ &= ~kDragging;
}

CUIRect CListHeaderItemUI::GetThumbRect(bool widened) const {
  // Without a separator there is no grip at all: no drag, no sizing cursor.
  if (sepWidth_ == 0) return CUIRect();
  // The sign of the separator width chooses the edge: positive lies at the right, negative at the
  // left. For an item from x = 100 to 200, a width of 4 gives the strip 196 to 200, widened 192 to
  // 200; a width of -4 gives 100 to 104, widened 100 to 108.
  const int slack = widened ? kGripSlack : 0;
  if (sepWidth_ >= 0) return CUIRect(item_.right - sepWidth_ - slack, item_.top, item_.right, item_.bottom);
  return CUIRect(item_.left, item_.top, item_.left - sepWidth_ + slack, item_.bottom);
}

void CListHeaderItemUI::DoEvent(TEventRecordUI& event) {
  const int type = event.type;
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (parent_)
      parent_->DoEvent(event);
    else
      CControlUI::DoEvent(event);
    return;
  }
  // Repaints for the focused image, then goes on, so the base control gets the focus event too.
  if (type == kEventSetFocus || type == kEventKillFocus) Invalidate();
  const POINT p = event.mousePoint;
  // A double click counts as another press, so a quick second press can also start a drag or send
  // "headerclick".
  if (type == kEventButtonDown || type == kEventDoubleClick) {
    if (!IsEnabled()) return;
    if (rects::contains(GetThumbRect(true), p)) {
      // On an item that can't be dragged, a press on the grip does nothing; it isn't taken as a
      // click either.
      if (draggable_) {
        state_ |= kDragging;
        lastMouse_ = p;
      }
    } else {
      state_ |= kPushed;
      if (manager_) manager_->SendNotify(this, u"headerclick");
      Invalidate();
    }
    return;
  }
  if (type == kEventButtonUp) {
    // A press sets either the dragging or the pushed bit, so the release has just one of them to
    // undo.
    if (state_ & kDragging) {
      state_ &= ~kDragging;
      if (parent_) parent_->RequestParentLayout();
    } else if (state_ & kPushed) {
      state_ &= ~kPushed;
      Invalidate();
    }
    return;
  }
  if (type == kEventMouseMove) {
    if (state_ & kDragging) {
      const int move = p.x - lastMouse_.x;
      // With the separator at the left edge, moving left widens the column, so the sign is
      // reversed.
      const int width = GetWidth() + (sepWidth_ >= 0 ? move : -move);
      // The reference point moves only with an accepted width. From width 50 with minimum 16,
      // dragging from x = 200 to 160 would give 10 and is ignored; at 170 the move is still
      // counted from 200 and gives 20. The edge thus stays in step with the pointer after it
      // overshoots.
      if (GetMinWidth() < width) {
        SetFixedWidth(width);
        lastMouse_ = p;
        if (parent_) parent_->RequestParentLayout();
      }
    }
    return;
  }
  if (type == kEventSetCursor) {
    // Uses the same widened area as the press, so the sizing cursor appears just where a drag
    // would begin.
    if (IsEnabled() && draggable_ && sepWidth_ != 0 && rects::contains(GetThumbRect(true), p)) {
      platform::window::SetCursor(platform::window::LoadCursorW(nullptr, platform::window::IDC_SIZEWE));
      return;
    }
  }
  if (type == kEventMouseEnter && IsEnabled()) {
    state_ |= kHot;
    Invalidate();
    return;
  }
  if (type == kEventMouseLeave && IsEnabled()) {
    state_ &= ~kHot;
    Invalidate();
    return;
  }
  CControlUI::DoEvent(event);
}

void CListHeaderItemUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (!name || !value) return;
  const CUIString key(name);
  struct Image {
    const char16_t* name;
    CUIString* field;
  };
  // Maps each image attribute to its field, so they share one assign-and-repaint path. Setting an
  // image again also restores one that drawOrClear had emptied.
  const Image images[] = {{u"normalimage", &normalImage_},
                          {u"hotimage", &hotImage_},
                          {u"pushedimage", &pushedImage_},
                          {u"focusedimage", &focusedImage_},
                          {u"sepimage", &sepImage_}};
  for (const Image& image : images)
    if (key == image.name) {
      *image.field = value;
      Invalidate();
      return;
    }
  if (key == u"dragable") {
    SetDragable(IsTrueValue(value));
  } else if (key == u"sepwidth") {
    sepWidth_ = ParseIntValue(value);
  } else if (key == u"align") {
    textStyle_ = ApplyAlignValue(textStyle_, value);
  } else if (key == u"endellipsis") {
    textStyle_ = IsTrueValue(value) ? textStyle_ | kDrawEndEllipsis : textStyle_ & ~kDrawEndEllipsis;
  } else if (key == u"font") {
    font_ = ParseIntValue(value);
  } else if (key == u"textcolor") {
    textColor_ = ParseColorValue(value);
  } else if (key == u"textpadding") {
    textPadding_ = ParseScaledRect(value);
    Invalidate();
  } else if (key == u"showhtml") {
    const bool show = IsTrueValue(value);
    if (show != showHtml_) {
      showHtml_ = show;
      Invalidate();
    }
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

// A fixed height leaves the estimate to the base control. Otherwise the height follows the default
// font, not the item's own: 16 gives 16 + 14 = 30.
CUISize CListHeaderItemUI::EstimateSize(CUISize available) {
  if (fixedSize_.cy != 0) return CControlUI::EstimateSize(available);
  return CUISize(fixedSize_.cx, defaultFontHeight(manager_) + kItemExtraHeight);
}

// Empties the caller's field when drawing fails, so later paints don't try the same image again
// and treat it as unset.
bool CListHeaderItemUI::drawOrClear(HDC dc, CUIString& image, const char16_t* modify) {
  if (image.IsEmpty()) return false;
  if (DrawImage(dc, image.GetData(), modify)) return true;
  image.Empty();
  return false;
}

void CListHeaderItemUI::PaintStatusImage(HDC dc) {
  // No event sets the focus bit; it is brought up to date here, before the image is chosen.
  state_ = IsFocused() ? state_ | kFocused : state_ & ~kFocused;
  CUIString* image = nullptr;
  // Pushed wins over hot, and hot over focused, when several bits are set.
  if (state_ & kPushed)
    image = &pushedImage_;
  else if (state_ & kHot)
    image = &hotImage_;
  else if (state_ & kFocused)
    image = &focusedImage_;
  if (image) {
    // An unset state image falls back to the normal one; the call below then does nothing for the
    // empty string.
    if (image->IsEmpty() && !normalImage_.IsEmpty()) drawOrClear(dc, normalImage_);
    drawOrClear(dc, *image);
  } else {
    drawOrClear(dc, normalImage_);
  }
  if (sepImage_.IsEmpty()) return;
  const CUIRect strip = GetThumbRect(false);
  char buffer[96];
  // The destination is relative to the item's corner. For an item from x = 100 to 200 and 30 high,
  // with a separator width of 4, it reads 96,0,100,30.
  std::snprintf(buffer, sizeof buffer, "dest='%d,%d,%d,%d'", strip.left - item_.left, strip.top - item_.top,
                strip.right - item_.left, strip.bottom - item_.top);
  sepImageModify_ = WidenAscii(buffer);
  drawOrClear(dc, sepImage_, sepImageModify_.GetData());
}

void CListHeaderItemUI::PaintText(HDC dc) {
  if (!manager_) return;
  // A colour value of 0 counts as unset. The default is stored in the field, so GetTextColor
  // reports it from then on.
  if (textColor_.GetColor() == 0) textColor_ = manager_->GetDefaultFontColor();
  const CUIString text = GetText();
  if (text.IsEmpty()) return;
  RECT rect{item_.left + textPadding_.left, item_.top + textPadding_.top, item_.right - textPadding_.right,
            item_.bottom - textPadding_.bottom};
  const uint32_t style = textStyle_ | kDrawSingleLine;
  if (showHtml_) {
    // Offers no link slots, so links in a caption are not recorded and can't be clicked.
    int links = 0;
    CRenderKitUI::DrawRichText(dc, manager_, rect, text.GetData(), textColor_.GetColor(), nullptr, nullptr, links,
                               style);
  } else {
    CRenderKitUI::DrawPlainText(dc, manager_, rect, text.GetData(), textColor_.GetColor(), ThemeFontRef(font_), style);
  }
}

}  // namespace UiLib
