// The built-in class "tooltips_class32": its windows answer the TTM_ messages
// programs send them and keep what they were told (toolTipState), showing
// nothing. InitCommonControls does nothing more (the class is always there).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/window/WindowExport.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

inline constexpr char16_t TOOLTIPS_CLASSW[] = u"tooltips_class32";

inline constexpr UINT TTM_ACTIVATE = 0x0401;
inline constexpr UINT TTM_SETDELAYTIME = 0x0403;
inline constexpr UINT TTM_TRACKACTIVATE = 0x0411;
inline constexpr UINT TTM_TRACKPOSITION = 0x0412;
inline constexpr UINT TTM_GETDELAYTIME = 0x0415;
inline constexpr UINT TTM_SETMAXTIPWIDTH = 0x0418;
inline constexpr UINT TTM_GETMAXTIPWIDTH = 0x0419;
inline constexpr UINT TTM_POP = 0x041C;
inline constexpr UINT TTM_ADDTOOLW = 0x0432;
inline constexpr UINT TTM_DELTOOLW = 0x0433;
inline constexpr UINT TTM_SETTOOLINFOW = 0x0436;
inline constexpr UINT TTM_UPDATETIPTEXTW = 0x0439;
inline constexpr WPARAM TTDT_AUTOMATIC = 0;
inline constexpr WPARAM TTDT_RESHOW = 1;
inline constexpr WPARAM TTDT_AUTOPOP = 2;
inline constexpr WPARAM TTDT_INITIAL = 3;
inline constexpr UINT TTF_IDISHWND = 0x0001;
inline constexpr UINT TTF_SUBCLASS = 0x0010;
inline constexpr UINT TTF_TRACK = 0x0020;
inline constexpr UINT TTF_ABSOLUTE = 0x0080;
inline constexpr DWORD TTS_ALWAYSTIP = 0x01;
inline constexpr DWORD TTS_NOPREFIX = 0x02;

struct TOOLINFOW {
  UINT cbSize = sizeof(TOOLINFOW);
  UINT uFlags = 0;
  HWND hwnd = 0;
  UINT_PTR uId = 0;
  RECT rect{};
  HINSTANCE hinst = nullptr;
  const char16_t* lpszText = nullptr;
  LPARAM lParam = 0;
  void* lpReserved = nullptr;
};

struct ToolTipTool {
  UINT flags = 0;
  HWND window = 0;
  UINT_PTR id = 0;
  RECT rect{};
  std::u16string text;
};

struct ToolTipState {
  std::vector<ToolTipTool> tools;
  int maxTipWidth = -1;
  bool active = true;     // TTM_ACTIVATE
  bool tracking = false;  // TTM_TRACKACTIVATE
  POINT trackPosition;
  int initialDelay = 500;  // TTDT_INITIAL; the others follow it
  int autoPopDelay = 5000;
  int reshowDelay = 100;
  std::vector<UINT> messages;  // every TTM_ message, in order
};

// The state of a tool-tip window; nothing for other windows.
PLATFORM_WINDOW_EXPORT std::optional<ToolTipState> toolTipState(HWND window);
PLATFORM_WINDOW_EXPORT void InitCommonControls();

}  // namespace platform::window
