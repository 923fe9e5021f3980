/*
 * Holds rows as child controls, remembers the current one by index and shows the list in a pop-up
 * window. Keys, the wheel and the removal of the current row end in SelectItem, which moves the
 * selection and notifies, while Activate opens the pop-up. Adding, moving and removing rows
 * renumbers them and shifts curSel_, so that it goes on naming the same row while that row exists.
 * The closed combo paints a state image and the current row alone.
 */
#include "ui/toolkit/controls/ComboUI.h"

#include "platform/window/WindowClasses.h"
#include "ui/toolkit/controls/ComboWnd.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/ScaledInt.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {
namespace {

namespace win = platform::window;

constexpr int kComboDropBoxHeight = 150;
// What a combo without a fixed height adds to the default font's height.
constexpr int kComboHeightExtra = 12;

// Hexadecimal ARGB with one optional leading "#"; anything else (a theme
// reference among it) is no colour.
uint32_t parseHexColour(const char16_t* value) {
  if (*value == u'#') ++value;
  if (!*value) return 0;
  uint32_t colour = 0;
  for (; *value; ++value) {
    const char16_t c = *value;
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return 0;
    // Each digit moves the earlier ones up four bits: FF8000 gives 0x00FF8000, with a zero alpha
    // byte, and beyond eight digits the first ones are lost.
    colour = (colour << 4) | uint32_t(digit);
  }
  return colour;
}

}  // namespace

CComboUI::CComboUI() {
  dropBoxSize_ = CUISize(0, CDPI::GetInstance().ScaleY(kComboDropBoxHeight));
  info_.keyboardHighlightColor = ThemeColorValue(0);
}

CComboUI::~CComboUI() {
  // The pop-up's last messages reach back into this combo and its rows:
  // they come back and the window goes before any of them is deleted.
  ClosePopup(false);
}

void CComboUI::ClosePopup(bool refocus) {
  if (!popup_) return;
  CComboWnd* popup = popup_;
  // Cleared before the window closes: closing can call back into the combo, and such a call must
  // find no pop-up, or it would close it a second time.
  popup_ = nullptr;
  popup->CloseNow();
  state_ &= ~kStatePushed;
  if (refocus) SetFocus();
}

const char16_t* CComboUI::GetClass() const { return u"ComboUI"; }

void* CComboUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"Combo")) return this;
  // The cast picks the address of the IListOwnerUI base, which can differ from this; a void
  // pointer loses the type, so the caller could not correct it.
  if (SameText(name, u"IListOwner")) return static_cast<IListOwnerUI*>(this);
  return CContainerUI::GetInterface(name);
}

uint32_t CComboUI::GetControlFlags() const { return kControlTabStop; }

void CComboUI::renumberFrom(int index) {
  // Children that are not list items are passed over but still take up an index.
  for (int i = index; i < GetCount(); ++i)
    if (IListItemUI* row = AsListItem(GetItemAt(i))) row->SetIndex(i);
}

bool CComboUI::SelectItem(int index, bool takeFocus) {
  if (popup_) popup_->Close();
  // Choosing the current row again succeeds without a notification.
  if (index == curSel_) return true;
  const int previous = curSel_;
  if (curSel_ >= 0) {
    CControlUI* current = GetItemAt(curSel_);
    if (!current) return false;
    if (IListItemUI* row = AsListItem(current)) row->Select(false);
    // The old row is let go before the new one is checked, so a call that fails below, for a
    // hidden or disabled row say, leaves nothing selected.
    curSel_ = -1;
  }
  if (index < 0 || GetCount() == 0) return false;
  // An index past the end means the last row: with 5 rows, 9 becomes 4.
  if (index >= GetCount()) index = GetCount() - 1;
  CControlUI* control = GetItemAt(index);
  if (!control || !control->IsVisible() || !control->IsEnabled()) return false;
  IListItemUI* row = AsListItem(control);
  if (!row) return false;
  // Stored ahead of the calls below, so code they reach already reads the new index.
  curSel_ = index;
  if (popup_ || takeFocus) control->SetFocus();
  row->Select(true);
  if (manager_) manager_->SendNotify(this, u"itemselect", WPARAM(curSel_), LPARAM(previous));
  Invalidate();
  return true;
}

bool CComboUI::SetItemIndex(CControlUI* control, int index) {
  const int old = GetItemIndex(control);
  if (old < 0 || old == index) return old == index;
  // The row is remembered by pointer, since the move can change its index even when another row is
  // the one moved.
  CControlUI* current = curSel_ >= 0 ? GetItemAt(curSel_) : nullptr;
  if (!CContainerUI::SetItemIndex(control, index)) return false;
  // Rows in front of both positions keep their numbers: a move from 4 to 1 renumbers from 1 on.
  renumberFrom(std::min(old, index));
  if (current) curSel_ = GetItemIndex(current);
  return true;
}

