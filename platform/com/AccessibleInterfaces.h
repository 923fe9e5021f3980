// The interfaces an accessibility provider answers: Active Accessibility
// (IAccessible), IAccessible2 and its text interface, and the UI Automation
// bridge and patterns the toolkit offers (IAccessibleEx,
// IRawElementProviderSimple, IInvokeProvider, IScrollProvider). Slot order
// and interface ids are the published ones, so that a client written for
// them reads our objects; the numbers below are the ones those clients see.
#pragma once

#include <cstdint>

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

namespace platform::com {

using HWND = uint32_t;  // window id of the window stand-in

// A client passes one of these ids to QueryInterface and uses the pointer it gets as the interface
// of the same name below. An id therefore stands for an exact slot order, and neither may change
// without the other.
inline constexpr IID IID_IAccessible{0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr IID IID_IAccessible2{0xE89F726E, 0xC4F4, 0x4C19, {0xBB, 0x19, 0xB6, 0x47, 0xD7, 0xFA, 0x84, 0x78}};
inline constexpr IID IID_IAccessibleText{0x24FD2FFB, 0x3AAD, 0x4A08, {0x83, 0x35, 0xA3, 0xAD, 0x89, 0xC0, 0xFB, 0x4B}};
inline constexpr IID IID_IAccessibleEx{0xF8B80ADA, 0x2C44, 0x48D0, {0x89, 0xBE, 0x5F, 0xF2, 0x3C, 0x9C, 0xD8, 0x75}};
inline constexpr IID IID_IRawElementProviderSimple{
    0xD6DD68D1, 0x86FD, 0x4332, {0x86, 0x66, 0x9A, 0xBE, 0xDE, 0xA2, 0xD2, 0x4C}};
inline constexpr IID IID_IInvokeProvider{0x54FCB24B, 0xE18E, 0x47A2, {0xB4, 0xD3, 0xEC, 0xCB, 0xE7, 0x75, 0x99, 0xA2}};
inline constexpr IID IID_IScrollProvider{0xB38B8077, 0x1FC3, 0x42A5, {0x8C, 0xAE, 0xD4, 0x0C, 0x22, 0x15, 0x05, 0x5A}};

// Object ids of WM_GETOBJECT and NotifyWinEvent; the child id of the object itself.
inline constexpr LONG OBJID_CLIENT = -4;
// Travels in the `child` VARIANT of the IAccessible calls as an integer. Positive ids name simple
// children that have no object of their own.
inline constexpr LONG CHILDID_SELF = 0;

// MSAA roles.
inline constexpr LONG ROLE_SYSTEM_MENUBAR = 2, ROLE_SYSTEM_SCROLLBAR = 3, ROLE_SYSTEM_CARET = 7, ROLE_SYSTEM_ALERT = 8,
                      ROLE_SYSTEM_CLIENT = 10, ROLE_SYSTEM_MENUPOPUP = 11, ROLE_SYSTEM_MENUITEM = 12,
                      ROLE_SYSTEM_TOOLTIP = 13, ROLE_SYSTEM_APPLICATION = 14, ROLE_SYSTEM_PANE = 16,
                      ROLE_SYSTEM_DIALOG = 18, ROLE_SYSTEM_GROUPING = 20, ROLE_SYSTEM_TOOLBAR = 22,
                      ROLE_SYSTEM_TABLE = 24, ROLE_SYSTEM_COLUMNHEADER = 25, ROLE_SYSTEM_COLUMN = 27,
                      ROLE_SYSTEM_ROW = 28, ROLE_SYSTEM_CELL = 29, ROLE_SYSTEM_LIST = 33, ROLE_SYSTEM_LISTITEM = 34,
                      ROLE_SYSTEM_PAGETAB = 37, ROLE_SYSTEM_PROPERTYPAGE = 38, ROLE_SYSTEM_GRAPHIC = 40,
                      ROLE_SYSTEM_STATICTEXT = 41, ROLE_SYSTEM_TEXT = 42, ROLE_SYSTEM_PUSHBUTTON = 43,
                      ROLE_SYSTEM_CHECKBUTTON = 44, ROLE_SYSTEM_RADIOBUTTON = 45, ROLE_SYSTEM_COMBOBOX = 46,
                      ROLE_SYSTEM_DROPLIST = 47, ROLE_SYSTEM_SLIDER = 51, ROLE_SYSTEM_PAGETABLIST = 60;

// MSAA states.
inline constexpr LONG STATE_SYSTEM_SELECTED = 0x2, STATE_SYSTEM_FOCUSED = 0x4, STATE_SYSTEM_PRESSED = 0x8,
                      STATE_SYSTEM_CHECKED = 0x10, STATE_SYSTEM_INVISIBLE = 0x8000, STATE_SYSTEM_FOCUSABLE = 0x100000,
                      STATE_SYSTEM_SELECTABLE = 0x200000, STATE_SYSTEM_PROTECTED = 0x20000000;

// accNavigate directions and accSelect flags.
inline constexpr LONG NAVDIR_UP = 1, NAVDIR_DOWN = 2, NAVDIR_LEFT = 3, NAVDIR_RIGHT = 4, NAVDIR_NEXT = 5,
                      NAVDIR_PREVIOUS = 6, NAVDIR_FIRSTCHILD = 7, NAVDIR_LASTCHILD = 8;
// Unlike the directions above, which are plain numbers, these are bits and can be combined: 3 asks
// for focus and selection together.
inline constexpr LONG SELFLAG_TAKEFOCUS = 1, SELFLAG_TAKESELECTION = 2;

// Win events.
inline constexpr uint32_t EVENT_SYSTEM_ALERT = 0x2, EVENT_SYSTEM_MENUSTART = 0x4, EVENT_SYSTEM_MENUEND = 0x5,
                          EVENT_SYSTEM_MENUPOPUPSTART = 0x6, EVENT_SYSTEM_MENUPOPUPEND = 0x7,
                          EVENT_OBJECT_SHOW = 0x8002, EVENT_OBJECT_HIDE = 0x8003, EVENT_OBJECT_FOCUS = 0x8005,
                          EVENT_OBJECT_SELECTION = 0x8006, EVENT_OBJECT_SELECTIONADD = 0x8007,
                          EVENT_OBJECT_SELECTIONREMOVE = 0x8008, EVENT_OBJECT_STATECHANGE = 0x800A,
                          EVENT_OBJECT_NAMECHANGE = 0x800C, EVENT_OBJECT_VALUECHANGE = 0x800E,
                          IA2_EVENT_TEXT_CARET_MOVED = 283;

// IAccessible2 states, text boundaries and special offsets.
inline constexpr LONG IA2_STATE_EDITABLE = 0x8, IA2_STATE_MULTI_LINE = 0x200;
// With the fixed underlying type a client can pass any 32-bit number, so an implementation has to
// expect values outside this list.
enum IA2TextBoundaryType : int32_t {
  IA2_TEXT_BOUNDARY_CHAR = 0,
  IA2_TEXT_BOUNDARY_WORD = 1,
  IA2_TEXT_BOUNDARY_SENTENCE = 2,
  IA2_TEXT_BOUNDARY_PARAGRAPH = 3,
  IA2_TEXT_BOUNDARY_LINE = 4,
  IA2_TEXT_BOUNDARY_ALL = 5,
};
// Negative, so they cannot be mistaken for real offsets, which start at 0. They have to be
// replaced before any range check: in a text of 10 characters with the caret at 4, -1 stands for
// 10 and -2 for 4.
inline constexpr LONG IA2_TEXT_OFFSET_LENGTH = -1, IA2_TEXT_OFFSET_CARET = -2;
using IA2ScrollType = int32_t;
using IA2CoordinateType = int32_t;
using AccessibleStates = int64_t;
// A plain record that frees nothing itself; by COM convention the caller that receives it filled
// frees the three strings.
struct IA2Locale {
  BSTR language;
  BSTR country;
  BSTR variant;
};
// `end` is one past the last character: five characters inserted at 3 give start 3 and end 8.
struct IA2TextSegment {
  BSTR text;
  LONG start;
  LONG end;
};
// Declared only, which is enough because the methods below use nothing but pointers to it.
class IAccessibleRelation;

// UI Automation numbers.
using PATTERNID = int32_t;
using PROPERTYID = int32_t;
// The values GetPatternProvider is asked with; they correspond to IInvokeProvider and
// IScrollProvider.
inline constexpr PATTERNID UIA_InvokePatternId = 10000, UIA_ScrollPatternId = 10004;
// Goes first in the array GetRuntimeId returns and tells UI Automation to put the host window's
// own id in its place, so the numbers after it need to be unique only within that window.
inline constexpr int32_t UiaAppendRuntimeId = 3;
// These are bits: both together are 0x22. Combining them with | yields an integer, which must be
// cast back to ProviderOptions.
enum ProviderOptions : int32_t {
  ProviderOptions_ServerSideProvider = 0x2,
  ProviderOptions_UseComThreading = 0x20,
};
// "No amount" is 2, not 0, so a zeroed value means a large step back. To scroll down one line and
// leave the other axis alone, a client passes NoAmount for horizontal and SmallIncrement for
// vertical.
enum ScrollAmount : int32_t {
  ScrollAmount_LargeDecrement = 0,
  ScrollAmount_SmallDecrement = 1,
  ScrollAmount_NoAmount = 2,
  ScrollAmount_LargeIncrement = 3,
  ScrollAmount_SmallIncrement = 4,
};

// The order of the virtual methods is the binary contract: clients call by slot, so inserting,
// removing or moving one makes them call the wrong method. Most calls take a `child`, which is
// CHILDID_SELF for the object itself. By COM convention, strings and interface pointers handed out
// belong to the caller, who frees or releases them.
class IAccessible : public IDispatch {
 public:
  virtual HRESULT get_accParent(IDispatch** parent) = 0;
  virtual HRESULT get_accChildCount(LONG* count) = 0;
  virtual HRESULT get_accChild(VARIANT child, IDispatch** out) = 0;
  // MSAA answers S_FALSE with a null string when there is no name, so S_OK should go with a real
  // one.
  virtual HRESULT get_accName(VARIANT child, BSTR* name) = 0;
  virtual HRESULT get_accValue(VARIANT child, BSTR* value) = 0;
  virtual HRESULT get_accDescription(VARIANT child, BSTR* description) = 0;
  // The role comes back inside the VARIANT as a 32-bit integer, one of the ROLE_SYSTEM values.
  virtual HRESULT get_accRole(VARIANT child, VARIANT* role) = 0;
  // An integer VARIANT holding STATE_SYSTEM bits joined by |: a focused control that can take
  // focus gives 0x100000 | 0x4 = 0x100004.
  virtual HRESULT get_accState(VARIANT child, VARIANT* state) = 0;
  virtual HRESULT get_accHelp(VARIANT child, BSTR* help) = 0;
  // Here `child` stands between the two results, and in accLocation it comes last; the slots
  // differ from their neighbours in this.
  virtual HRESULT get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) = 0;
  virtual HRESULT get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) = 0;
  // The kind of VARIANT carries the answer: empty for no focus, an integer for this object or a
  // simple child, a dispatch pointer for a child with its own object.
  virtual HRESULT get_accFocus(VARIANT* focus) = 0;
  virtual HRESULT get_accSelection(VARIANT* selection) = 0;
  virtual HRESULT get_accDefaultAction(VARIANT child, BSTR* action) = 0;
  virtual HRESULT accSelect(LONG flags, VARIANT child) = 0;
  // Screen coordinates, with a size and not a second corner: a rectangle from (100, 50) to (180,
  // 70) gives 100, 50, 80, 20.
  virtual HRESULT accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) = 0;
  virtual HRESULT accNavigate(LONG direction, VARIANT start, VARIANT* end) = 0;
  // Takes screen coordinates too. A point outside the object gives an empty VARIANT, one on the
  // object but on none of its children CHILDID_SELF.
  virtual HRESULT accHitTest(LONG x, LONG y, VARIANT* hit) = 0;
  virtual HRESULT accDoDefaultAction(VARIANT child) = 0;
  virtual HRESULT put_accName(VARIANT child, BSTR name) = 0;
  virtual HRESULT put_accValue(VARIANT child, BSTR value) = 0;

 protected:
  // Protected, so that nobody deletes an object through an interface pointer; its life ends
  // through Release. It is not declared virtual, because a virtual destructor would add entries to
  // the table whose slots clients count on. The other interfaces here do the same.
  ~IAccessible() = default;
};

