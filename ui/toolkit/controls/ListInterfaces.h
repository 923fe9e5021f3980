// What the rows of a list-like control and their owner know of each other:
// the owner's four operations a row calls, the list's own, the row
// interface, the optional cell-text callback and the shared record of row
// colours, images, fonts and column positions every row paints from.
#pragma once

#include <cstdint>

#include "ui/toolkit/core/UIRect.h"
#include "ui/toolkit/core/UIString.h"
#include "ui/toolkit/manager/ControlUI.h"
#include "ui/toolkit/theme/ThemeColorValue.h"

namespace UiLib {

class CListHeaderUI;
class CListBodyUI;
class CContainerUI;

inline constexpr int kListMaxColumns = 32;

struct TListInfoRecordUI {
  int columns = 0;
  CUIRect columnRects[kListMaxColumns];
  int font = -1;
  uint32_t textStyle = 4;  // vertically centred, left
  CUIRect textPadding;
  ThemeColorValue textColor{0xFF000000};
  ThemeColorValue bkColor;
  CUIString bkImage;
  bool alternateBk = false;
  uint32_t selectedTextColor = 0xFF000000;
  uint32_t selectedBkColor = 0xFFC1E3FF;
  CUIString selectedImage;
  ThemeColorValue hotTextColor{0xFF000000};
  ThemeColorValue hotBkColor{0xFFE9F5FF};
  ThemeColorValue pushedBkColor;
  CUIString hotImage;
  CUIString pushedImage;
  ThemeColorValue disabledTextColor{0xFFCCCCCC};
  ThemeColorValue disabledBkColor{0xFFFFFFFF};
  CUIString disabledImage;
  ThemeColorValue lineColor;
  int lineHeight = 0;
  int itemHeight = 0;
  int itemMinHeight = 0;
  int itemMaxHeight = 0;
  bool showHtml = false;
  bool multiExpanding = false;
  bool showItemLine = false;
  bool showKeyboardHighlight = false;
  ThemeColorValue keyboardHighlightColor{0xFFE9F5FF};
};

class IListOwnerUI {
 public:
  virtual TListInfoRecordUI* GetListInfo() = 0;
  virtual int GetCurSel() const = 0;
  virtual bool SelectItem(int index, bool takeFocus = false) = 0;
  virtual void DoEvent(TEventRecordUI& event) = 0;

 protected:
  ~IListOwnerUI() = default;
};

class IListUI;

class IListTextCallbackUI {
 public:
  // The cell's text, owned by the callback.
  virtual const char16_t* GetItemText(CControlUI* list, int row, int column) = 0;

 protected:
  ~IListTextCallbackUI() = default;
};

class IListUI : public IListOwnerUI {
 public:
  virtual CListHeaderUI* GetHeader() const = 0;
  virtual CContainerUI* GetList() const = 0;
  virtual IListTextCallbackUI* GetTextCallback() const = 0;
  virtual void SetTextCallback(IListTextCallbackUI* callback) = 0;
  virtual bool ExpandItem(int index, bool expand = true) = 0;
  virtual int GetExpandedItem() const = 0;

 protected:
  ~IListUI() = default;
};

class IListItemUI {
 public:
  virtual int GetIndex() const = 0;
  virtual void SetIndex(int index) = 0;
  virtual IListOwnerUI* GetOwner() = 0;
  virtual void SetOwner(CControlUI* owner) = 0;
  virtual bool IsSelected() const = 0;
  virtual bool Select(bool select = true) = 0;
  virtual bool IsExpanded() const = 0;
  virtual bool Expand(bool expand = true) = 0;
  virtual void DrawItemText(HDC dc, const RECT& rect) = 0;

 protected:
  ~IListItemUI() = default;
};

// The tab strip's items answer "ListItem" and "IListOwner" too, with
// interfaces of their own: the names say a control is some item or owner,
// only its type says whose. These give the list's interfaces of a control
// that answers the name and really has them, and null otherwise.
inline IListItemUI* AsListItem(CControlUI* control) {
  return control && control->GetInterface(u"ListItem") ? dynamic_cast<IListItemUI*>(control) : nullptr;
}
inline IListOwnerUI* AsListOwner(CControlUI* control) {
  return control && control->GetInterface(u"IListOwner") ? dynamic_cast<IListOwnerUI*>(control) : nullptr;
}
inline IListUI* AsList(CControlUI* control) {
  return control && control->GetInterface(u"IList") ? dynamic_cast<IListUI*>(control) : nullptr;
}

}  // namespace UiLib
