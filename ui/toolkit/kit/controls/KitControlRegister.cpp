/*
 * Maps markup class names to factories that the constructor fills in once and CreateControl then
 * uses to make controls on request.
 */
#include "ui/toolkit/kit/controls/KitControlRegister.h"

#include "ui/toolkit/controls/LabelUI.h"
#include "ui/toolkit/kit/controls/ColumnLayoutUI.h"
#include "ui/toolkit/kit/controls/SecondaryButton.h"

namespace Plenko {

KitControlRegister::KitControlRegister() {
  factories_[u"kyLabel"] = std::make_shared<UiLib::ControlFactory<UiLib::CLabelUI>>();
  factories_[u"ColumnLayout"] = std::make_shared<UiLib::ControlFactory<CColumnLayoutUI>>();
  factories_[u"SecondaryButton"] = std::make_shared<UiLib::ControlFactory<SecondaryButton>>();
}

// A null or unlisted name gives null. Otherwise each call makes a new control, which the caller
// takes over.
UiLib::CControlUI* KitControlRegister::CreateControl(const char16_t* className) {
  if (!className) return nullptr;
  auto it = factories_.find(className);
  return it == factories_.end() ? nullptr : it->second->Create();
}

}  // namespace Plenko
