/*
 * Shows one page by making its content on first selection and hiding the container's other items.
 */
#include "ui/toolkit/builder/FragmentPagerUI.h"

#include "ui/toolkit/controls/ListAttributeValues.h"

namespace UiLib {

void* CFragmentPagerUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"FragmentPager")) return this;
  return CFragmentContainerUI::GetInterface(name);
}

bool CFragmentPagerUI::SelectPage(int index, bool) {
  current_ = index;
  if (index < 0 || index >= GetFragmentCount()) return false;
  WindowFragment* fragment = GetFragmentAt(index);
  CControlUI* content = GetContentOf(fragment);
  if (!content) content = ShowFragment(fragment, -1);
  bool found = false;
  // Contents are appended as pages are first selected, so they are matched by pointer, not by page
  // index: on a new pager, selecting page 2 and then page 0 makes page 2's content item 0.
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* child = GetItemAt(i);
    child->SetVisible(child == content);
    found = found || (content && child == content);
  }
  return found;
}

void CFragmentPagerUI::SetAttribute(const char16_t* name, const char16_t* value) {
  // The builder parses an element's children before setting its attributes, so markup pages are
  // already listed here.
  if (CUIString(u"selectedid") == name) SelectPage(ParseIntValue(value), true);
  CFragmentContainerUI::SetAttribute(name, value);
}

}  // namespace UiLib
