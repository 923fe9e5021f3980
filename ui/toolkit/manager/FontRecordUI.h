// A font of a window: its face and form, and the GDI font once made.
#pragma once

#include "ui/toolkit/core/UIString.h"
#include "ui/toolkit/manager/PlatformTypes.h"

namespace UiLib {

struct TFontRecordUI {
  HFONT font = nullptr;  // made on first use
  CUIString faceName;
  int size = 0;  // pixels
  bool bold = false;
  bool underline = false;
  bool italic = false;
};

}  // namespace UiLib
