/*
 * Draws list rows and turns mouse and key input on them into selection, activation and
 * notifications. An event enters at the most derived DoEvent, and what a class doesn't handle
 * passes down to the base row, which hands the rest to the owner or, without one, to the plain
 * control. Painting goes background, text, highlight frame, with colours, padding and column
 * positions read from the owner's shared record. The multi-column row records its link areas while
 * drawing, so its hit tests, cursor and control flags reflect the last paint.
 */
#include "ui/toolkit/controls/ListElementUI.h"

#include <algorithm>

#include "platform/window/WindowConstants.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/ListItemBackground.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/FontRecordUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {
namespace {

constexpr int kRowExtraHeight = 8;
// Wide enough that a label's single line is measured without running into a right edge.
constexpr int kMeasureWidth = 9999;
constexpr int kHighlightFrame = 2;

// Falls back to the manager's default font when the requested one has no record, and to 0 without
// a manager or any record, so callers still get their fixed extra height.
int fontHeight(CWindowManagerUI* manager, int font) {
  if (!manager) return 0;
  TFontRecordUI* record = manager->GetFontRecord(ThemeFontRef(font));
  if (!record) record = manager->GetDefaultFontRecord();
  return record ? int(record->metrics.tmHeight) : 0;
}

}  // namespace

// ---- CListElementUI

const char16_t* CListElementUI::GetClass() const { return u"ListElementUI"; }

// The result is an untyped pointer, so it must be cast back to exactly the type the name stands
// for: "ListItem" gives the address of the IListItemUI base, which differs from that of the row
// object.
void* CListElementUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"ListItem")) return static_cast<IListItemUI*>(this);
  if (SameText(name, u"ListElement")) return this;
  return CControlUI::GetInterface(name);
}

uint32_t CListElementUI::GetControlFlags() const { return 4; }

void CListElementUI::SetOwner(CControlUI* owner) { owner_ = AsListOwner(owner); }

// Hiding a selected row drops the selection. The flag is cleared before the owner is told, so a
// Select(false) coming back from the owner finds nothing to change.
void CListElementUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  if (!IsVisible() && selected_) {
    selected_ = false;
    if (owner_) owner_->SelectItem(-1, false);
  }
}

void CListElementUI::SetEnabled(bool enabled) {
  CControlUI::SetEnabled(enabled);
  // A disabled row ignores mouse enter, so hover state left from before would otherwise stay in
  // the paint.
  if (!IsEnabled()) state_ = 0;
}

// Double click, Return and Space all end here. "itemactivate" is sent only if the base control
// accepts the activation.
bool CListElementUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (manager_) manager_->SendNotify(this, u"itemactivate");
  return true;
}

void CListElementUI::GetAccessibleNodeData(AxNodeData* data) {
  CControlUI::GetAccessibleNodeData(data);
  data->role = kAxRoleListItem;
  if (selected_) data->SetStateBit(kAxStateSelected);
}

// The direct parent is the list's inner body, so the accessible parent is one level further up.
// Null is returned if either level is absent or is no container.
CControlUI* CListElementUI::GetNodeParent() {
  CControlUI* body = GetParent();
  CControlUI* list = body ? body->GetParent() : nullptr;
  if (body && list && body->GetInterface(u"Container") && list->GetInterface(u"Container")) return list;
  return nullptr;
}

// A disabled row refuses both selecting and deselecting. Asking for the present state succeeds
// without a repaint or a call to the owner.
bool CListElementUI::Select(bool select) {
  if (!IsEnabled()) return false;
  if (select == selected_) return true;
  // The flag changes before the owner is called, so if SelectItem calls Select(true) on this row
  // again, the equality test above ends the recursion. Deselecting is not reported to the owner.
  selected_ = select;
  if (select && owner_) owner_->SelectItem(index_, false);
  Invalidate();
  return true;
}

void CListElementUI::OnDoubleClickAction() { Activate(); }
void CListElementUI::OnReturnAction() { OnDoubleClickAction(); }

