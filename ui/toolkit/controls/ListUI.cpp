/*
 * Implements a selectable list as two stacked children, a column header and a scrolling body that
 * holds the rows. The container calls are overridden so that rows go to the body and header items
 * to the header, and the current row is kept as an index that is corrected when rows are inserted,
 * moved or removed. Layout passes from the list to the body, which sizes and places the rows; the
 * column rectangles go into the record the rows share. A horizontal scroll shifts rows and columns
 * by the same distance. Events that reach the body are handed to the list, which turns keys and
 * wheel steps into selection or scrolling.
 */
#include "ui/toolkit/controls/ListUI.h"

#include <algorithm>
#include <cstdint>

#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/ListHeaderUI.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/core/SaturatedInt.h"
#include "ui/toolkit/core/ScaledInt.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {
namespace {

// Codes read from the low word of a wheel event's wParam; another code is left to the base class.
constexpr WPARAM kListWheelUp = 0;
constexpr WPARAM kListWheelDown = 1;

// Matches a substring of the class name, so a derived class whose name contains ListHeaderItemUI
// is routed to the header too. The add, remove and index methods rely on this test to keep header
// items out of the body.
bool isHeaderItem(CControlUI* control) { return CUIString(control->GetClass()).Find(u"ListHeaderItemUI") >= 0; }

// The maximum is applied last and so wins over a larger minimum: with minimum 40 and maximum 30, a
// height of 20 becomes 40 and then 30.
int bodyClampHeight(const CControlUI* item, int height) {
  return std::min(std::max(height, item->GetMinHeight()), item->GetMaxHeight());
}

int bodyClampWidth(const CControlUI* item, int width) {
  return std::min(std::max(width, item->GetMinWidth()), item->GetMaxWidth());
}

}  // namespace

CListUI::CListUI() {
  // The body needs the list as its owner because its layout reads the line height and the header
  // through it, and its events are forwarded there.
  body_ = new CListBodyUI(this);
  header_ = new CListHeaderUI;
  // Qualified: the container's Add goes through the virtual AddAt, which
  // the list redirects to its rows.
  CVerticalLayoutUI::AddAt(header_, 0);
  CVerticalLayoutUI::AddAt(body_, 1);
}

CListUI::~CListUI() = default;

const char16_t* CListUI::GetClass() const { return u"ListUI"; }

void* CListUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"List")) return this;
  // With several base classes the IListUI part may sit at another address than the list itself.
  // The cast adjusts the pointer before it becomes void*, so a caller must cast the result back to
  // exactly the interface it asked for.
  if (SameText(name, u"IList")) return static_cast<IListUI*>(this);
  if (SameText(name, u"IListOwner")) return static_cast<IListOwnerUI*>(this);
  return CVerticalLayoutUI::GetInterface(name);
}

uint32_t CListUI::GetControlFlags() const { return kControlTabStop; }

void CListUI::GetAccessibleNodeData(AxNodeData* data) {
  CVerticalLayoutUI::GetAccessibleNodeData(data);
  data->role = kAxRoleList;
  data->SetInt(kAxSelectedChild, curSel_);
}

CContainerUI* CListUI::GetList() const { return body_; }

int CListUI::headerColumns() const { return header_ ? std::min(header_->GetCount(), kListMaxColumns) : 0; }

