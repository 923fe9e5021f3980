/*
 * Makes a container behave as one row of a list. Mouse and key events change the hot, pushed and
 * pressed bits in state_, which the background painting reads. Selection runs through the owner,
 * which can refuse it, and events the row does not use are passed to that owner, or to the
 * container base if there is none. Repaints are mostly limited to the part of the row that its
 * ancestors leave visible.
 */
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/ListContainerElementUI.h"

#include "ui/toolkit/controls/ListItemBackground.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/ClipScopeUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {
const char16_t* CListContainerElementUI::GetClass() const { return u"ListContainerElementUI"; }

void* CListContainerElementUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"ListItem")) return static_cast<IListItemUI*>(this);
  if (SameText(name, u"ListContainerElement")) return this;
  return CContainerUI::GetInterface(name);
}

void CListContainerElementUI::SetOwner(CControlUI* owner) { owner_ = AsListOwner(owner); }

void CListContainerElementUI::SetVisible(bool visible) {
  CContainerUI::SetVisible(visible);
  // A hidden row must not stay selected. The flag is cleared before the owner is told, so a
  // Select(false) coming back from it would find nothing to do.
  if (!IsVisible() && selected_) {
    selected_ = false;
    if (owner_) owner_->SelectItem(-1, false);
  }
}

void CListContainerElementUI::SetEnabled(bool enabled) {
  CContainerUI::SetEnabled(enabled);
  // Drops hot, pushed and pressed together, so a press begun before disabling cannot end in a
  // click.
  if (!IsEnabled()) state_ = 0;
}

bool CListContainerElementUI::Activate() {
  // The base class decides whether activation is possible; only then is the notification sent.
  if (!CContainerUI::Activate()) return false;
  if (manager_) manager_->SendNotify(this, u"itemactivate");
  return true;
}

void CListContainerElementUI::GetAccessibleNodeData(AxNodeData* data) {
  CContainerUI::GetAccessibleNodeData(data);
  data->role = kAxRoleListItem;
  if (selected_) data->SetStateBit(kAxStateSelected);
}

// The row sits in a body inside the list, so the list is two levels up. It is returned only if
// both levels answer as containers, otherwise null.
CControlUI* CListContainerElementUI::GetNodeParent() {
  CControlUI* body = GetParent();
  CControlUI* list = body ? body->GetParent() : nullptr;
  if (body && list && body->GetInterface(u"Container") && list->GetInterface(u"Container")) return list;
  return nullptr;
}

// Cuts the row down to the container's content area, less a visible horizontal scroll bar, and
// then to every ancestor. A row from 90 to 120 in content ending at 100 repaints only 90 to 100,
// and one scrolled out of sight repaints nothing.
void CListContainerElementUI::invalidateVisiblePart() {
  if (!manager_ || !IsVisible()) return;
  CControlUI* parent = GetParent();
  auto* container = parent ? static_cast<CContainerUI*>(parent->GetInterface(u"Container")) : nullptr;
  if (!container) {
    Invalidate();
    return;
  }
  RECT r = item_;
  CUIRect content = container->GetPos();
  const CUIRect inset = container->GetInset();
  content = CUIRect(content.left + inset.left, content.top + inset.top, content.right - inset.right,
                    content.bottom - inset.bottom);
  if (CScrollBarUI* bar = container->GetHorizontalScrollBar(); bar && bar->IsVisible())
    content.bottom -= bar->GetFixedHeight();
  r = rects::intersection(r, content);
  for (CControlUI* up = container->GetParent(); up; up = up->GetParent()) r = rects::intersection(r, up->GetPos());
  if (!rects::empty(r)) manager_->Invalidate(r);
}

bool CListContainerElementUI::Select(bool select) {
  if (!IsEnabled()) return false;
  if (select == selected_) return true;
  // The owner is asked before selected_ changes, so a refusal leaves the row as it was.
  // Deselecting does not ask the owner.
  if (select && owner_ && !owner_->SelectItem(index_, false)) return false;
  selected_ = select;
  invalidateVisiblePart();
  return true;
}

void CListContainerElementUI::DoEvent(TEventRecordUI& event) {
  const int type = event.type;
  // A row closed to the mouse lets its list handle the event, as if the pointer were over the list
  // itself.
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (owner_)
      owner_->DoEvent(event);
    else
      CContainerUI::DoEvent(event);
    return;
  }
  // In this switch a return uses the event up, while a break passes it on to the owner below.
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
    case kEventButtonDown: state_ |= kPushed | kPressed; return;
    case kEventButtonUp:
      // A release counts as a click only if the press began on this row and was not cancelled
      // since.
      if (!(state_ & kPressed)) return;
      if (IsEnabled()) {
        if (manager_) manager_->SendNotify(this, u"itemclick");
        if (!noSelectOnClick_) Select(true);
        invalidateVisiblePart();
      }
      state_ &= ~(kPushed | kPressed);
      return;
    case kEventMouseMove:
      if (state_ & kPressed) {
        // kPressed remembers that the button went down here, while kPushed is only the look and
        // follows whether the pointer is over the row.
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
      // Leaving ends the press, so a later release sends no itemclick.
      state_ &= ~(kPushed | kPressed);
      if (state_ & kHot) {
        state_ &= ~kHot;
        invalidateVisiblePart();
      }
      return;
    case kEventPressCancelled: state_ &= ~(kPushed | kPressed); return;
    default: break;
  }
  if (owner_)
    owner_->DoEvent(event);
  else
    CContainerUI::DoEvent(event);
}

void CListContainerElementUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (CUIString(u"selected") == name) {
    Select(true);
    return;
  }
  CContainerUI::SetAttribute(name, value);
}

void CListContainerElementUI::DrawItemBk(HDC dc, const RECT&) {
  if (!owner_) return;
  TListInfoRecordUI* info = owner_->GetListInfo();
  if (!info) return;
  // A snapshot of the row's state for the shared row painter; the hot and pushed bits become plain
  // flags.
  const ListRowLook look{index_, (state_ & kHot) != 0, (state_ & kPushed) != 0, selected_, IsEnabled(), true};
  PaintListRowBackground(this, dc, *info, look, bkImage_);
}

void CListContainerElementUI::DrawKeyboardHighlight(HDC dc, const RECT&) {
  if (!owner_ || !manager_) return;
  TListInfoRecordUI* info = owner_->GetListInfo();
  if (info->showKeyboardHighlight && selected_ && IsFocusRectShown() && manager_->GetFocus() == this)
    CRenderKitUI::DrawFrame(dc, item_, 1, info->keyboardHighlightColor.GetColor(), manager_);
}

void CListContainerElementUI::DoPaint(HDC dc, const RECT& paint) {
  if (rects::empty(rects::intersection(paint, item_))) return;
  {
    // The rounded clip lives only in this block, so it is gone before the children are painted.
    CClipScopeUI clip;
    const CUISize round = GetBorderRound();
    if (round.cx > 0 || round.cy > 0) CClipScopeUI::GenerateRound(dc, paint, item_, round.cx, round.cy, clip);
    DrawItemBk(dc, item_);
  }
  CContainerUI::DoPaint(dc, paint);
  // Drawn after the children, so that they cannot cover the focus frame.
  DrawKeyboardHighlight(dc, item_);
}

}  // namespace UiLib
