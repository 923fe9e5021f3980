#include "ui/toolkit/builder/ControlClassTable.h"

#include <string_view>

#include "ui/toolkit/builder/CompositionBoxUI.h"
#include "ui/toolkit/builder/FragmentContainerUI.h"
#include "ui/toolkit/builder/PlaceholderControlUI.h"
#include "ui/toolkit/controls/ButtonUI.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/LabelUI.h"
#include "ui/toolkit/controls/RichEditUI.h"
#include "ui/toolkit/controls/RelativeLayoutUI.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/manager/ControlUI.h"

namespace UiLib {

namespace {

using Factory = CControlUI* (*)(const char16_t* className);

template <typename T>
CControlUI* make(const char16_t*) {
  return new T;
}
CControlUI* placeholder(const char16_t* className) { return new CPlaceholderControlUI(className); }

struct Entry {
  std::u16string_view name;
  Factory create;
};

// Every class name markup may use. Entries still on `placeholder` are
// replaced by their control as it lands.
constexpr Entry kClasses[] = {
    {u"Edit", placeholder},
    {u"List", placeholder},
    {u"Text", placeholder},
    {u"Combo", placeholder},
    {u"Label", make<CLabelUI>},
    {u"Button", make<CButtonUI>},
    {u"Option", placeholder},
    {u"Slider", placeholder},
    {u"Control", make<CControlUI>},
    {u"ActiveX", placeholder},
    {u"TabList", placeholder},
    {u"Progress", placeholder},
    {u"RichEdit", make<CRichEditUI>},
    {u"CheckBox", placeholder},
    {u"ComboBox", placeholder},
    {u"DateTime", placeholder},
    {u"TreeView", placeholder},
    {u"Container", make<CContainerUI>},
    {u"TabLayout", placeholder},
    {u"ScrollBar", make<CScrollBarUI>},
    {u"ListHeader", placeholder},
    {u"TileLayout", placeholder},
    {u"WebBrowser", placeholder},
    {u"ChildLayout", placeholder},
    {u"TabListItem", placeholder},
    {u"ImageButton", placeholder},
    {u"FragmentPager", placeholder},
    {u"FragmentStack", make<CFragmentStackUI>},
    {u"VerticalLayout", make<CVerticalLayoutUI>},
    {u"ListHeaderItem", placeholder},
    {u"RelativeLayout", make<CRelativeLayoutUI>},
    {u"CompositionBox", make<CCompositionBoxUI>},
    {u"ListTextElement", placeholder},
    {u"HorizontalLayout", placeholder},
    {u"ListLabelElement", placeholder},
    {u"FragmentContainer", make<CFragmentContainerUI>},
    {u"TabListLabelElement", placeholder},
    {u"ListContainerElement", placeholder},
    {u"TabListContainerElement", placeholder},
};

}  // namespace

CControlUI* CreateBuiltInControl(const char16_t* className) {
  if (!className) return nullptr;
  const std::u16string_view name(className);
  for (const Entry& entry : kClasses)
    if (entry.name == name) return entry.create(className);
  return nullptr;
}

}  // namespace UiLib
