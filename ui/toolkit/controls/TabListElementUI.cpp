/*
 * Gives the tab strip's items their selection, pointer states and painting. A click or key reaches
 * an item's DoEvent, which notifies the manager and calls Select; Select sets the item's flag and
 * passes its index to the strip, which deselects the old item and calls back. Painting reads the
 * strip's shared record through owner_, so an item without an owner draws no record background or
 * text. The plain and container items have different bases and therefore share their background
 * and repaint code through free functions.
 */
#include "ui/toolkit/controls/TabListElementUI.h"

#include "platform/window/WindowConstants.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/FontRecordUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {
namespace {

// Added to the font height and the text padding: a font 16 high with 2 above and 2 below gives an
// item 28 high.
constexpr int kTabItemExtraHeight = 8;
// Wide enough that ordinary tab text is measured at its full length.
constexpr int kTabMeasureWidth = 9999;
constexpr uint32_t kSelectedFlags = 7;
constexpr uint32_t kUnselectedFlags = 6;

void handCursor() { platform::window::SetCursor(platform::window::LoadCursorW(nullptr, platform::window::IDC_HAND)); }

// An image of the record that fails to draw is emptied there, so no later
// item tries it again.
bool drawStateImage(CControlUI* item, HDC dc, CUIString& image) {
  // False sends the caller on to its next choice of image.
  if (image.IsEmpty()) return false;
  if (item->DrawImage(dc, image.GetData())) return true;
  image.Empty();
  return false;
}

// The states that decide an item's background, passed by value so that two classes with different
// bases can use one painter.
struct ItemLook {
  bool hot, pushed, selected;
  bool pushedWins;  // the container item: pushed over selected
};

// Picks one fill colour, then one image, then draws the separator line, all over the item's own
// position.
void paintItemBk(CControlUI* item, HDC dc, TTabListInfoRecordUI& info, const ItemLook& look, bool ownBkImage) {
  CWindowManagerUI* manager = item->GetManager();
  uint32_t colour = 0;
  // Later assignments win. The plain item ranks selected over pushed over hot, the container item
  // pushed over selected over hot. A winning colour of 0 means no fill, even if a lower state has
  // a colour.
  if (look.hot) colour = info.hotBkColor.GetColor();
  if (look.pushedWins) {
    if (look.selected) colour = info.selectedBkColor.GetColor();
    if (look.pushed) colour = info.pushedBkColor.GetColor();
  } else {
    if (look.pushed) colour = info.pushedBkColor.GetColor();
    if (look.selected) colour = info.selectedBkColor.GetColor();
  }
  const CUIRect& r = item->GetPos();
  if (colour != 0) CRenderKitUI::FillColor(dc, r, item->AdjustColor(colour), manager);
  // The first image that draws ends the search: selected, then hot, then the record's common one.
  // The common one is left out when the item has a background image of its own.
  if (!(look.selected && drawStateImage(item, dc, info.selectedImage)) &&
      !(look.hot && drawStateImage(item, dc, info.hotImage)) && !ownBkImage)
    drawStateImage(item, dc, info.bkImage);
  if (info.lineColor == 0 || info.lineWidth == 0) return;
  // Half the width is added so that the line lies along the item's bottom edge and not across its
  // content: with a bottom of 30 and a width of 2, y is 31.
  const int y = r.bottom + info.lineWidth / 2;
  CRenderKitUI::DrawLine(dc, RECT{r.left, y, r.right, y}, info.lineWidth, item->AdjustColor(info.lineColor), manager);
}

// The item rectangle inside its parent's content area, clipped by every
// ancestor.
void invalidateInsideParent(CControlUI* item) {
  CWindowManagerUI* manager = item->GetManager();
  if (!manager || !item->IsVisible()) return;
  CControlUI* parent = item->GetParent();
  // GetInterface hands back an untyped pointer, so the cast holds only for the class that goes
  // with the name asked for.
  auto* container = parent ? static_cast<CContainerUI*>(parent->GetInterface(u"Container")) : nullptr;
  if (!container) {
    item->Invalidate();
    return;
  }
  const CUIRect inset = container->GetInset();
  CUIRect content = container->GetPos();
  content = CUIRect(content.left + inset.left, content.top + inset.top, content.right - inset.right,
                    content.bottom - inset.bottom);
  // A visible scroll bar covers part of the content area, and an item scrolled beneath it needs no
  // repaint there.
  if (CScrollBarUI* bar = container->GetVerticalScrollBar(); bar && bar->IsVisible())
    content.right -= bar->GetFixedWidth();
  if (CScrollBarUI* bar = container->GetHorizontalScrollBar(); bar && bar->IsVisible())
    content.bottom -= bar->GetFixedHeight();
  RECT r = rects::intersection(item->GetPos(), content);
  // Starts above the container, whose own rectangle already bounds the content area.
  for (CControlUI* up = container->GetParent(); up; up = up->GetParent()) r = rects::intersection(r, up->GetPos());
  if (!rects::empty(r)) manager->Invalidate(r);
}

}  // namespace