// The base layout places header and body first; the column rectangles are then corrected for the
// horizontal scroll and published in info_. Without a header the record is left as it was.
void CListUI::SetPos(RECT rect) {
  CVerticalLayoutUI::SetPos(rect);
  if (!header_) return;
  // The capped count is stored before the loop below, which writes one columnRects entry per
  // column and must stay inside the array.
  info_.columns = headerColumns();
  const bool hidden = !header_->IsVisible();
  // Rows still need column rectangles when the header is hidden. Its items are made visible
  // internally for the time of the measurement and laid out in a rectangle of zero height across
  // the list's width, then hidden again at the end.
  if (hidden) {
    for (int i = 0; i < header_->GetCount(); ++i) header_->GetItemAt(i)->SetInternVisible(true);
    header_->SetPos(RECT{rect.left, 0, rect.right, 0});
  }
  const int cx = body_->GetScrollPos().cx;
  for (int i = 0; i < info_.columns; ++i) {
    CControlUI* item = header_->GetItemAt(i);
    if (!item->IsVisible() || item->IsFloat()) continue;
    CUIRect r = item->GetPos();
    // Takes the body's scroll offset off the fresh layout: at offset 40 a column from 100 to 180
    // moves to 60 to 140, in line with the scrolled rows.
    if (cx > 0) {
      r.left -= cx;
      r.right -= cx;
      item->SetPos(r);
    }
    info_.columnRects[i] = item->GetPos();
  }
  if (hidden)
    for (int i = 0; i < header_->GetCount(); ++i) header_->GetItemAt(i)->SetInternVisible(false);
}

// The body mirrors only the wrap-content mode. It is switched to kWrapContent or back to 0 just
// when the two disagree, so going from one fixed width to another does not touch it.
// SetFixedHeight does the same for the height.
void CListUI::SetFixedWidth(int cx) {
  CVerticalLayoutUI::SetFixedWidth(cx);
  const bool wrap = GetWidthMode() == kWrapContent;
  if ((body_->GetWidthMode() == kWrapContent) != wrap) body_->SetFixedWidth(wrap ? kWrapContent : 0);
}

void CListUI::SetFixedHeight(int cy) {
  CVerticalLayoutUI::SetFixedHeight(cy);
  const bool wrap = GetHeightMode() == kWrapContent;
  if ((body_->GetHeightMode() == kWrapContent) != wrap) body_->SetFixedHeight(wrap ? kWrapContent : 0);
}

CControlUI* CListUI::GetItemAt(int index) const { return body_->GetItemAt(index); }
int CListUI::GetCount() const { return body_->GetCount(); }

// The header's index is its place among the list's own children, a header item's index is its
// place in the header, and for other controls it is the row number in the body. The three ranges
// overlap, so an index means nothing without the kind of control.
int CListUI::GetItemIndex(CControlUI* control) const {
  if (!control) return -1;
  if (control->GetInterface(u"ListHeader")) return CVerticalLayoutUI::GetItemIndex(control);
  if (isHeaderItem(control)) return header_ ? header_->GetItemIndex(control) : -1;
  return body_->GetItemIndex(control);
}

// Rows store their own index, so a change of order has to be followed by this or by an equal loop.
// Children that are not list items are skipped but still take up a number.
void CListUI::renumber(int from) {
  for (int i = std::max(from, 0); i < body_->GetCount(); ++i)
    if (IListItemUI* row = AsListItem(body_->GetItemAt(i))) row->SetIndex(i);
}

bool CListUI::SetItemIndex(CControlUI* control, int index) {
  if (!control) return false;
  if (control->GetInterface(u"ListHeader")) return CVerticalLayoutUI::SetItemIndex(control, index);
  if (isHeaderItem(control)) return header_ && header_->SetItemIndex(control, index);
  const int old = body_->GetItemIndex(control);
  if (old < 0 || index < 0 || index >= body_->GetCount()) return false;
  if (old == index) return true;
  // The current row is remembered by pointer, because its index may change even when another row
  // is the one being moved.
  CControlUI* current = curSel_ >= 0 ? body_->GetItemAt(curSel_) : nullptr;
  if (!body_->SetItemIndex(control, index)) return false;
  // Only the rows between the two places change their number. Moving row 5 to 2 renumbers 2 to 5,
  // and a current row 3 becomes 4.
  for (int i = std::min(old, index); i <= std::max(old, index); ++i)
    if (IListItemUI* row = AsListItem(body_->GetItemAt(i))) row->SetIndex(i);
  if (current) curSel_ = body_->GetItemIndex(current);
  return true;
}

