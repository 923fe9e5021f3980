#include "ui/toolkit/kit/startup/ToolkitStartup.h"

#include <memory>

#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/SkinResource.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/theme/UITheme.h"

namespace UiLib {

namespace {

constexpr uint16_t kEnglish = 9;
constexpr uint16_t kChinese = 4;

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
  return loaded;
}

}  // namespace UiLib