// Extends IAccessible, whose slots come first, so the same pointer can answer both ids. New
// methods follow after put_accValue.
class IAccessible2 : public IAccessible {
 public:
  virtual HRESULT get_nRelations(LONG* count) = 0;
  virtual HRESULT get_relation(LONG index, IAccessibleRelation** relation) = 0;
  // The caller supplies room for `max` pointers and learns from `count` how many were filled in,
  // each holding a reference to release.
  virtual HRESULT get_relations(LONG max, IAccessibleRelation** relations, LONG* count) = 0;
  // Returns the number directly, not in a VARIANT as get_accRole does.
  virtual HRESULT role(LONG* role) = 0;
  virtual HRESULT scrollTo(IA2ScrollType type) = 0;
  virtual HRESULT scrollToPoint(IA2CoordinateType type, LONG x, LONG y) = 0;
  virtual HRESULT get_groupPosition(LONG* level, LONG* similarItems, LONG* position) = 0;
  // Complements get_accState with its own set of bits; an editable field of several lines has 0x8
  // | 0x200 = 0x208.
  virtual HRESULT get_states(AccessibleStates* states) = 0;
  virtual HRESULT get_extendedRole(BSTR* role) = 0;
  virtual HRESULT get_localizedExtendedRole(BSTR* role) = 0;
  virtual HRESULT get_nExtendedStates(LONG* count) = 0;
  virtual HRESULT get_extendedStates(LONG max, BSTR** states, LONG* count) = 0;
  virtual HRESULT get_localizedExtendedStates(LONG max, BSTR** states, LONG* count) = 0;
  virtual HRESULT get_uniqueID(LONG* id) = 0;
  virtual HRESULT get_windowHandle(HWND* window) = 0;
  virtual HRESULT get_indexInParent(LONG* index) = 0;
  virtual HRESULT get_locale(IA2Locale* locale) = 0;
  virtual HRESULT get_attributes(BSTR* attributes) = 0;