bool CListUI::Add(CControlUI* control) {
  if (!control) return false;
  if (control->GetInterface(u"ListHeader")) {
    // Only a header without columns gives way to the new one. The old header is removed from the
    // layout before header_ is pointed at its successor.
    if (control != header_ && header_ && header_->GetCount() == 0) {
      CVerticalLayoutUI::Remove(header_);
      header_ = static_cast<CListHeaderUI*>(control->GetInterface(u"ListHeader"));
    }
    const bool added = CVerticalLayoutUI::AddAt(control, 0);
    info_.columns = headerColumns();
    return added;
  }
  if (isHeaderItem(control)) {
    if (!header_) return false;
    const bool added = header_->Add(control);
    info_.columns = headerColumns();
    return added;
  }
  if (IListItemUI* row = AsListItem(control)) {
    row->SetOwner(this);
    // The count is read before the row goes in and is therefore the index it will get: with three
    // rows present, the new one is told 3.
    row->SetIndex(GetCount());
  }
  return body_->Add(control);
}

bool CListUI::AddAt(CControlUI* control, int index) {
  if (!control) return false;
  if (control->GetInterface(u"ListHeader")) return Add(control);
  if (isHeaderItem(control)) {
    if (!header_) return false;
    const bool added = header_->AddAt(control, index);
    info_.columns = headerColumns();
    return added;
  }
  // Insertion comes first here, so a control the body refuses gets neither owner nor index and the
  // rows keep their numbers.
  if (!body_->AddAt(control, index)) return false;
  if (IListItemUI* row = AsListItem(control)) {
    row->SetOwner(this);
    row->SetIndex(index);
  }
  renumber(index + 1);
  // The selected row stays the same while its number moves: with row 3 current, an insert at 3
  // makes it row 4. No notification is sent for this.
  if (curSel_ >= index) ++curSel_;
  return true;
}

// Handles a header, a header item or a row. For a row, the remaining rows are renumbered before a
// new selection is made, so that handlers called by SelectItem meet rows with correct indexes.
bool CListUI::Remove(CControlUI* control) {
  if (!control) return false;
  if (control->GetInterface(u"ListHeader")) {
    // The list forgets a header it no longer holds, so nothing reaches it
    // once it is gone.
    if (control == header_) header_ = nullptr;
    const bool removed = CVerticalLayoutUI::Remove(control);
    info_.columns = headerColumns();
    return removed;
  }
  if (isHeaderItem(control)) {
    if (!header_) return false;
    const bool removed = header_->Remove(control);
    info_.columns = headerColumns();
    return removed;
  }
  const int index = body_->GetItemIndex(control);
  if (index < 0) return false;
  if (!body_->RemoveAt(index)) return false;
  renumber(index);
  if (index == curSel_ && curSel_ >= 0) {
    // Must be cleared before SelectItem. The row after the removed one has moved into the same
    // index, so with the old value still in place SelectItem would take it for already selected
    // and return without selecting it.
    curSel_ = -1;
    const int next = body_->FindSelectable(index, false);
    if (next >= 0) SelectItem(next, false);
  } else if (index < curSel_) {
    // A row above the current one went away: removing row 2 turns a current row 5 into 4.
    --curSel_;
  }
  if (index == expanded_) {
    expanded_ = -1;
  } else if (index < expanded_) {
    --expanded_;
  }
  return true;
}

// The index counts body rows only. Going through Remove keeps the numbering, the selection and the
// expanded row correct, which a direct call on the body would not.
bool CListUI::RemoveAt(int index) {
  CControlUI* control = body_->GetItemAt(index);
  return control && Remove(control);
}

// Empties the body but keeps the header and its columns. The indexes are reset first so that they
// never point past the rows, and no itemselect notification is sent.
void CListUI::RemoveAll() {
  curSel_ = -1;
  expanded_ = -1;
  body_->RemoveAll();
}

