// What the render engine asks of the window manager it draws for: whether
// the target is a per-pixel-alpha surface, the window's fonts and its image
// table. The window manager implements it; the render engine sits below it.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "ui/toolkit/render/ImageRecordUI.h"
#include "ui/toolkit/theme/ThemeFontRef.h"

namespace UiLib {

class IRenderManagerUI {
 public:
  virtual bool IsLayered() const = 0;
  // The font of a reference (the default font for an index out of range).
  virtual platform::gdi::HFONT GetFont(const ThemeFontRef& font) = 0;
  // The image of that skin file, loaded on first use; null when it cannot be
  // had. A non-empty resource type loads nothing.
  virtual TImageRecordUI* GetImage(const char16_t* name, const char16_t* type, uint32_t mask, bool scale, int width,
                                   int height) = 0;

 protected:
  ~IRenderManagerUI() = default;
};

}  // namespace UiLib