void CListElementUI::DoEvent(TEventRecordUI& event) {
  const int type = event.type;
  // A row with the mouse switched off lets its owner handle the event as if the row were not
  // there.
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (owner_)
      owner_->DoEvent(event);
    else
      CControlUI::DoEvent(event);
    return;
  }
  if (type == kEventDoubleClick && IsEnabled()) {
    OnDoubleClickAction();
    Invalidate();
    return;
  }
  // Return goes through the overridable OnReturnAction, which by default does what a double click
  // does; Space activates directly. Other keys, and all keys on a disabled row, go on to the
  // owner.
  if (type == kEventKeyDown && IsEnabled()) {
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
  }
  if (owner_)
    owner_->DoEvent(event);
  else
    CControlUI::DoEvent(event);
}

void CListElementUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (CUIString(u"selected") == name) {
    Select(true);
    return;
  }
  CControlUI::SetAttribute(name, value);
}

void CListElementUI::DrawItemBk(HDC dc, const RECT&) {
  if (!owner_) return;
  TListInfoRecordUI* info = owner_->GetListInfo();
  if (!info) return;
  const ListRowLook look{index_, (state_ & kHot) != 0, (state_ & kPushed) != 0, selected_, IsEnabled(), false};
  PaintListRowBackground(this, dc, *info, look, bkImage_);
}

// ---- CListLabelElementUI

const char16_t* CListLabelElementUI::GetClass() const { return u"ListLabelElementUI"; }

void* CListLabelElementUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"ListLabelElement")) return this;
  return CListElementUI::GetInterface(name);
}

// Selects on the press, of either button, and tracks hover. With the mouse switched off the whole
// block is skipped, and the base row forwards the event to the owner.
void CListLabelElementUI::DoEvent(TEventRecordUI& event) {
  const int type = event.type;
  if (!IsMouseEvent(type) || IsMouseEnabled()) {
    if (type == kEventButtonDown || type == kEventRightButtonDown) {
      if (!IsEnabled()) return;
      // The notification goes out before the selection changes, so a handler that asks for the
      // current selection still sees the previous one.
      if (manager_) manager_->SendNotify(this, u"itemclick");
      Select(true);
      Invalidate();
      return;
    }
    // Consumed here, so plain moves and releases over a row don't reach the owner.
    if (type == kEventMouseMove || type == kEventButtonUp) return;
    if (type == kEventMouseEnter) {
      if (IsEnabled()) {
        state_ |= kHot;
        Invalidate();
      }
      return;
    }
    if (type == kEventMouseLeave) {
      // Tests the flag, not whether the row is enabled, and repaints only if the row was really
      // hot.
      if (state_ & kHot) {
        state_ &= ~kHot;
        Invalidate();
      }
      return;
    }
  }
  CListElementUI::DoEvent(event);
}

// Each axis with a fixed size keeps it; only a zero axis is computed. With a font height of 16 and
// vertical padding of 2 + 2, the height is 16 + 8 + 4 = 28. A row without an owner has no font or
// padding to measure with and reports 0 by 0.
CUISize CListLabelElementUI::EstimateSize(CUISize) {
  if (!owner_) return CUISize(0, 0);
  TListInfoRecordUI* info = owner_->GetListInfo();
  CUISize size = fixedSize_;
  if (size.cy == 0)
    size.cy = fontHeight(manager_, info->font) + kRowExtraHeight + info->textPadding.top + info->textPadding.bottom;
  if (size.cx == 0 && manager_) {
    const CUIString text = GetText();
    RECT rect{0, 0, kMeasureWidth, size.cy};
    // The calc flag makes the draw call write the text's extent into the rectangle and paint
    // nothing. Centre and right alignment are removed so the extent is taken from the left edge. A
    // 120-pixel text with side padding of 4 + 4 gives a width of 128.
    const uint32_t style = (info->textStyle & ~(kDrawCentre | kDrawRight)) | kDrawCalcRect | kDrawSingleLine;
    if (info->showHtml) {
      int links = 0;
      CRenderKitUI::DrawRichText(manager_->GetPaintDC(), manager_, rect, text.GetData(), 0, nullptr, nullptr, links,
                                 style);
    } else {
      CRenderKitUI::DrawPlainText(manager_->GetPaintDC(), manager_, rect, text.GetData(), 0, ThemeFontRef(info->font),
                                  style);
    }
    size.cx = rect.right - rect.left + info->textPadding.left + info->textPadding.right;
  }
  return size;
}