int CListUI::GetChildPadding() const { return body_->GetChildPadding(); }
void CListUI::SetChildPadding(int padding) { body_->SetChildPadding(padding); }
CUISize CListUI::GetScrollPos() const { return body_->GetScrollPos(); }
CUISize CListUI::GetScrollRange() const { return body_->GetScrollRange(); }
void CListUI::SetScrollPos(CUISize pos) { body_->SetScrollPos(pos); }
void CListUI::LineUp() { body_->LineUp(); }
void CListUI::LineDown() { body_->LineDown(); }
void CListUI::PageUp() { body_->PageUp(); }
void CListUI::PageDown() { body_->PageDown(); }
void CListUI::HomeUp() { body_->HomeUp(); }
void CListUI::EndDown() { body_->EndDown(); }
void CListUI::LineLeft() { body_->LineLeft(); }
void CListUI::LineRight() { body_->LineRight(); }
void CListUI::PageLeft() { body_->PageLeft(); }
void CListUI::PageRight() { body_->PageRight(); }
void CListUI::HomeLeft() { body_->HomeLeft(); }
void CListUI::EndRight() { body_->EndRight(); }
void CListUI::EnableScrollBar(bool vertical, bool horizontal) { body_->EnableScrollBar(vertical, horizontal); }
CScrollBarUI* CListUI::GetVerticalScrollBar() const { return body_->GetVerticalScrollBar(); }
CScrollBarUI* CListUI::GetHorizontalScrollBar() const { return body_->GetHorizontalScrollBar(); }
bool CListUI::HasVerticalScrollBar() const { return body_->HasVerticalScrollBar(); }
void CListUI::ScrollBy(int dx, int dy) { body_->ScrollBy(dx, dy); }
void CListUI::OnBodyScrolled(int, int) {}

// Scrolls by the smallest distance that brings the row into the body's visible area, and does
// nothing while no row is selected. SelectItem therefore sets curSel_ before calling it.
void CListUI::ScrollToItem(int index) {
  if (curSel_ < 0) return;
  CControlUI* row = body_->GetItemAt(index);
  if (!row) return;
  const CUIRect& r = row->GetPos();
  const CUIRect& body = body_->GetPos();
  const CUIRect inset = body_->GetInset();
  const int top = body.top + inset.top;
  int bottom = body.bottom - inset.bottom;
  CScrollBarUI* bar = body_->GetHorizontalScrollBar();
  // A visible horizontal bar covers the lower edge of the body, so its height does not count as
  // visible area.
  if (bar && bar->IsVisible()) bottom -= bar->GetFixedHeight();
  if (r.top >= top && r.bottom < bottom) return;
  // With a visible area from 100 to 300, a row at 80 to 110 gives -20 and one at 290 to 320 gives
  // 20. For a row that sticks out at both ends, the bottom edge decides.
  int change = r.top < top ? r.top - top : 0;
  if (r.bottom > bottom) change = r.bottom - bottom;
  const CUISize pos = body_->GetScrollPos();
  body_->SetScrollPos(CUISize(pos.cx, pos.cy + change));
}

// Moves the focus from the list to its selected row and reports whether it did. The first arrow
// key after the list got the focus thus only shows where the selection is; on the next one the
// list no longer has the focus, the result is false and the selection moves.
bool CListUI::FocusSelectedItem() {
  if (!manager_ || !manager_->IsFocusRectShown() || manager_->GetFocus() != this || curSel_ < 0) return false;
  CControlUI* row = body_->GetItemAt(curSel_);
  if (!row) return false;
  row->SetFocus();
  return true;
}

