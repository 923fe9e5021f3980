/*
 * Turns a class name from markup into a new control by searching a constant table that pairs each
 * name with a factory function. The factories all come from one template, so a new class needs
 * only its header and a row in the table. The order of the rows does not affect the result as long
 * as the names differ. A name that is not in the table gives null, which leaves the caller free to
 * look elsewhere.
 */
#include "ui/toolkit/builder/ControlClassTable.h"

#include "ui/toolkit/builder/ChildLayoutUI.h"
#include "ui/toolkit/builder/CompositionBoxUI.h"
#include "ui/toolkit/builder/FragmentContainerUI.h"
#include "ui/toolkit/builder/FragmentPagerUI.h"
#include "ui/toolkit/controls/ActiveXUI.h"
#include "ui/toolkit/controls/ButtonUI.h"
#include "ui/toolkit/controls/ComboBoxUI.h"
#include "ui/toolkit/controls/ComboUI.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/DateTimeUI.h"
#include "ui/toolkit/controls/EditUI.h"
#include "ui/toolkit/controls/HorizontalLayoutUI.h"
#include "ui/toolkit/controls/ImageButtonUI.h"
#include "ui/toolkit/controls/LabelUI.h"
#include "ui/toolkit/controls/ListContainerElementUI.h"
#include "ui/toolkit/controls/ListElementUI.h"
#include "ui/toolkit/controls/ListHeaderUI.h"
#include "ui/toolkit/controls/ListUI.h"
#include "ui/toolkit/controls/OptionUI.h"
#include "ui/toolkit/controls/ProgressUI.h"
#include "ui/toolkit/controls/RelativeLayoutUI.h"
#include "ui/toolkit/controls/RichEditUI.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/controls/SliderUI.h"
#include "ui/toolkit/controls/TabLayoutUI.h"
#include "ui/toolkit/controls/TabListElementUI.h"
#include "ui/toolkit/controls/TabListUI.h"
#include "ui/toolkit/controls/TextUI.h"
#include "ui/toolkit/controls/TileLayoutUI.h"
#include "ui/toolkit/controls/TreeViewUI.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/controls/WebBrowserUI.h"
#include "ui/toolkit/core/UIString.h"
#include "ui/toolkit/manager/ControlUI.h"

namespace UiLib {

namespace {

using Factory = CControlUI* (*)(const char16_t* className);

// Each class gets its own function with the same signature, so its address can stand in the table.
// The class must have a default constructor and derive from CControlUI. The name is ignored, and
// the new control is handed over as a bare pointer that the caller has to take care of.
template <typename T>
CControlUI* make(const char16_t*) {
  return new T;
}

// The name is what markup writes and need not resemble the class: "TabListItem" makes a
// CTabListElementUI. Both members are constant addresses, which lets the table be constexpr and
// ready before any code runs.
struct Entry {
  const char16_t* name;
  Factory create;
};

// Every class name markup may use.
constexpr Entry kClasses[] = {
    {u"Edit", make<CEditUI>},
    {u"List", make<CListUI>},
    {u"Text", make<CTextUI>},
    {u"Combo", make<CComboUI>},
    {u"Label", make<CLabelUI>},
    {u"Button", make<CButtonUI>},
    {u"Option", make<COptionUI>},
    {u"Slider", make<CSliderUI>},
    {u"Control", make<CControlUI>},
    {u"ActiveX", make<CActiveXUI>},
    {u"TabList", make<CTabListUI>},
    {u"Progress", make<CProgressUI>},
    {u"RichEdit", make<CRichEditUI>},
    {u"CheckBox", make<CCheckBoxUI>},
    {u"ComboBox", make<CComboBoxUI>},
    {u"DateTime", make<CDateTimeUI>},
    {u"TreeView", make<CTreeViewUI>},
    {u"Container", make<CContainerUI>},
    {u"TabLayout", make<CTabLayoutUI>},
    {u"ScrollBar", make<CScrollBarUI>},
    {u"ListHeader", make<CListHeaderUI>},
    {u"TileLayout", make<CTileLayoutUI>},
    {u"WebBrowser", make<CWebBrowserUI>},
    {u"ChildLayout", make<CChildLayoutUI>},
    {u"TabListItem", make<CTabListElementUI>},
    {u"ImageButton", make<CImageButtonUI>},
    {u"FragmentPager", make<CFragmentPagerUI>},
    {u"FragmentStack", make<CFragmentStackUI>},
    {u"VerticalLayout", make<CVerticalLayoutUI>},
    {u"ListHeaderItem", make<CListHeaderItemUI>},
    {u"RelativeLayout", make<CRelativeLayoutUI>},
    {u"CompositionBox", make<CCompositionBoxUI>},
    {u"ListTextElement", make<CListTextElementUI>},
    {u"HorizontalLayout", make<CHorizontalLayoutUI>},
    {u"ListLabelElement", make<CListLabelElementUI>},
    {u"FragmentContainer", make<CFragmentContainerUI>},
    {u"TabListLabelElement", make<CTabListLabelElementUI>},
    {u"ListContainerElement", make<CListContainerElementUI>},
    {u"TabListContainerElement", make<CTabListContainerElementUI>},
};

}  // namespace

// Asked for every control a build makes: names are compared in place, and
// only with the entries that start with the same letter.
CControlUI* CreateBuiltInControl(const char16_t* className) {
  // The loop reads the first letter straight away, so null has to be turned away before it. An
  // empty name needs no check: its first unit is the terminator, which no entry starts with.
  if (!className) return nullptr;
  // For "TabList" only the entries starting with T are compared in full: "Text" fails and
  // "TabList" is the next one tried. The first letter must match in case as well, so "button"
  // never reaches the "Button" entry.
  for (const Entry& entry : kClasses)
    if (entry.name[0] == className[0] && SameText(entry.name, className)) return entry.create(className);
  return nullptr;
}

}  // namespace UiLib
