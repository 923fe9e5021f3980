/*
 * Finds the two msimg32 exports on first use and sends blends to the system routine or to the
 * render kit's software one. The first accessor call loads the module under a once flag, and later
 * calls read the cached pointers. A failed load leaves both pointers null, so blends then go to
 * the fallback.
 */
#include "ui/toolkit/render/Msimg32.h"

#include <mutex>
#include <utility>

#include "platform/gdi/Msimg32Module.h"
#include "platform/module/Module.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib::Msimg32 {
namespace {

struct Entries {
  std::once_flag once;
  AlphaBlendFunction alphaBlend = nullptr;
  GradientFillFunction gradientFill = nullptr;
};

Entries* g_entries = new Entries;  // process-wide; replaced only by tests

Entries& entries() {
  Entries& e = *g_entries;
  std::call_once(e.once, [&e] {
    platform::module::ModuleHandle module = platform::module::LoadLibrary("msimg32.dll");
    if (!module) return;
    // Kept loaded for the process: the entry points must stay valid.
    e.alphaBlend = reinterpret_cast<AlphaBlendFunction>(platform::module::GetProcAddress(module, "AlphaBlend"));
    e.gradientFill = reinterpret_cast<GradientFillFunction>(platform::module::GetProcAddress(module, "GradientFill"));
  });
  return e;
}

}  // namespace

AlphaBlendFunction alphaBlendEntry() { return entries().alphaBlend; }

GradientFillFunction gradientFillEntry() { return entries().gradientFill; }

bool AlphaBlend(platform::gdi::HDC dest, int x, int y, int width, int height, platform::gdi::HDC source, int sx, int sy,
                int sw, int sh, platform::gdi::BLENDFUNCTION blend) {
  if (AlphaBlendFunction f = alphaBlendEntry()) return f(dest, x, y, width, height, source, sx, sy, sw, sh, blend);
  return CRenderKitUI::AlphaBlendFallback(dest, x, y, width, height, source, sx, sy, sw, sh, blend);
}

// Dropping the old Entries also drops its spent once flag, so the next accessor call looks up
// again. No other thread may be in an accessor meanwhile.
void ResetForTesting() { delete std::exchange(g_entries, new Entries); }

}  // namespace UiLib::Msimg32
