// What the render engine asks of the window manager it draws for: whether
// the target is a per-pixel-alpha surface, the window's fonts and its image
// table, and for tagged rich text its font records, link and selection
// colours and the last mouse point. The window manager implements it; the
// render engine sits below it.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "ui/toolkit/render/FontRecordUI.h"
#include "ui/toolkit/render/ImageRecordUI.h"
#include "ui/toolkit/theme/ThemeColorValue.h"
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

  // The default font's record, measured.
  virtual TFontRecordUI* GetDefaultFontRecord() = 0;
  // The record of a reference (the default font's for an index out of range).
  virtual TFontRecordUI* GetFontRecord(const ThemeFontRef& font) = 0;
  // The record of a font handle the window made (the default font's else).
  virtual TFontRecordUI* GetFontRecordByHandle(platform::gdi::HFONT font) = 0;
  // A font of the window with exactly that face, size and form; null when none.
  virtual platform::gdi::HFONT FindFont(const char16_t* face, int size, bool bold, bool underline,
                                        bool italic) const = 0;
  // Makes and keeps a new font of the window; null when it cannot be made.
  virtual platform::gdi::HFONT AddFont(const char16_t* face, int size, bool bold, bool underline, bool italic) = 0;
  virtual ThemeColorValue GetDefaultLinkFontColor() const = 0;
  virtual ThemeColorValue GetDefaultSelectedBkColor() const = 0;
  // Client coordinates of the mouse as last seen by the window.
  virtual platform::gdi::POINT GetLastMousePoint() const = 0;

 protected:
  ~IRenderManagerUI() = default;
};

}  // namespace UiLib
