/*
 * Probes the DPI folders through the loader for a skin file and labels the shared buffer with the
 * scale of the folder that answered.
 */
#include "ui/toolkit/core/DpiResource.h"

#include "ui/toolkit/core/DPI.h"

namespace UiLib {

CUIString MakeDpiResourcePath(const char16_t* path, float scale) {
  if (scale == 1.0f) return CUIString(path);
  // The number of decimals follows the scale: 1.25 gives 125 and two decimals, 1.5 gives 150 and
  // one, 2.0 gives 200 and none.
  const int n = static_cast<int>(scale * 100);
  CUIString folder;
  if (n % 10 != 0)
    folder.Format(u"Res@%0.2fx\\", static_cast<double>(scale));
  else if (n % 100 != 0)
    folder.Format(u"Res@%0.1fx\\", static_cast<double>(scale));
  else
    folder.Format(u"Res@%0.0fx\\", static_cast<double>(scale));
  return folder + path;
}

TResourceBufferUI* LoadWithDpiFolders(IResLoader* loader, const char16_t* path, bool noOtherScales) {
  if (!loader || !path) return nullptr;
  TResourceBufferUI& buffer = TResourceBufferUI::Shared();
  const float current = CDPI::GetInstance().GetScale();
  if (loader->Load(MakeDpiResourcePath(path, current), buffer)) {
    buffer.SetScale(current);
    return &buffer;
  }
  if (!noOtherScales) {
    for (float step : CDPI::kScaleSteps) {
      if (step == current) continue;
      if (loader->Load(MakeDpiResourcePath(path, step), buffer)) {
        buffer.SetScale(step);
        return &buffer;
      }
    }
  }
  // Replaces the scale an earlier file may have left in the shared buffer.
  buffer.SetScale(1.0f);
  return loader->Load(CUIString(path), buffer) ? &buffer : nullptr;
}

}  // namespace UiLib