// Deselects the old row, then selects the new one if it is visible, enabled and a list item. When
// the new row does not qualify or refuses, the old selection is not restored and the list ends
// with none. A negative index is the way to clear the selection; it returns false and sends no
// notification.
bool CListUI::SelectItem(int index, bool takeFocus) {
  if (index == curSel_) return true;
  const int previous = curSel_;
  if (curSel_ >= 0) {
    if (IListItemUI* row = AsListItem(body_->GetItemAt(curSel_))) row->Select(false);
    curSel_ = -1;
  }
  if (index < 0) return false;
  CControlUI* control = body_->GetItemAt(index);
  if (!control || !control->IsVisible() || !control->IsEnabled()) return false;
  IListItemUI* row = AsListItem(control);
  if (!row) return false;
  // Set before Select so that the row already finds itself current in the list, and taken back if
  // it refuses.
  curSel_ = index;
  if (!row->Select(true)) {
    curSel_ = -1;
    return false;
  }
  ScrollToItem(index);
  if (takeFocus) control->SetFocus();
  // Carries the new index in wParam and the former one, or -1, in lParam. It comes last, when
  // selection, scrolling and focus are settled.
  if (manager_) manager_->SendNotify(this, u"itemselect", WPARAM(index), LPARAM(previous));
  return true;
}

bool CListUI::ExpandItem(int index, bool expand) {
  // In single mode the open row is closed first, whatever index is asked for: with row 2 open,
  // expanding row 5 closes 2 and then tracks 5.
  if (expanded_ >= 0 && !info_.multiExpanding) {
    if (IListItemUI* row = AsListItem(body_->GetItemAt(expanded_))) row->Expand(false);
    expanded_ = -1;
  }
  if (expand) {
    CControlUI* control = body_->GetItemAt(index);
    IListItemUI* row = AsListItem(control);
    if (!control || !control->IsVisible() || !row) return false;
    expanded_ = index;
    if (!row->Expand(true)) {
      expanded_ = -1;
      return false;
    }
  }
  // An expanded or collapsed row may have another height, so a new layout is needed and not just a
  // repaint.
  NeedUpdate();
  return true;
}

void CListUI::DoEvent(TEventRecordUI& event) {
  const int type = event.type;
  // A list that takes no mouse input passes mouse events up to its parent, so the parent can still
  // react to them.
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (parent_)
      parent_->DoEvent(event);
    else
      CVerticalLayoutUI::DoEvent(event);
    return;
  }
  if (type == kEventSetFocus || type == kEventKillFocus) {
    focused_ = type == kEventSetFocus;
    if (IsFocusRectShown()) Invalidate();
    return;
  }
  if (type == kEventKeyDown) {
    switch (event.key) {
      case kKeyReturn:
        // Return activates the current row; without one the key is still consumed and does not
        // reach the base class.
        if (CControlUI* row = curSel_ >= 0 ? body_->GetItemAt(curSel_) : nullptr) row->Activate();
        return;
      case kKeyPageUp: PageUp(); return;
      case kKeyPageDown: PageDown(); return;
      case kKeyHome: SelectItem(body_->FindSelectable(0, false), true); return;
      case kKeyEnd: SelectItem(body_->FindSelectable(GetCount() - 1, true), true); return;
      case kKeyUp:
        if (!FocusSelectedItem()) SelectItem(body_->FindSelectable(curSel_ - 1, false), true);
        return;
      case kKeyDown:
        if (!FocusSelectedItem()) SelectItem(body_->FindSelectable(curSel_ + 1, true), true);
        return;
      default: break;
    }
  }
  if (type == kEventScrollWheel && !ignoreScrollWheel_) {
    // The wheel moves the selection when scrollSelect_ is set and otherwise scrolls by a line.
    // With ignoreScrollWheel_ the whole block is skipped and the event goes to the base class.
    const WPARAM code = event.wParam & 0xFFFF;
    if (code == kListWheelUp) {
      if (scrollSelect_)
        SelectItem(body_->FindSelectable(curSel_ - 1, false), true);
      else
        LineUp();
      return;
    }
    if (code == kListWheelDown) {
      if (scrollSelect_)
        SelectItem(body_->FindSelectable(curSel_ + 1, true), true);
      else
        LineDown();
      return;
    }
  }
  CVerticalLayoutUI::DoEvent(event);
}

