/*
 * Translates between the toolkit's accessibility numbers and those of the platform, with three
 * functions that keep no state. RoleFromName and MsaaRoleFromRole share one numbering: "pagetab"
 * becomes 57, and 57 becomes the MSAA page tab role. MsaaEventFromEvent does the same for events,
 * where several numbers may share one win event. Each function has an answer for unknown input, so
 * callers get a usable number or, for events, 0.
 */
#include "ui/toolkit/accessibility/AxTables.h"

#include <string_view>

#include "platform/com/AccessibleInterfaces.h"

namespace UiLib {

using namespace platform::com;

int RoleFromName(const char16_t* name) {
  // A null name is taken as an empty one, since a string_view must not be built from null.
  const std::u16string_view n = name ? name : u"";
  if (n.empty()) return kAxRoleFromData;
  struct Entry {
    std::u16string_view name;
    int role;
  };
  // Compared letter by letter in lower case, so "Pushbutton" does not match "pushbutton" and ends
  // as pane.
  static constexpr Entry kNames[] = {
      {u"client", 10},   {u"menupopup", 34},  {u"menuitem", 37},  {u"pane", 43},       {u"toolbar", 63},
      {u"table", 60},    {u"list", 28},       {u"listitem", 32},  {u"pagetab", 57},    {u"pagetablist", 58},
      {u"graphic", 21},  {u"statictext", 55}, {u"pushbutton", 4}, {u"checkbutton", 9}, {u"radiobutton", 44},
      {u"combobox", 14}, {u"droplist", 15},
  };
  for (const Entry& e : kNames)
    if (e.name == n) return e.role;
  return 43;
}

// Many roles fall together here, so the mapping cannot be turned back: 19, 23 and 60 all become a
// table.
int MsaaRoleFromRole(int role) {
  switch (role) {
    case 0:
    case 16:
    case 43:
    case 46:
    case 50:
    case 65:
    // Takes in 65, kAxRoleFromData, so a role left unresolved shows as a pane.
    case 66: return ROLE_SYSTEM_PANE;
    case 1:
    case 2: return ROLE_SYSTEM_ALERT;
    case 3: return ROLE_SYSTEM_APPLICATION;
    case 4:
    case 62: return ROLE_SYSTEM_PUSHBUTTON;
    case 5:
    case 21: return ROLE_SYSTEM_GRAPHIC;
    case 6:
    case 22:
    case 48:
    case 52:
    case 61: return ROLE_SYSTEM_TEXT;
    case 7: return ROLE_SYSTEM_CARET;
    case 8:
    case 24: return ROLE_SYSTEM_CELL;
    case 9:
    case 56: return ROLE_SYSTEM_CHECKBUTTON;
    case 11:
    case 25: return ROLE_SYSTEM_COLUMN;
    case 12: return ROLE_SYSTEM_COLUMNHEADER;
    case 13:
    case 14: return ROLE_SYSTEM_COMBOBOX;
    case 15: return ROLE_SYSTEM_DROPLIST;
    case 17:
    case 20:
    case 42:
    case 45:
    case 51: return ROLE_SYSTEM_GROUPING;
    case 18: return ROLE_SYSTEM_DIALOG;
    case 19:
    case 23:
    case 60: return ROLE_SYSTEM_TABLE;
    case 26:
    case 47: return ROLE_SYSTEM_ROW;
    case 28:
    case 29:
    case 31: return ROLE_SYSTEM_LIST;
    case 30:
    case 32: return ROLE_SYSTEM_LISTITEM;
    case 33:
    case 55: return ROLE_SYSTEM_STATICTEXT;
    case 34:
    case 36:
    case 41: return ROLE_SYSTEM_MENUPOPUP;
    case 35: return ROLE_SYSTEM_MENUBAR;
    case 37:
    case 38:
    case 39:
    case 40: return ROLE_SYSTEM_MENUITEM;
    case 44: return ROLE_SYSTEM_RADIOBUTTON;
    case 49: return ROLE_SYSTEM_SCROLLBAR;
    case 53:
    case 54: return ROLE_SYSTEM_SLIDER;
    case 57: return ROLE_SYSTEM_PAGETAB;
    case 58: return ROLE_SYSTEM_PAGETABLIST;
    case 59: return ROLE_SYSTEM_PROPERTYPAGE;
    case 63: return ROLE_SYSTEM_TOOLBAR;
    case 64: return ROLE_SYSTEM_TOOLTIP;
    // Reached by 10, the number of "client", as well as by numbers outside the table.
    default: return ROLE_SYSTEM_CLIENT;
  }
}

uint32_t MsaaEventFromEvent(int event) {
  switch (event) {
    case 1: return EVENT_SYSTEM_ALERT;
    case 2:
    case 5:
    case 27: return EVENT_OBJECT_STATECHANGE;
    case 6:
    case 7: return EVENT_OBJECT_FOCUS;
    case 8: return EVENT_OBJECT_HIDE;
    case 15: return EVENT_SYSTEM_MENUEND;
    case 18: return EVENT_SYSTEM_MENUPOPUPEND;
    case 20: return EVENT_SYSTEM_MENUPOPUPSTART;
    case 21: return EVENT_SYSTEM_MENUSTART;
    case 23: return EVENT_OBJECT_SELECTION;
    case 24: return EVENT_OBJECT_SELECTIONADD;
    case 25: return EVENT_OBJECT_SELECTIONREMOVE;
    case 26: return EVENT_OBJECT_SHOW;
    case 28: return EVENT_OBJECT_NAMECHANGE;
    // The one event here that comes from IAccessible2 and not from the MSAA set.
    case 29: return IA2_EVENT_TEXT_CARET_MOVED;
    case 31: return EVENT_OBJECT_VALUECHANGE;
    // Not every event has a counterpart: 3, for one, gives 0, so a caller should test for 0 before
    // it announces anything.
    default: return 0;
  }
}

}  // namespace UiLib
