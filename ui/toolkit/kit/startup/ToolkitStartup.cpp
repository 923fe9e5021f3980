#include "ui/toolkit/kit/startup/ToolkitStartup.h"

#include <memory>

#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/SkinResource.h"
#include "ui/toolkit/kit/controls/KitControlRegister.h"
#include "ui/toolkit/kit/dialog/PopupShadowBorder.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/theme/UITheme.h"

namespace UiLib {

namespace {

constexpr uint16_t kEnglish = 9;
constexpr uint16_t kChinese = 4;

// The kit's controls for every window's markup, until StopToolkit. Held by a
// plain pointer: a register destroyed among the static objects at exit
// could outlive the builder's list of registers.
Plenko::KitControlRegister*& kitControls() {
  static Plenko::KitControlRegister* kit = nullptr;
  return kit;
}

}  // namespace

bool StartToolkit(const ToolkitStartup& startup) {
  CDPI::GetInstance().Init();
  CWindowManagerUI::SetLanguage(CUIString(u"en") == startup.language ? kEnglish : kChinese);
  CWindowManagerUI::SetResourceInstance(startup.resources);
  SetResLoader(startup.loader);
  // The themes live as long as the process.
  static std::unique_ptr<CUITheme> defaultTheme;
  static std::unique_ptr<CUITheme> currentTheme;
  defaultTheme = std::make_unique<CUITheme>();
  const bool loaded = startup.defaultTheme && defaultTheme->LoadFromFile(startup.defaultTheme);
  defaultTheme->SetAsDefaultTheme();
  currentTheme = std::make_unique<CUITheme>();
  currentTheme->SetAsCurrentTheme();
  Plenko::RegisterPopupShadowClass();
  if (!kitControls()) kitControls() = new Plenko::KitControlRegister;
  return loaded;
}

void StopToolkit() {
  delete kitControls();
  kitControls() = nullptr;
}

}  // namespace UiLib