// ---- CTabListElementUI

const char16_t* CTabListElementUI::GetClass() const { return u"ListElementUI"; }

void* CTabListElementUI::GetInterface(const char16_t* name) {
  // The interface is a second base and may sit at another address than the control. The cast has
  // to come before the pointer turns into void*, or the caller would read the wrong part of the
  // object.
  if (SameText(name, u"ListItem")) return static_cast<ITabListItemUI*>(this);
  if (SameText(name, u"ListElement")) return this;
  return CControlUI::GetInterface(name);
}

uint32_t CTabListElementUI::GetControlFlags() const { return selected_ ? kSelectedFlags : kUnselectedFlags; }

// An owner that is not a tab strip gives null, and the item then works without one: it selects
// itself and paints no record background.
void CTabListElementUI::SetOwner(CControlUI* owner) { owner_ = AsTabListOwner(owner); }

void CTabListElementUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  // A hidden item can't stay selected. The flag is cleared first, so the Select(false) that comes
  // back from the strip finds nothing to do; the strip is left with no selection rather than
  // moving to a neighbour.
  if (!IsVisible() && selected_) {
    selected_ = false;
    if (owner_) owner_->SelectItem(-1, false);
  }
}

void CTabListElementUI::SetEnabled(bool enabled) {
  CControlUI::SetEnabled(enabled);
  // Drops hot, pushed and captured together, so that an item disabled under the pointer doesn't
  // keep its hot look.
  if (!IsEnabled()) state_ = 0;
}

bool CTabListElementUI::Activate() {
  if (!CControlUI::Activate()) return false;
  // Sent only when the base accepts the activation.
  if (manager_) manager_->SendNotify(this, u"itemactivate");
  return true;
}

void CTabListElementUI::GetAccessibleNodeData(AxNodeData* data) {
  CControlUI::GetAccessibleNodeData(data);
  data->role = kAxRolePageTab;
  if (selected_) data->SetStateBit(kAxStateSelected);
}

void CTabListElementUI::invalidateVisiblePart() { invalidateInsideParent(this); }

bool CTabListElementUI::Select(bool select) {
  if (!IsEnabled()) return false;
  if (select == selected_) return true;
  // Set before the strip is called: its SelectItem calls Select(true) on this item again, and that
  // call must return at the check above. Deselecting is not reported to the strip, which clears
  // its own index when it changes the selection.
  selected_ = select;
  if (select && owner_) owner_->SelectItem(index_, false);
  invalidateVisiblePart();
  return true;
}

void CTabListElementUI::DoEvent(TEventRecordUI& event) {
  const int type = event.type;
  // An item closed to the mouse lets the strip handle the event as if the pointer were on the
  // strip itself.
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (owner_)
      owner_->DoEvent(event);
    else
      CControlUI::DoEvent(event);
    return;
  }
  // A disabled item skips this, and its double click or key goes to the base handler.
  if (IsEnabled() &&
      (type == kEventDoubleClick || (type == kEventKeyDown && (event.key == kKeyReturn || event.key == kKeySpace)))) {
    Activate();
    Invalidate();
    return;
  }
  if (type == kEventSetCursor) {
    handCursor();
    return;
  }
  CControlUI::DoEvent(event);
}

void CTabListElementUI::SetAttribute(const char16_t* name, const char16_t* value) {
  // The value is not read; naming the attribute selects the item. Without an owner this sets just
  // the item's own flag.
  if (CUIString(u"selected") == name) {
    Select(true);
    return;
  }
  CControlUI::SetAttribute(name, value);
}

void CTabListElementUI::DrawItemBk(HDC dc, const RECT&) {
  TTabListInfoRecordUI* info = owner_ ? owner_->GetListInfo() : nullptr;
  if (!info) return;
  // The last flag is false, so a selected item keeps its selected colour while pushed.
  paintItemBk(this, dc, *info, ItemLook{(state_ & kHot) != 0, (state_ & kPushed) != 0, selected_, false},
              !bkImage_.IsEmpty());
}

// ---- CTabListLabelElementUI

const char16_t* CTabListLabelElementUI::GetClass() const { return u"TabListLabelElementUI"; }

void* CTabListLabelElementUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"TabListLabelElement")) return this;
  return CTabListElementUI::GetInterface(name);
}

void CTabListLabelElementUI::DoEvent(TEventRecordUI& event) {
  const int type = event.type;
  // Mouse events of an item closed to the mouse skip the switch and reach the base class, which
  // passes them to the strip.
  if (!IsMouseEvent(type) || IsMouseEnabled()) {
    switch (type) {
      case kEventButtonDown:
      case kEventRightButtonDown:
        if (!IsEnabled()) return;
        // The label acts on the press, not on the release. "itemclick" goes out before Select, so
        // a listener still sees the previous selection.
        if (manager_) manager_->SendNotify(this, u"itemclick");
        Select(true);
        Invalidate();
        return;
      // Swallowed, because this item neither tracks a held button nor waits for its release.
      case kEventMouseMove:
      case kEventButtonUp: return;
      case kEventMouseEnter:
        if (IsEnabled()) {
          state_ |= kHot;
          Invalidate();
        }
        return;
      case kEventMouseLeave:
        if (state_ & kHot) {
          state_ &= ~kHot;
          Invalidate();
        }
        return;
      default: break;
    }
  }
  CTabListElementUI::DoEvent(event);
}

// Fixed sizes win on each axis; an axis of 0 is worked out from the text. If the width is still 0
// at the end, the strip's horizontal layout treats the item as stretchable.
CUISize CTabListLabelElementUI::EstimateSize(CUISize) {
  if (!owner_) return CUISize(0, 0);
  TTabListInfoRecordUI* info = owner_->GetListInfo();
  CUISize size = fixedSize_;
  if (size.cy == 0 && manager_) {
    TFontRecordUI* font = manager_->GetFontRecord(ThemeFontRef(info->font));
    if (!font) font = manager_->GetDefaultFontRecord();
    size.cy = (font ? int(font->metrics.tmHeight) : 0) + info->textPadding.top + info->textPadding.bottom +
              kTabItemExtraHeight;
  }
  if (size.cx == 0 && manager_) {
    const CUIString text = GetText();
    RECT rect{0, 0, kTabMeasureWidth, size.cy};
    // Measures only, drawing nothing. The alignment bits are taken out so that the text is
    // measured from the left edge.
    const uint32_t style = (info->textStyle & ~(kDrawCentre | kDrawRight)) | kDrawCalcRect | kDrawSingleLine;
    CRenderKitUI::DrawPlainText(manager_->GetPaintDC(), manager_, rect, text.GetData(), 0, ThemeFontRef(info->font),
                                style);
    size.cx = rect.right - rect.left + info->textPadding.left + info->textPadding.right;
  }
  return size;
}

void CTabListLabelElementUI::DoPaint(HDC dc, const RECT& paint) {
  // Skips the work when the area to repaint misses the item.
  if (rects::empty(rects::intersection(paint, item_))) return;
  DrawItemBk(dc, item_);
  DrawItemText(dc, item_);
}

void CTabListLabelElementUI::DrawItemText(HDC dc, const RECT& rect) {
  const CUIString text = GetText();
  if (!owner_ || text.IsEmpty()) return;
  TTabListInfoRecordUI* info = owner_->GetListInfo();
  // Selected text colour wins over hot, and hot over the normal one.
  uint32_t colour = info->textColor.GetColor();
  if (state_ & kHot) colour = info->hotTextColor.GetColor();
  if (selected_) colour = info->selectedTextColor.GetColor();
  RECT r{rect.left + info->textPadding.left, rect.top + info->textPadding.top, rect.right - info->textPadding.right,
         rect.bottom - info->textPadding.bottom};
  CRenderKitUI::DrawPlainText(dc, manager_, r, text.GetData(), colour, ThemeFontRef(info->font),
                              info->textStyle | kDrawSingleLine);
}

// ---- CTabListContainerElementUI

const char16_t* CTabListContainerElementUI::GetClass() const { return u"ListContainerElementUI"; }

void* CTabListContainerElementUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"ListItem")) return static_cast<ITabListItemUI*>(this);
  if (SameText(name, u"ListContainerElement")) return this;
  return CContainerUI::GetInterface(name);
}

uint32_t CTabListContainerElementUI::GetControlFlags() const { return selected_ ? kSelectedFlags : kUnselectedFlags; }

void CTabListContainerElementUI::SetOwner(CControlUI* owner) { owner_ = AsTabListOwner(owner); }

