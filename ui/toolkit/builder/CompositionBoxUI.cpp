/*
 * Builds a box's content from the markup a derived class names, at the latest in DoInit, and keeps
 * it as one of the box's items. A rebuild removes the old content first, then adds the new one and
 * calls OnContentBuilt.
 */
#include "ui/toolkit/builder/CompositionBoxUI.h"

#include "ui/toolkit/builder/MarkupBuilderUI.h"

namespace UiLib {

const char16_t* CCompositionBoxUI::GetClass() const { return u"CompositionBoxUI"; }

void* CCompositionBoxUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"CompositionBox")) return this;
  return CContainerUI::GetInterface(name);
}

void CCompositionBoxUI::DoInit() {
  if (!content_) BuildContent(GetManager());
  CContainerUI::DoInit();
}

CUIString CCompositionBoxUI::GetCompositionMarkup() { return CUIString(); }

void CCompositionBoxUI::OnContentBuilt() {}

bool CCompositionBoxUI::BuildContent(CWindowManagerUI* manager) {
  const CUIString markup = GetCompositionMarkup();
  if (markup.IsEmpty()) return false;
  markup_ = markup;
  if (content_) {
    Remove(content_);
    content_ = nullptr;
  }
  CMarkupBuilderUI builder;
  CControlUI* content =
      builder.CreateNested(CMarkupBuilderUI::Nested::kCompositionBox, context_, markup.GetData(), manager);
  if (!content) return false;
  if (!Add(content)) {
    // The box did not take the content, so it still belongs to this function.
    delete content;
    return false;
  }
  content_ = content;
  if (GetManager()) {
    OnContentBuilt();
  } else {
    // A box that has no manager yet borrows the caller's during OnContentBuilt, and is detached
    // again afterwards.
    SetManager(manager, nullptr, false);
    OnContentBuilt();
    SetManager(nullptr, nullptr, false);
  }
  return true;
}

}  // namespace UiLib
