/*
 * Keeps the date of each picker window and supplies the local time. An entry lives from
 * WM_NCCREATE to WM_NCDESTROY, and the DTM_ messages read or replace it in between. One mutex
 * guards the dates and the fixed test time, and it is released before DefWindowProcW runs.
 */
#include "platform/window/DateTimePicker.h"

#include <ctime>
#include <map>
#include <mutex>

#include "platform/window/ClassWindowState.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"

namespace platform::window {
namespace {

// A missing entry means the window is no picker, while an entry with an empty optional is a picker
// set to no date.
struct Pickers {
  std::mutex mutex;
  std::map<HWND, std::optional<SYSTEMTIME>> byWindow;  // nothing: GDT_NONE
  std::optional<SYSTEMTIME> localTime;
};

Pickers& pickers() {
  static Pickers* p = new Pickers;
  return *p;
}

SYSTEMTIME fromClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  SYSTEMTIME t;
  // std::tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  t.wYear = uint16_t(local.tm_year + 1900);
  t.wMonth = uint16_t(local.tm_mon + 1);
  t.wDayOfWeek = uint16_t(local.tm_wday);
  t.wDay = uint16_t(local.tm_mday);
  t.wHour = uint16_t(local.tm_hour);
  t.wMinute = uint16_t(local.tm_min);
  t.wSecond = uint16_t(local.tm_sec);
  return t;
}

}  // namespace

namespace detail {

LRESULT dateTimePickerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Pickers& p = pickers();
  switch (message) {
    case WM_NCCREATE: {
      SYSTEMTIME now;
      // Must come before the lock, because GetLocalTime takes the same non-recursive mutex.
      GetLocalTime(&now);
      std::lock_guard lock(p.mutex);
      p.byWindow[window] = now;
      break;
    }
    case WM_NCDESTROY: {
      std::lock_guard lock(p.mutex);
      p.byWindow.erase(window);
      break;
    }
    case DTM_SETSYSTEMTIME: {
      const auto* time = reinterpret_cast<const SYSTEMTIME*>(lParam);
      std::lock_guard lock(p.mutex);
      auto it = p.byWindow.find(window);
      if (it == p.byWindow.end()) return 0;
      if (wParam == GDT_NONE) {
        it->second.reset();
        return 1;
      }
      if (wParam != GDT_VALID || !time) return 0;
      it->second = *time;
      return 1;
    }
    case DTM_GETSYSTEMTIME: {
      auto* time = reinterpret_cast<SYSTEMTIME*>(lParam);
      std::lock_guard lock(p.mutex);
      auto it = p.byWindow.find(window);
      // An unknown window or a null pointer is an error; a picker without a date answers GDT_NONE
      // and leaves `time` untouched.
      if (it == p.byWindow.end() || !time) return GDT_ERROR;
      if (!it->second) return LRESULT(GDT_NONE);
      *time = *it->second;
      return LRESULT(GDT_VALID);
    }
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace detail

// A time set by setLocalTimeForTesting wins over the system clock until it is reset with an empty
// optional.
void GetLocalTime(SYSTEMTIME* time) {
  if (!time) return;
  Pickers& p = pickers();
  {
    std::lock_guard lock(p.mutex);
    if (p.localTime) {
      *time = *p.localTime;
      return;
    }
  }
  *time = fromClock();
}

void setLocalTimeForTesting(std::optional<SYSTEMTIME> time) {
  Pickers& p = pickers();
  std::lock_guard lock(p.mutex);
  p.localTime = time;
}

// Only replaces the stored date, even if it was GDT_NONE; no message is sent to any window.
bool pickDateForTesting(HWND picker, const SYSTEMTIME& time) {
  Pickers& p = pickers();
  std::lock_guard lock(p.mutex);
  auto it = p.byWindow.find(picker);
  if (it == p.byWindow.end()) return false;
  it->second = time;
  return true;
}

}  // namespace platform::window
