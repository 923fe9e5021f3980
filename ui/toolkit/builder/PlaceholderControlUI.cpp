/*
 * Answers class queries from two strings fixed at construction, so the pointer GetClass returns
 * stays valid for the control's life.
 */
#include "ui/toolkit/builder/PlaceholderControlUI.h"

namespace UiLib {

CPlaceholderControlUI::CPlaceholderControlUI(const char16_t* className) : className_(className), classId_(className) {
  classId_ += u"UI";
}

const char16_t* CPlaceholderControlUI::GetClass() const { return classId_.GetData(); }

// Asked for "Button", it returns itself as a CPlaceholderControlUI pointer, not a button.
void* CPlaceholderControlUI::GetInterface(const char16_t* name) {
  if (className_ == name) return this;
  if (CUIString(name) == u"Placeholder") return this;
  return CContainerUI::GetInterface(name);
}

}  // namespace UiLib
