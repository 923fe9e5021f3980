// The input-method calls. The stand-in has no input method: every window's
// input context is null, and the calls that take one do nothing and fail.
#pragma once

#include "platform/window/WindowExport.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

inline constexpr DWORD NI_COMPOSITIONSTR = 0x0015;
inline constexpr DWORD CPS_CANCEL = 0x0004;

struct COMPOSITIONFORM {
  DWORD dwStyle = 0;
  POINT ptCurrentPos;
  RECT rcArea{};
};

PLATFORM_WINDOW_EXPORT HIMC ImmGetContext(HWND window);
PLATFORM_WINDOW_EXPORT bool ImmReleaseContext(HWND window, HIMC context);
PLATFORM_WINDOW_EXPORT HIMC ImmAssociateContext(HWND window, HIMC context);
PLATFORM_WINDOW_EXPORT bool ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value);
PLATFORM_WINDOW_EXPORT bool ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form);
// `font` is a LOGFONTW (platform/gdi).
PLATFORM_WINDOW_EXPORT bool ImmSetCompositionFontW(HIMC context, const void* font);

}  // namespace platform::window
