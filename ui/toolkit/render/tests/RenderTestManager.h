// A window manager as the render engine sees it: a layered flag, the stock
// font or fonts by index, and images loaded from the installed skin.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib::testing {

class RenderTestManager : public IRenderManagerUI {
 public:
  ~RenderTestManager() {
    for (auto font : fonts) platform::gdi::DeleteObject(font);
  }
  bool IsLayered() const override { return layered; }
  platform::gdi::HFONT GetFont(const ThemeFontRef& font) override {
    const int index = font.GetIndex();
    if (index >= 0 && index < static_cast<int>(fonts.size())) return fonts[static_cast<size_t>(index)];
    return static_cast<platform::gdi::HFONT>(platform::gdi::GetStockObject(platform::gdi::DEFAULT_GUI_FONT));
  }
  TImageRecordUI* GetImage(const char16_t* name, const char16_t* type, uint32_t mask, bool scale, int width,
                           int height) override {
    const std::u16string key(name);
    requests.push_back(key);
    auto& slot = images[key];
    if (!slot && !type) slot.reset(CRenderKitUI::LoadSkinImage(scale, width, name, height, mask));
    return slot.get();
  }

  bool layered = false;
  std::vector<platform::gdi::HFONT> fonts;
  std::map<std::u16string, std::unique_ptr<TImageRecordUI>> images;
  std::vector<std::u16string> requests;
};

}  // namespace UiLib::testing
