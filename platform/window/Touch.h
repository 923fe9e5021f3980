// Touch input: windows that registered for it get WM_TOUCH with the inputs of
// one injected frame (Injection.h); coordinates are screen pixels in
// hundredths. These calls are also the exports of the built-in module
// "user32.dll" (User32Module.h), where callers look them up by name.
#pragma once

#include "platform/window/WindowExport.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

inline constexpr DWORD TOUCHEVENTF_MOVE = 0x0001;
inline constexpr DWORD TOUCHEVENTF_DOWN = 0x0002;
inline constexpr DWORD TOUCHEVENTF_UP = 0x0004;
inline constexpr DWORD TOUCHEVENTF_PRIMARY = 0x0010;

struct TOUCHINPUT {
  int32_t x = 0;  // hundredths of a pixel, screen
  int32_t y = 0;
  HANDLE hSource = nullptr;
  DWORD dwID = 0;
  DWORD dwFlags = 0;
  DWORD dwMask = 0;
  DWORD dwTime = 0;
  uintptr_t dwExtraInfo = 0;
  DWORD cxContact = 0;
  DWORD cyContact = 0;
};

PLATFORM_WINDOW_EXPORT bool RegisterTouchWindow(HWND window, UINT flags);
PLATFORM_WINDOW_EXPORT bool UnregisterTouchWindow(HWND window);
PLATFORM_WINDOW_EXPORT bool IsTouchWindow(HWND window, UINT* flags);
// Copies up to `count` inputs of the WM_TOUCH handle; `size` is
// sizeof(TOUCHINPUT). False for an unknown or closed handle.
PLATFORM_WINDOW_EXPORT bool GetTouchInputInfo(HTOUCHINPUT input, UINT count, TOUCHINPUT* inputs, int size);
PLATFORM_WINDOW_EXPORT bool CloseTouchInputHandle(HTOUCHINPUT input);

}  // namespace platform::window