void CListLabelElementUI::paintKeyboardHighlight(HDC dc) {
  if (!owner_) return;
  TListInfoRecordUI* info = owner_->GetListInfo();
  // The frame needs all three: the list's option, a selected row, and focus rectangles currently
  // being shown.
  if (info->showKeyboardHighlight && selected_ && IsFocusRectShown())
    CRenderKitUI::DrawFrame(dc, item_, kHighlightFrame, info->keyboardHighlightColor.GetColor(), manager_);
}

void CListLabelElementUI::DoPaint(HDC dc, const RECT& paint) {
  if (rects::empty(rects::intersection(paint, item_))) return;
  // The order matters: the background would cover the text, and the frame must lie on top of both.
  // DrawItemText is virtual, so the multi-column row shares this sequence.
  DrawItemBk(dc, item_);
  DrawItemText(dc, item_);
  paintKeyboardHighlight(dc);
}

void CListLabelElementUI::DrawItemText(HDC dc, const RECT& rect) {
  const CUIString text = GetText();
  if (!owner_ || text.IsEmpty()) return;
  TListInfoRecordUI* info = owner_->GetListInfo();
  const ListRowLook look{index_, (state_ & kHot) != 0, false, selected_, IsEnabled(), false};
  const uint32_t colour = ListRowTextColor(*info, look);
  RECT r{rect.left + info->textPadding.left, rect.top + info->textPadding.top, rect.right - info->textPadding.right,
         rect.bottom - info->textPadding.bottom};
  const uint32_t style = info->textStyle | kDrawSingleLine;
  if (info->showHtml) {
    int links = 0;
    CRenderKitUI::DrawRichText(dc, manager_, r, text.GetData(), colour, nullptr, nullptr, links, style);
  } else {
    CRenderKitUI::DrawPlainText(dc, manager_, r, text.GetData(), colour, ThemeFontRef(info->font), style);
  }
}

// ---- CListTextElementUI

const char16_t* CListTextElementUI::GetClass() const { return u"ListTextElementUI"; }

void* CListTextElementUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"ListTextElement")) return this;
  return CListLabelElementUI::GetInterface(name);
}

// Gives 6 instead of 4 only while the row is enabled and its last paint recorded at least one
// link.
uint32_t CListTextElementUI::GetControlFlags() const { return IsEnabled() && linkCount_ > 0 ? 6 : 4; }

// Keeps the owner a second time as a full list, because the text callback belongs to IListUI. An
// owner that is not such a list leaves list_ null, and then no column text is drawn.
void CListTextElementUI::SetOwner(CControlUI* owner) {
  CListElementUI::SetOwner(owner);
  list_ = AsList(owner);
}

// Null means the column lies beyond the highest one ever set. After SetText(2, ...) on a new row
// the count is 3, so columns 0 and 1 return empty strings, not null. The pointer refers to the
// row's own storage and doesn't outlive a change to that column.
const char16_t* CListTextElementUI::GetText(int column) const {
  if (column < 0 || column >= columnCount_) return nullptr;
  return columns_[column].c_str();
}

void CListTextElementUI::SetText(int column, const char16_t* text) {
  if (column < 0 || column >= kListMaxColumns) return;
  columns_[column] = text ? text : u"";
  columnCount_ = std::max(columnCount_, column + 1);
  Invalidate();
}

// Returns the first recorded area holding the point, or -1. The areas come from the last
// DrawItemText.
int CListTextElementUI::linkAt(POINT p) const {
  for (int i = 0; i < linkCount_; ++i)
    if (rects::contains(links_[i], p)) return i;
  return -1;
}