bool CComboUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

bool CComboUI::AddAt(CControlUI* control, int index) {
  ClosePopup();
  if (!CContainerUI::AddAt(control, index)) return false;
  if (IListItemUI* row = AsListItem(control)) row->SetOwner(this);
  renumberFrom(index);
  // A row put at or before the current one pushes it down: with 2 current, adding at 1 makes it 3,
  // adding at 3 leaves it.
  if (curSel_ >= index) ++curSel_;
  return true;
}

bool CComboUI::RemoveAt(int index) {
  CControlUI* control = GetItemAt(index);
  return control && Remove(control);
}

bool CComboUI::Remove(CControlUI* control) {
  const int index = GetItemIndex(control);
  if (index < 0) return false;
  // An open pop-up holds the rows: it lets go of them before one goes.
  ClosePopup();
  if (!CContainerUI::Remove(control)) return false;
  renumberFrom(index);
  if (index == curSel_) {
    // Reset first, because the index now belongs to the row that moved up; SelectItem would
    // otherwise take it as already selected, or deselect the wrong row.
    curSel_ = -1;
    SelectItem(FindSelectable(index, false));
  } else if (index < curSel_) {
    --curSel_;
  }
  return true;
}

void CComboUI::RemoveAll() {
  ClosePopup();
  curSel_ = -1;
  CContainerUI::RemoveAll();
}

bool CComboUI::Activate() {
  if (!CControlUI::Activate()) return false;
  // An open pop-up counts as success, and no second one is made. If no window comes into being,
  // the object is deleted and the pointer cleared, leaving a later call free to try again.
  if (popup_) return true;
  popup_ = new CComboWnd;
  popup_->Init(this);
  if (!popup_->GetHWND()) {
    delete popup_;
    popup_ = nullptr;
    return false;
  }
  if (manager_) manager_->SendNotify(this, u"dropdown");
  Invalidate();
  return true;
}

CUIString CComboUI::GetText() const {
  if (curSel_ < 0) return CUIString();
  CControlUI* row = GetItemAt(curSel_);
  return row ? row->GetText() : CUIString();
}

void CComboUI::SetPos(RECT rect) {
  // Closed, the rows take no room: only the current one's text shows.
  for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetPos(RECT{0, 0, 0, 0});
  // The base control's version is called, passing over the container's layout, which could give
  // the rows room again.
  CControlUI::SetPos(rect);
}

void CComboUI::SetEnabled(bool enabled) {
  CContainerUI::SetEnabled(enabled);
  if (!IsEnabled()) state_ = 0;
}

void CComboUI::DoEvent(TEventRecordUI& event) {
  if (!IsMouseEnabled() && IsMouseEvent(event.type)) {
    if (parent_)
      parent_->DoEvent(event);
    else
      CContainerUI::DoEvent(event);
    return;
  }
  switch (event.type) {
    case kEventSetFocus:
    case kEventKillFocus: Invalidate(); break;
    case kEventButtonDown:
      if (IsEnabled()) {
        Activate();
        // Pushed stays until ClosePopup takes it back; pressed ends with the button up.
        state_ |= kStatePushed | kStatePressed;
      }
      return;
    case kEventButtonUp:
      if (state_ & kStatePressed) {
        state_ &= ~kStatePressed;
        Invalidate();
      }
      return;
    case kEventMouseMove:
    case kEventContextMenu: return;
    case kEventKeyDown:
      switch (event.key) {
        case 0x73: Activate(); return;  // F4
        case kKeyUp:
        // Page keys step like the arrows. Keyboard moves pass true so that the new row takes the
        // focus; the wheel below does not ask for it.
        case kKeyPageUp: SelectItem(FindSelectable(curSel_ - 1, false), true); return;
        case kKeyDown:
        case kKeyPageDown: SelectItem(FindSelectable(curSel_ + 1, true), true); return;
        case kKeyHome: SelectItem(FindSelectable(0, false), true); return;
        case kKeyEnd: SelectItem(FindSelectable(GetCount() - 1, true), true); return;
        default: break;
      }
      break;
    case kEventScrollWheel:
      if (win::LOWORD(event.wParam) == 1)
        SelectItem(FindSelectable(curSel_ + 1, true));
      else
        SelectItem(FindSelectable(curSel_ - 1, false));
      return;
    case kEventMouseEnter:
      if (rects::contains(item_, event.mousePoint) && !(state_ & kStateHot)) {
        state_ |= kStateHot;
        Invalidate();
      }
      return;
    case kEventMouseLeave:
      if (state_ & kStateHot) {
        state_ &= ~kStateHot;
        Invalidate();
      }
      return;
    default: break;
  }
  CControlUI::DoEvent(event);
}

void CComboUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (!name || !value) return;
  const CUIString key(name);
  struct Image {
    const char16_t* name;
    CUIString* field;
  };
  const Image images[] = {{u"normalimage", &normalImage_},
                          {u"hotimage", &hotImage_},
                          {u"pushedimage", &pushedImage_},
                          {u"focusedimage", &focusedImage_},
                          {u"disabledimage", &disabledImage_},
                          {u"itembkimage", &info_.bkImage},
                          {u"itemselectedimage", &info_.selectedImage},
                          {u"itemhotimage", &info_.hotImage},
                          {u"itemdisabledimage", &info_.disabledImage}};
  for (const Image& image : images)
    if (key == image.name) {
      *image.field = value;
      Invalidate();
      return;
    }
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
  };
  for (const Colour& colour : colours)
    if (key == colour.name) {
      *colour.field = ThemeColorValue(parseHexColour(value));
      if (key == u"itemtextcolor") Invalidate();
      return;
    }
  if (key == u"textpadding") {
    comboTextPadding_ = ParseScaledRect(value);
    Invalidate();
  } else if (key == u"dropbox") {
    dropBox_ = value;
  } else if (key == u"dropboxsize") {
    const char16_t* p = value;
    dropBoxSize_.cx = ParseScaledIntX(p, &p);
    // In 200,150 the first number stops at the comma, which p + 1 skips. A value with one number
    // leaves the height as it was.
    if (*p) dropBoxSize_.cy = ParseScaledIntY(p + 1, &p);
  } else if (key == u"itemfont") {
    info_.font = ParseIntValue(value);
  } else if (key == u"itemalign") {
    info_.textStyle = ApplyAlignValue(info_.textStyle, value);
  } else if (key == u"itemtextpadding") {
    info_.textPadding = ParseScaledRect(value);
    Invalidate();
  } else if (key == u"itemselectedtextcolor") {
    info_.selectedTextColor = parseHexColour(value);
  } else if (key == u"itemselectedbkcolor") {
    info_.selectedBkColor = parseHexColour(value);
  } else if (key == u"itemaltbk") {
    info_.alternateBk = IsTrueValue(value);
  } else if (key == u"itemshowhtml") {
    const bool show = IsTrueValue(value);
    if (show != info_.showHtml) {
      info_.showHtml = show;
      Invalidate();
    }
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

CUISize CComboUI::EstimateSize(CUISize available) {
  if (fixedSize_.cy != 0) return CControlUI::EstimateSize(available);
  const int height = manager_ ? int(manager_->GetDefaultFontInfo().metrics.tmHeight) : 0;
  // A font 16 high gives 28 at normal scale; without a manager just the scaled extra is left.
  return CUISize(fixedSize_.cx, height + CDPI::GetInstance().ScaleY(kComboHeightExtra));
}

// Going straight to the base control keeps the container from painting the rows inside the closed
// combo.
void CComboUI::DoPaint(HDC dc, const RECT& paint) { CControlUI::DoPaint(dc, paint); }

bool CComboUI::drawState(HDC dc, CUIString& image) {
  if (image.IsEmpty()) return false;
  if (DrawImage(dc, image.GetData())) return true;
  image.Empty();
  return false;
}

void CComboUI::PaintStatusImage(HDC dc) {
  state_ = IsFocused() ? state_ | kStateFocused : state_ & ~kStateFocused;
  state_ = IsEnabled() ? state_ & ~kStateDisabled : state_ | kStateDisabled;
  CUIString* image = nullptr;
  if (state_ & kStateDisabled)
    image = &disabledImage_;
  else if (state_ & kStatePushed)
    image = &pushedImage_;
  else if (state_ & kStateHot)
    image = &hotImage_;
  else if (state_ & kStateFocused)
    image = &focusedImage_;
  // A state image that is unset or fails gives way to the normal one, which is otherwise not
  // drawn.
  if (image && drawState(dc, *image)) return;
  drawState(dc, normalImage_);
}

void CComboUI::paintCurrentItem(HDC dc, const RECT& rect) {
  CControlUI* current = curSel_ >= 0 ? GetItemAt(curSel_) : nullptr;
  if (!current) return;
  if (IListItemUI* row = AsListItem(current)) {
    row->DrawItemText(dc, rect);
    return;
  }
  const RECT old = current->GetPos();
  // A control that is no list item is lent the rectangle for one paint and then put back, so the
  // closed combo's rows keep taking no room.
  current->SetPos(rect);
  current->DoPaint(dc, rect);
  current->SetPos(old);
}

void CComboUI::PaintText(HDC dc) {
  RECT rect = item_;
  rect.left += comboTextPadding_.left;
  rect.top += comboTextPadding_.top;
  rect.right -= comboTextPadding_.right;
  rect.bottom -= comboTextPadding_.bottom;
  paintCurrentItem(dc, rect);
}

}  // namespace UiLib
