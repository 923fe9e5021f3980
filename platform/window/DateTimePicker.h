// The built-in date-picker class "SysDateTimePick32": a window that holds
// one date (DTM_SETSYSTEMTIME / DTM_GETSYSTEMTIME) and shows nothing. What a
// user would pick in its calendar a test sets with `pickDateForTesting`.
// GetLocalTime reads the local clock, or the time a test set.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/window/WindowExport.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

inline constexpr char16_t DATETIMEPICK_CLASSW[] = u"SysDateTimePick32";
inline constexpr UINT DTM_GETSYSTEMTIME = 0x1001;
inline constexpr UINT DTM_SETSYSTEMTIME = 0x1002;
inline constexpr WPARAM GDT_VALID = 0;
inline constexpr WPARAM GDT_NONE = 1;
inline constexpr LRESULT GDT_ERROR = -1;

struct SYSTEMTIME {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

PLATFORM_WINDOW_EXPORT void GetLocalTime(SYSTEMTIME* time);
// A fixed local time for GetLocalTime; nothing restores the clock.
PLATFORM_WINDOW_EXPORT void setLocalTimeForTesting(std::optional<SYSTEMTIME> time);
// The date a user picks in the picker's calendar; false for another window.
PLATFORM_WINDOW_EXPORT bool pickDateForTesting(HWND picker, const SYSTEMTIME& time);

}  // namespace platform::window
