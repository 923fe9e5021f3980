/*
 * Gives derived fragments do-nothing defaults to override, and builds content from the file
 * GetSkinFile names.
 */
#include "ui/toolkit/builder/WindowFragment.h"

#include "ui/toolkit/builder/MarkupBuilderUI.h"

namespace UiLib {

void WindowFragment::Notify(TNotifyRecordUI&) {}

WindowFragment::~WindowFragment() = default;

void WindowFragment::SetAttribute(const char16_t* name, const char16_t* value) {
  if (name && value && CUIString(name) == u"name") name_ = value;
}

CUIString WindowFragment::GetSkinFile() { return CUIString(); }

void WindowFragment::OnContentCreated() {}

// An empty file name returns null and leaves content_ as it was, while a failed build sets it to
// null. Neither path deletes an earlier root.
CControlUI* WindowFragment::CreateContent(CWindowManagerUI* manager) {
  const CUIString file = GetSkinFile();
  if (file.IsEmpty()) return nullptr;
  CMarkupBuilderUI builder;
  content_ = builder.CreateNested(CMarkupBuilderUI::Nested::kWindowFragment, context_, file.GetData(), manager);
  return content_;
}

}  // namespace UiLib
