// Skin files prepared per scale step lie in DPI folders named after the
// scale ("Res@1.25x\", "Res@1.5x\", "Res@2x\"); the loading tries the folder
// of the current step first.
#pragma once

#include "ui/toolkit/core/ResLoader.h"
#include "ui/toolkit/core/ResourceBuffer.h"
#include "ui/toolkit/core/UIString.h"

namespace UiLib {

// The path inside the folder of `scale`; scale 1.0 leaves it unchanged.
CUIString MakeDpiResourcePath(const char16_t* path, float scale);

// Loads `path` into the process-wide buffer (TResourceBufferUI::Shared):
// from the folder of the current scale, then (unless noOtherScales) from the
// folders of the other steps, 3.0 down to 1.0, then from the plain path. The
// buffer's scale says which folder answered. Null without a loader or path,
// or when every try failed.
TResourceBufferUI* LoadWithDpiFolders(IResLoader* loader, const char16_t* path, bool noOtherScales);

}  // namespace UiLib
