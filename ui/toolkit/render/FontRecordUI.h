// A font of a window: its face and form, the GDI font, and its text
// metrics once measured (tmHeight 0 until then).
#pragma once

#include "platform/gdi/Gdi.h"
#include "ui/toolkit/core/UIString.h"

namespace UiLib {

struct TFontRecordUI {
  platform::gdi::HFONT font = nullptr;  // the default font's is made on first use
  CUIString faceName;
  int size = 0;  // pixels
  bool bold = false;
  bool underline = false;
  bool italic = false;
  platform::gdi::TEXTMETRICW metrics{};
};

}  // namespace UiLib