// Names are compared exactly, case included. The two tables cover the attributes that merely store
// a value and repaint; the chain after them handles those with other effects, and a name found
// nowhere goes to the base class.
void CListUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (!name || !value) return;
  const CUIString key(name);
  struct Colour {
    const char16_t* name;
    ThemeColorValue* field;
  };
  const Colour colours[] = {
      {u"itemtextcolor", &info_.textColor},
      {u"itembkcolor", &info_.bkColor},
      {u"itemhottextcolor", &info_.hotTextColor},
      {u"itemhotbkcolor", &info_.hotBkColor},
      {u"itemdisabledtextcolor", &info_.disabledTextColor},
      {u"itemdisabledbkcolor", &info_.disabledBkColor},
      {u"itemlinecolor", &info_.lineColor},
      {u"keyboardhighlightcolor", &info_.keyboardHighlightColor},
  };
  for (const Colour& colour : colours)
    if (key == colour.name) {
      *colour.field = ParseColorValue(value);
      Invalidate();
      return;
    }
  struct Image {
    const char16_t* name;
    CUIString* field;
  };
  const Image images[] = {{u"itembkimage", &info_.bkImage},
                          {u"itemselectedimage", &info_.selectedImage},
                          {u"itemhotimage", &info_.hotImage},
                          {u"itemdisabledimage", &info_.disabledImage}};
  for (const Image& image : images)
    if (key == image.name) {
      *image.field = value;
      Invalidate();
      return;
    }
  if (key == u"header") {
    // Only the exact value hidden hides the header; another value shows it.
    if (header_) header_->SetVisible(CUIString(u"hidden") != value);
  } else if (key == u"headerbkimage") {
    if (header_) header_->SetBkImage(value);
  } else if (key == u"scrollselect") {
    scrollSelect_ = IsTrueValue(value);
  } else if (key == u"multiexpanding") {
    info_.multiExpanding = IsTrueValue(value);
  } else if (key == u"itemfont") {
    info_.font = ParseIntValue(value);
  } else if (key == u"itemalign") {
    info_.textStyle = ApplyAlignValue(info_.textStyle, value);
  } else if (key == u"itemendellipsis") {
    info_.textStyle = IsTrueValue(value) ? info_.textStyle | kDrawEndEllipsis : info_.textStyle & ~kDrawEndEllipsis;
  } else if (key == u"itemtextpadding") {
    info_.textPadding = ParseScaledRect(value);
    // Padding can change the size of a row, so this asks for a layout where the colours only
    // repaint.
    NeedUpdate();
  } else if (key == u"itemselectedtextcolor") {
    // The selected colours are stored as resolved numbers, unlike the colours in the table, which
    // stay ThemeColorValue and are resolved when a row is painted.
    info_.selectedTextColor = ParseColorValue(value).GetColor();
    Invalidate();
  } else if (key == u"itemselectedbkcolor") {
    info_.selectedBkColor = ParseColorValue(value).GetColor();
    Invalidate();
  } else if (key == u"itemaltbk") {
    info_.alternateBk = IsTrueValue(value);
    Invalidate();
  } else if (key == u"itemlineheight") {
    info_.lineHeight = ParseScaledIntY(value);
    Invalidate();
  } else if (key == u"itemheight") {
    info_.itemHeight = ParseScaledIntY(value);
  } else if (key == u"itemminheight") {
    info_.itemMinHeight = ParseScaledIntY(value);
  } else if (key == u"itemaxheight") {
    info_.itemMaxHeight = ParseScaledIntY(value);
  } else if (key == u"listbottomemptyheight") {
    body_->SetBottomEmptyHeight(ParseScaledIntY(value));
  } else if (key == u"showitemline") {
    const bool show = IsTrueValue(value);
    if (show != info_.showItemLine) {
      info_.showItemLine = show;
      Invalidate();
    }
  } else if (key == u"itemshowhtml") {
    const bool show = IsTrueValue(value);
    if (show != info_.showHtml) {
      info_.showHtml = show;
      NeedUpdate();
    }
  } else if (key == u"showkeyboardhighlight") {
    info_.showKeyboardHighlight = IsTrueValue(value);
    Invalidate();
  } else if (key == u"ignorescrollwheel") {
    ignoreScrollWheel_ = IsTrueValue(value);
  } else {
    CVerticalLayoutUI::SetAttribute(name, value);
  }
}

