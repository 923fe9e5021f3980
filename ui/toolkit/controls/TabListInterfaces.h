// What the tab strip and its items know of each other: the strip's four
// operations an item calls, the item's seven, and the shared record of
// fonts, colours and images every item paints from.
#pragma once

#include <cstdint>

#include "ui/toolkit/core/UIRect.h"
#include "ui/toolkit/core/UIString.h"
#include "ui/toolkit/manager/ControlUI.h"
#include "ui/toolkit/theme/ThemeColorValue.h"

namespace UiLib {

struct TTabListInfoRecordUI {
  int font = -1;
  uint32_t textStyle = 4;  // vertically centred, left
  CUIRect textPadding;
  ThemeColorValue textColor{0xFF000000};
  ThemeColorValue bkColor;
  CUIString bkImage;
  ThemeColorValue selectedTextColor{0xFF000000};
  ThemeColorValue selectedBkColor{0xFFC1E3FF};
  CUIString selectedImage;
  ThemeColorValue hotTextColor{0xFF000000};
  ThemeColorValue hotBkColor{0xFFE9F5FF};
  ThemeColorValue pushedBkColor;
  CUIString hotImage;
  uint32_t lineColor = 0;
  // No separator line until a width is set ("itemlinewidth").
  int lineWidth = 0;
};

class ITabListOwnerUI {
 public:
  virtual TTabListInfoRecordUI* GetListInfo() = 0;
  virtual int GetCurSel() const = 0;
  virtual bool SelectItem(int index, bool takeFocus = false) = 0;
  virtual void DoEvent(TEventRecordUI& event) = 0;

 protected:
  ~ITabListOwnerUI() = default;
};

class ITabListItemUI {
 public:
  virtual int GetIndex() const = 0;
  virtual void SetIndex(int index) = 0;
  virtual ITabListOwnerUI* GetOwner() = 0;
  virtual void SetOwner(CControlUI* owner) = 0;
  virtual bool IsSelected() const = 0;
  virtual bool Select(bool select = true) = 0;
  virtual void DrawItemText(HDC dc, const RECT& rect) = 0;

 protected:
  ~ITabListItemUI() = default;
};

// The list's rows answer "ListItem" and "IListOwner" too, with interfaces
// of their own: these give the strip's interfaces only of a control that
// answers the name and really has them, and null otherwise.
inline ITabListItemUI* AsTabListItem(CControlUI* control) {
  return control && control->GetInterface(u"ListItem") ? dynamic_cast<ITabListItemUI*>(control) : nullptr;
}
inline ITabListOwnerUI* AsTabListOwner(CControlUI* control) {
  return control && control->GetInterface(u"IListOwner") ? dynamic_cast<ITabListOwnerUI*>(control) : nullptr;
}

}  // namespace UiLib