 protected:
  ~IAccessible2() = default;
};

// Derives from IUnknown and not from IAccessible2, so it has a table of its own and is reached
// through QueryInterface. Offsets count from 0 and ranges leave out their end; the special
// negative offsets may arrive in place of real ones.
class IAccessibleText : public IUnknown {
 public:
  virtual HRESULT addSelection(LONG start, LONG end) = 0;
  // Shares its name with a method of IAccessible2 but not its parameters, so a class that
  // implements both interfaces must override each of them.
  virtual HRESULT get_attributes(LONG offset, LONG* start, LONG* end, BSTR* attributes) = 0;
  virtual HRESULT get_caretOffset(LONG* offset) = 0;
  virtual HRESULT get_characterExtents(LONG offset, IA2CoordinateType type, LONG* x, LONG* y, LONG* width,
                                       LONG* height) = 0;
  virtual HRESULT get_nSelections(LONG* count) = 0;
  virtual HRESULT get_offsetAtPoint(LONG x, LONG y, IA2CoordinateType type, LONG* offset) = 0;
  virtual HRESULT get_selection(LONG index, LONG* start, LONG* end) = 0;
  // For the text "caption", the range 2 to 5 gives "pti".
  virtual HRESULT get_text(LONG start, LONG end, BSTR* text) = 0;
  // The three boundary queries differ in which unit they return relative to the offset. With the
  // character boundary and offset 5 in "one two three", before gives "t" as 4 to 5, at gives "w"
  // as 5 to 6, and after gives "o" as 6 to 7.
  virtual HRESULT get_textBeforeOffset(LONG offset, IA2TextBoundaryType boundary, LONG* start, LONG* end,
                                       BSTR* text) = 0;
  virtual HRESULT get_textAfterOffset(LONG offset, IA2TextBoundaryType boundary, LONG* start, LONG* end,
                                      BSTR* text) = 0;
  virtual HRESULT get_textAtOffset(LONG offset, IA2TextBoundaryType boundary, LONG* start, LONG* end, BSTR* text) = 0;
  virtual HRESULT removeSelection(LONG index) = 0;
  virtual HRESULT setCaretOffset(LONG offset) = 0;
  virtual HRESULT setSelection(LONG index, LONG start, LONG end) = 0;
  virtual HRESULT get_nCharacters(LONG* count) = 0;
  virtual HRESULT scrollSubstringTo(LONG start, LONG end, IA2ScrollType type) = 0;
  virtual HRESULT scrollSubstringToPoint(LONG start, LONG end, IA2CoordinateType type, LONG x, LONG y) = 0;
  virtual HRESULT get_newText(IA2TextSegment* text) = 0;
  virtual HRESULT get_oldText(IA2TextSegment* text) = 0;