void CListTextElementUI::DoEvent(TEventRecordUI& event) {
  const int type = event.type;
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (list_)
      list_->DoEvent(event);
    else
      CListLabelElementUI::DoEvent(event);
    return;
  }
  const int link = linkAt(event.mousePoint);
  if (type == kEventSetCursor && link >= 0) {
    platform::window::SetCursor(platform::window::LoadCursorW(nullptr, platform::window::IDC_HAND));
    return;
  }
  // The index sent with "link" can be passed to GetLinkRect and GetLinkText. The row is already
  // selected by then, since the press went through the label row's handler.
  if (type == kEventButtonUp && IsEnabled() && link >= 0) {
    if (manager_) manager_->SendNotify(this, u"link", WPARAM(link));
    return;
  }
  // Repaints only when the pointer moves onto, off or between links, not on each move.
  if (linkCount_ > 0 && type == kEventMouseMove && link != hoverLink_) {
    Invalidate();
    hoverLink_ = link;
  }
  if (linkCount_ > 0 && type == kEventMouseLeave && hoverLink_ != -1) {
    Invalidate();
    hoverLink_ = -1;
  }
  CListLabelElementUI::DoEvent(event);
}

// Only the height is computed. The width stays as fixed, because cells are placed by the list's
// column rectangles and not by their text.
CUISize CListTextElementUI::EstimateSize(CUISize) {
  CUISize size = fixedSize_;
  if (size.cy == 0 && manager_ && list_) {
    TListInfoRecordUI* info = list_->GetListInfo();
    size.cy = fontHeight(manager_, info->font) + kRowExtraHeight + info->textPadding.top + info->textPadding.bottom;
  }
  return size;
}

void CListTextElementUI::DrawItemText(HDC dc, const RECT& rect) {
  if (!list_) return;
  TListInfoRecordUI* info = list_->GetListInfo();
  const ListRowLook look{index_, (state_ & kHot) != 0, false, selected_, IsEnabled(), false};
  const uint32_t colour = ListRowTextColor(*info, look);
  IListTextCallbackUI* callback = list_->GetTextCallback();
  // Links are collected afresh on each paint, so indices handed out earlier hold only until the
  // next one.
  linkCount_ = 0;
  // The shared record has room for kListMaxColumns rectangles, so a larger column count must not
  // be used as the loop bound.
  const int columns = std::clamp(info->columns, 0, kListMaxColumns);
  for (int i = 0; i < columns; ++i) {
    RECT r{info->columnRects[i].left + info->textPadding.left, rect.top + info->textPadding.top,
           info->columnRects[i].right - info->textPadding.right, rect.bottom - info->textPadding.bottom};
    // A callback replaces the row's own texts completely: if it returns null for a cell, the cell
    // stays blank and GetText is not consulted.
    const char16_t* text = callback ? callback->GetItemText(this, index_, i) : GetText(i);
    if (!text || !*text) continue;
    const uint32_t style = info->textStyle | kDrawSingleLine;
    if (info->showHtml) {
      // Passed in as the number of free link slots and read back as the number filled. If column 0
      // used 3 of the 8, column 1 is offered 5; if it fills 2, the total becomes 5. Once all are
      // used, null arrays are passed and the clamp adds 0, so the text is still drawn but its
      // links aren't recorded.
      int room = kMaxLinks - linkCount_;
      const bool full = room <= 0;
      CRenderKitUI::DrawRichText(dc, manager_, r, text, colour, full ? nullptr : &links_[linkCount_],
                                 full ? nullptr : &linkTexts_[linkCount_], room, style);
      linkCount_ += std::clamp(room, 0, kMaxLinks - linkCount_);
    } else {
      CRenderKitUI::DrawPlainText(dc, manager_, r, text, colour, ThemeFontRef(info->font), style);
    }
  }
  // Clears the slots this paint didn't fill, so the getters don't return areas or texts of links
  // that are gone.
  for (int i = linkCount_; i < kMaxLinks; ++i) {
    links_[i].Clear();
    linkTexts_[i].Empty();
  }
}

}  // namespace UiLib