void CTabListContainerElementUI::SetVisible(bool visible) {
  CContainerUI::SetVisible(visible);
  // The flag is cleared before the strip is told, for the same reason as in
  // CTabListElementUI::SetVisible.
  if (!IsVisible() && selected_) {
    selected_ = false;
    if (owner_) owner_->SelectItem(-1, false);
  }
}

void CTabListContainerElementUI::SetEnabled(bool enabled) {
  CContainerUI::SetEnabled(enabled);
  if (!IsEnabled()) state_ = 0;
}

bool CTabListContainerElementUI::Activate() {
  if (!CContainerUI::Activate()) return false;
  if (manager_) manager_->SendNotify(this, u"itemactivate");
  return true;
}

void CTabListContainerElementUI::GetAccessibleNodeData(AxNodeData* data) {
  CContainerUI::GetAccessibleNodeData(data);
  data->role = kAxRolePageTab;
  if (selected_) data->SetStateBit(kAxStateSelected);
}

void CTabListContainerElementUI::invalidateVisiblePart() { invalidateInsideParent(this); }

bool CTabListContainerElementUI::Select(bool select) {
  if (!IsEnabled()) return false;
  if (select == selected_) return true;
  // As in the plain item, the flag must be set before the strip calls back into this method.
  selected_ = select;
  if (select && owner_) owner_->SelectItem(index_, false);
  invalidateVisiblePart();
  return true;
}

// Unlike the label, this item selects on the release: the press marks it captured, and a release
// without that mark does nothing. Return and a double click run the overridable hooks, while Space
// activates.
void CTabListContainerElementUI::DoEvent(TEventRecordUI& event) {
  const int type = event.type;
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (owner_)
      owner_->DoEvent(event);
    else
      CContainerUI::DoEvent(event);
    return;
  }
  switch (type) {
    case kEventDoubleClick:
      if (!IsEnabled()) break;
      state_ |= kPushed;
      OnDoubleClickHook();
      invalidateVisiblePart();
      return;
    case kEventKeyDown:
      if (!IsEnabled()) break;
      if (event.key == kKeyReturn) {
        // Runs the double-click hook unless a subclass overrides it. No "itemactivate" is sent
        // from here; Space sends that through Activate.
        OnReturnAction();
        Invalidate();
        return;
      }
      if (event.key == kKeySpace) {
        Activate();
        Invalidate();
        return;
      }
      break;
    case kEventButtonDown: state_ |= kPushed | kCaptured; return;
    case kEventButtonUp:
      if (!(state_ & kCaptured)) return;
      if (IsEnabled()) {
        if (manager_) manager_->SendNotify(this, u"itemclick");
        // Clicks are still notified when selecting is switched off.
        if (!noSelectOnClick_) Select(true);
        invalidateVisiblePart();
      }
      state_ &= ~(kPushed | kCaptured);
      return;
    case kEventMouseMove:
      if (state_ & kCaptured) {
        // While the button is held, the pushed look follows the pointer: on inside the item, off
        // outside it, on again when it returns.
        state_ = rects::contains(item_, event.mousePoint) ? state_ | kPushed : state_ & ~kPushed;
        invalidateVisiblePart();
      }
      return;
    case kEventMouseEnter:
      if (IsEnabled()) {
        state_ |= kHot;
        invalidateVisiblePart();
      }
      return;
    case kEventMouseLeave:
      // Leaving ends the press, so a button released later is not taken for a click.
      state_ &= ~(kPushed | kCaptured);
      if (state_ & kHot) {
        state_ &= ~kHot;
        invalidateVisiblePart();
      }
      return;
    case kEventSetCursor: handCursor(); return;
    default: break;
  }
  // Goes straight to the control's handler, past the container's.
  CControlUI::DoEvent(event);
}

void CTabListContainerElementUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (CUIString(u"selected") == name) {
    Select(true);
    return;
  }
  CContainerUI::SetAttribute(name, value);
}

void CTabListContainerElementUI::DrawItemBk(HDC dc, const RECT&) {
  TTabListInfoRecordUI* info = owner_ ? owner_->GetListInfo() : nullptr;
  if (!info) return;
  // The last flag is true, so pressing shows even on a selected item.
  paintItemBk(this, dc, *info, ItemLook{(state_ & kHot) != 0, (state_ & kPushed) != 0, selected_, true},
              !bkImage_.IsEmpty());
}

void CTabListContainerElementUI::DoPaint(HDC dc, const RECT& paint) {
  if (rects::empty(rects::intersection(paint, item_))) return;
  // The background comes first, because the container then paints its children over it.
  DrawItemBk(dc, item_);
  CContainerUI::DoPaint(dc, paint);
}

}  // namespace UiLib