 protected:
  ~IAccessibleText() = default;
};

// Needed ahead of its definition because ConvertReturnedElement takes a pointer to it.
class IRawElementProviderSimple;

// Links the two models: an MSAA element is an object plus a child id, a UI Automation element is
// an object alone. GetObjectForChild goes from the first form to the second, and
// GetIAccessiblePair goes back.
class IAccessibleEx : public IUnknown {
 public:
  virtual HRESULT GetObjectForChild(LONG child, IAccessibleEx** out) = 0;
  virtual HRESULT GetIAccessiblePair(IAccessible** object, LONG* child) = 0;
  // The caller owns the array and destroys it. The numbers must stay the same while the element
  // lives, since clients compare them to tell elements apart.
  virtual HRESULT GetRuntimeId(SAFEARRAY** id) = 0;
  virtual HRESULT ConvertReturnedElement(IRawElementProviderSimple* in, IAccessibleEx** out) = 0;

 protected:
  ~IAccessibleEx() = default;
};

class IRawElementProviderSimple : public IUnknown {
 public:
  virtual HRESULT get_ProviderOptions(ProviderOptions* options) = 0;
  // A pattern the element does not offer is no error in UI Automation: the answer is S_OK with a
  // null provider. One that is returned carries a reference for the caller.
  virtual HRESULT GetPatternProvider(PATTERNID pattern, IUnknown** provider) = 0;
  // An empty VARIANT tells UI Automation that the provider has no value of its own for this
  // property.
  virtual HRESULT GetPropertyValue(PROPERTYID property, VARIANT* value) = 0;
  virtual HRESULT get_HostRawElementProvider(IRawElementProviderSimple** host) = 0;

