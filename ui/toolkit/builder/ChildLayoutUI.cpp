#include "ui/toolkit/builder/ChildLayoutUI.h"

#include "ui/toolkit/builder/MarkupBuilderUI.h"

namespace UiLib {

const char16_t* CChildLayoutUI::GetClass() const { return u"ChildLayoutUI"; }

void* CChildLayoutUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"ChildLayout")) return this;
  return CControlUI::GetInterface(name);
}

// Replaces the control's start-up: the content comes from the file, and a
// file that builds nothing (or is refused: a cycle, too deep) leaves the
// layout empty rather than stale.
void CChildLayoutUI::Init() {
  if (file_.IsEmpty()) return;
  CMarkupBuilderUI builder;
  CControlUI* root = builder.CreateNested(CMarkupBuilderUI::Nested::kChildLayout, context_, file_.GetData(), manager_);
  if (root)
    Add(root);
  else
    RemoveAll();
}

void CChildLayoutUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (CUIString(u"xmlfile") == name)
    SetChildLayoutXML(value);
  else
    CContainerUI::SetAttribute(name, value);
}

}  // namespace UiLib