// Works in two passes. The first adds up the fixed heights, counts the rows that estimate 0 and
// finds the widest need; the second places the rows and gives the zero-height ones the space left
// over. The scroll bars are updated last from the totals.
void CListBodyUI::SetPos(RECT rect) {
  CControlUI::SetPos(rect);
  CUIRect rc = contentRect(true);
  CListHeaderUI* header = owner_ ? owner_->GetHeader() : nullptr;
  const int lineHeight = owner_ ? owner_->GetListInfo()->lineHeight : 0;
  int available = rc.GetWidth();
  // While the bar is shown, rows are laid out over the full scrollable width: a view of 300 with a
  // scroll range of 200 gives 500.
  if (barShown(horizontalBar_)) available += horizontalBar_->GetScrollRange();
  const int availableHeight = rc.GetHeight();

  // Rows are summed in 64 bits: thousands of tall rows pass the int range.
  int64_t fixedHeight = 0;
  int stretchable = 0;
  int counted = 0;
  int neededWidth = 0;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = GetItemAt(i);
    if (!item->IsVisible() || item->IsFloat()) continue;
    const CUISize size = item->EstimateSize(CUISize(available, availableHeight));
    int height = size.cy;
    if (height == 0)
      ++stretchable;
    else
      height = bodyClampHeight(item, height);
    const CUIRect pad = item->GetPadding();
    fixedHeight += int64_t{pad.top} + height + pad.bottom;
    neededWidth = std::max(neededWidth, bodyClampWidth(item, std::max(size.cx, 0)));
    ++counted;
  }
  // Lines and child padding lie between rows, so three rows with a line height of 1 and a padding
  // of 4 add 2 * 5 = 10.
  fixedHeight += int64_t{counted - 1} * (int64_t{lineHeight} + childPadding_);
  // Once the header has columns, its estimated width replaces the widest row as the needed width,
  // so that rows and columns scroll over the same range.
  if (header && header->GetCount() > 0)
    neededWidth = std::max(0, header->EstimateSize(CUISize(rc.GetWidth(), rc.GetHeight())).cx);
  const int stretch =
      stretchable > 0 ? SaturatedInt(std::max<int64_t>(0, (availableHeight - fixedHeight) / stretchable)) : 0;

  // Scrolling is applied by starting higher up: with the top at 50 and a scroll position of 120,
  // the first row starts at -70.
  int64_t y = rc.top - (barShown(verticalBar_) ? verticalBar_->GetScrollPos() : 0);
  const int x = rc.left - (barShown(horizontalBar_) ? horizontalBar_->GetScrollPos() : 0);
  int64_t remaining = availableHeight;
  int64_t remainingFixed = fixedHeight;
  int64_t neededHeight = 0;
  int stretchSeen = 0;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = GetItemAt(i);
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    const CUIRect pad = item->GetPadding();
    remaining -= pad.top;
    int height = item->EstimateSize(CUISize(available, SaturatedInt(remaining))).cy;
    if (height == 0) {
      ++stretchSeen;
      // The last stretching row takes what is left, so the division loses no pixel. For a height
      // of 301, one fixed row of 100 and two stretching rows without gaps, stretch is 201 / 2 =
      // 100 and the last row gets 101.
      height = stretchSeen == stretchable ? SaturatedInt(std::max<int64_t>(0, remaining - pad.bottom - remainingFixed))
                                          : stretch;
    } else {
      remainingFixed -= height;
    }
    height = bodyClampHeight(item, height);
    // A row fills at least the available width less its padding and grows to neededWidth when that
    // is larger, before its own limits apply.
    const int width = bodyClampWidth(item, std::max(available - pad.left - pad.right, neededWidth));
    item->SetPos(RECT{x + pad.left, SaturatedInt(y + pad.top), x + pad.left + width,
                      SaturatedInt(y + pad.top + height + pad.bottom)});
    y += int64_t{lineHeight} + pad.top + height + pad.bottom + childPadding_;
    neededHeight += int64_t{pad.top} + height + pad.bottom;
    remaining -= int64_t{pad.bottom} + height + lineHeight + childPadding_;
  }
  // The extra space at the bottom counts towards the scroll range only; no row is placed in it or
  // stretched over it.
  neededHeight += int64_t{counted - 1} * (int64_t{lineHeight} + childPadding_) + bottomEmptyHeight_;

  if (horizontalBar_) {
    if (neededWidth > rc.GetWidth()) {
      // A bar that appears or disappears changes the height left for rows, so rc is corrected here
      // before ProcessScrollBar gets it.
      if (!horizontalBar_->IsVisible()) {
        horizontalBar_->SetVisible(true);
        horizontalBar_->SetScrollPos(0);
        rc.bottom -= horizontalBar_->GetFixedHeight();
      }
      horizontalBar_->SetScrollRange(neededWidth - rc.GetWidth());
    } else if (horizontalBar_->IsVisible()) {
      horizontalBar_->SetVisible(false);
      horizontalBar_->SetScrollRange(0);
      horizontalBar_->SetScrollPos(0);
      rc.bottom += horizontalBar_->GetFixedHeight();
    }
  }
  ProcessScrollBar(rc, neededWidth, SaturatedInt(neededHeight));
}