 protected:
  ~IRawElementProviderSimple() = default;
};

class IInvokeProvider : public IUnknown {
 public:
  // Expected to return without waiting for the action to finish; otherwise a button that opens a
  // modal dialog would hold up the client until the dialog closes.
  virtual HRESULT Invoke() = 0;

 protected:
  ~IInvokeProvider() = default;
};

// Positions and view sizes are percentages, not pixels. With 200 of 800 pixels visible the view
// size is 25, and since the content can move by 600, an offset of 300 is a position of 50.
class IScrollProvider : public IUnknown {
 public:
  virtual HRESULT Scroll(ScrollAmount horizontal, ScrollAmount vertical) = 0;
  // UI Automation uses -1 for an axis that is to stay as it is, so that value must be told apart
  // before the range of 0 to 100 is checked.
  virtual HRESULT SetScrollPercent(double horizontal, double vertical) = 0;
  virtual HRESULT get_HorizontalScrollPercent(double* percent) = 0;
  virtual HRESULT get_VerticalScrollPercent(double* percent) = 0;
  virtual HRESULT get_HorizontalViewSize(double* size) = 0;
  virtual HRESULT get_VerticalViewSize(double* size) = 0;
  virtual HRESULT get_HorizontallyScrollable(BOOL* scrollable) = 0;
  virtual HRESULT get_VerticallyScrollable(BOOL* scrollable) = 0;

 protected:
  ~IScrollProvider() = default;
};

}  // namespace platform::com
