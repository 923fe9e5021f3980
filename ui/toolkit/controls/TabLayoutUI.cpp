/*
 * Keeps one index, current_, in step with a container's pages and lays out the page it names.
 * Adding and removing pages shift that index or hide the newcomer; SelectItem moves it, shows the
 * page, gives it focus and lays it out again through SetPos. SetPos places the current page and
 * any visible floating ones, so current_ has to be right before a layout is asked for.
 */
#include "ui/toolkit/controls/TabLayoutUI.h"

#include <algorithm>

#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {

const char16_t* CTabLayoutUI::GetClass() const { return u"TabLayoutUI"; }

void* CTabLayoutUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"TabLayout")) return this;
  return CContainerUI::GetInterface(name);
}

// The container's Add inserts through the virtual AddAt: go round it, so a
// page is counted once.
bool CTabLayoutUI::Add(CControlUI* control) {
  if (!CContainerUI::AddAt(control, GetCount())) return false;
  // The first page that arrives visible becomes current; one that arrives hidden leaves current_
  // at -1 for a later page.
  if (current_ == -1 && control->IsVisible())
    current_ = GetItemIndex(control);
  else
    control->SetVisible(false);
  return true;
}

bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
  if (!CContainerUI::AddAt(control, index)) return false;
  if (current_ == -1 && control->IsVisible()) {
    current_ = GetItemIndex(control);
  } else {
    control->SetVisible(false);
    // An insert at or before the current page pushes that page along: with current_ at 2, an
    // insert at 1 makes it 3.
    if (index <= current_) ++current_;
  }
  return true;
}

bool CTabLayoutUI::Remove(CControlUI* control) {
  if (!control) return false;
  // Taken before the removal, since afterwards the page can no longer be found.
  const int index = GetItemIndex(control);
  if (!CContainerUI::Remove(control)) return false;
  if (index == current_) {
    if (GetCount() > 0) {
      // Page 0 takes over here without a "tabselect" notification and without a call to SetFocus.
      current_ = 0;
      GetItemAt(0)->SetVisible(true);
    } else {
      current_ = -1;
    }
    layOut();
  } else if (index < current_) {
    --current_;
  }
  return true;
}

void CTabLayoutUI::RemoveAll() {
  current_ = -1;
  CContainerUI::RemoveAll();
  layOut();
}

bool CTabLayoutUI::SelectItem(int index, bool) {
  if (index < 0 || index >= GetCount()) return false;
  if (index == current_) return true;
  const int previous = current_;
  // Set before the loop, because the SetPos call inside it lays out the page that current_ names.
  current_ = index;
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* page = GetItemAt(i);
    if (i != index) {
      page->SetVisible(false);
      continue;
    }
    page->SetVisible(true);
    page->SetFocus();
    SetPos(item_);
  }
  if (manager_) {
    // The page took the focus: it goes on to the page's first tab stop.
    manager_->RefreshFocus();
    manager_->SendNotify(this, u"tabselect", WPARAM(current_), LPARAM(previous));
  }
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* page, bool takeFocus) {
  const int index = GetItemIndex(page);
  return index >= 0 && SelectItem(index, takeFocus);
}

void CTabLayoutUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (CUIString(u"selectedid") == name) SelectItem(ParseIntValue(value));
  CContainerUI::SetAttribute(name, value);
}

void CTabLayoutUI::SetPos(RECT rect) {
  CControlUI::SetPos(rect);
  const CUIRect content = contentRect();
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* page = ownItemAt(i);
    if (!page->IsVisible()) continue;
    if (page->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    if (i != current_) continue;
    const CUIRect padding = page->GetPadding();
    const RECT r{content.left + padding.left, content.top + padding.top, content.right - padding.right,
                 content.bottom - padding.bottom};
    const int roomX = std::max<int>(0, r.right - r.left);
    const int roomY = std::max<int>(0, r.bottom - r.top);
    CUISize size = page->EstimateSize(CUISize(roomX, roomY));
    // A size of 0 means the page takes the room there is. The limits come after, so in a room of
    // 300 a page with a maximum of 200 gets 200.
    if (size.cx == 0) size.cx = roomX;
    if (size.cy == 0) size.cy = roomY;
    size.cx = std::min(std::max<int>(size.cx, page->GetMinWidth()), page->GetMaxWidth());
    size.cy = std::min(std::max<int>(size.cy, page->GetMinHeight()), page->GetMaxHeight());
    page->SetPos(RECT{r.left, r.top, r.left + size.cx, r.top + size.cy});
  }
}

}  // namespace UiLib