// Events go to the list, which holds the selection. The list ends with its base class's DoEvent
// and not with the body's, so an event does not circle back here.
void CListBodyUI::DoEvent(TEventRecordUI& event) {
  if (owner_)
    owner_->DoEvent(event);
  else
    CControlUI::DoEvent(event);
}

// Moves the rows by the difference instead of running the layout again. The distance is read back
// from the bars: if 130 is asked for at position 90 and the bar settles at 100, the rows move up
// by 10.
void CListBodyUI::SetScrollPos(CUISize pos) {
  int dx = 0, dy = 0;
  if (barShown(verticalBar_)) {
    const int old = verticalBar_->GetScrollPos();
    verticalBar_->SetScrollPos(pos.cy);
    dy = verticalBar_->GetScrollPos() - old;
  }
  if (barShown(horizontalBar_)) {
    const int old = horizontalBar_->GetScrollPos();
    horizontalBar_->SetScrollPos(pos.cx);
    dx = horizontalBar_->GetScrollPos() - old;
  }
  // Called with the requested position before the check for movement, so the owner hears of a
  // request that moves nothing as well.
  if (owner_) owner_->OnBodyScrolled(pos.cx, pos.cy);
  if (dx == 0 && dy == 0) return;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = GetItemAt(i);
    if (!item->IsVisible() || item->IsFloat()) continue;
    CUIRect r = item->GetPos();
    r.Offset(-dx, -dy);
    item->SetPos(r);
  }
  Invalidate();
  CListHeaderUI* header = owner_ ? owner_->GetHeader() : nullptr;
  // The columns follow only a horizontal move; after a vertical one their rectangles are still
  // right.
  if (dx == 0 || !header) return;
  TListInfoRecordUI* info = owner_->GetListInfo();
  info->columns = std::min(header->GetCount(), kListMaxColumns);
  // As in the list's SetPos, items of a hidden header are shown internally for the loop, which
  // would otherwise skip them and leave old rectangles in the record.
  const bool hidden = !header->IsVisible();
  if (hidden)
    for (int i = 0; i < header->GetCount(); ++i) header->GetItemAt(i)->SetInternVisible(true);
  for (int i = 0; i < info->columns; ++i) {
    CControlUI* item = header->GetItemAt(i);
    if (!item->IsVisible() || item->IsFloat()) continue;
    CUIRect r = item->GetPos();
    r.Offset(-dx, 0);
    item->SetPos(r);
    info->columnRects[i] = item->GetPos();
  }
  if (hidden)
    for (int i = 0; i < header->GetCount(); ++i) header->GetItemAt(i)->SetInternVisible(false);
}

}  // namespace UiLib
