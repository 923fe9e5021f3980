/*
 * Works out which monitor a point, rectangle or window belongs to, and answers screen metrics,
 * from one process-wide list of monitor rectangles. Queries copy the list under its mutex and
 * compute on the copy, without holding the lock. Lookups by point or window are turned into a
 * rectangle and passed to MonitorFromRect. A handle encodes a position in the list, so its meaning
 * depends on the list in force.
 */
#include "platform/window/Monitors.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/window/WindowGeometry.h"

namespace platform::window {
namespace {

constexpr int kIconSize = 32;
constexpr int kSmallIconSize = 16;
constexpr int kDoubleClickSize = 4;
constexpr int kCaptionHeight = 23;
constexpr int kMinTrackWidth = 136;
constexpr int kMinTrackHeight = 39;
// A sizable window may grow this far past the screen (its frame on Windows).
constexpr int kMaxTrackMargin = 20;
constexpr int kDragSize = 4;

// The list must keep at least one entry: GetSystemMetrics reads the first without a check, and the
// primary fallback names it.
struct Monitors {
  std::mutex mutex;
  std::vector<MonitorSpec> list;
};

std::vector<MonitorSpec> defaults() {
  return {MonitorSpec{RECT{0, 0, kDesktopWidth, kDesktopHeight}, RECT{0, 0, kDesktopWidth, kDesktopHeight - 40}}};
}

Monitors& monitors() {
  static Monitors* m = [] {
    auto* made = new Monitors;
    made->list = defaults();
    return made;
  }();
  return *m;
}

std::vector<MonitorSpec> snapshot() {
  Monitors& m = monitors();
  std::lock_guard lock(m.mutex);
  return m.list;
}

// Index plus one, so the first monitor is 1 and null stays free to mean no monitor.
HMONITOR handleOf(size_t index) { return reinterpret_cast<HMONITOR>(index + 1); }

// Shared area. Both extents are tested because two negative ones, from rectangles apart on both
// axes, would multiply to a positive area.
int64_t overlap(const RECT& a, const RECT& b) {
  const int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance from the rectangle to the monitor (0 when they touch).
int64_t distance(const RECT& r, const RECT& m) {
  // Ten pixels to the right and twenty below gives 100 + 400 = 500; squares order like distances,
  // so no root is needed.
  const int64_t dx = std::max<int64_t>({0, int64_t{m.left} - r.right, int64_t{r.left} - m.right});
  const int64_t dy = std::max<int64_t>({0, int64_t{m.top} - r.bottom, int64_t{r.top} - m.bottom});
  return dx * dx + dy * dy;
}

// Reached when no monitor overlaps the rectangle. An unknown flag answers null; on equal distance
// the earlier monitor wins.
HMONITOR fallback(const std::vector<MonitorSpec>& list, const RECT& r, DWORD flags) {
  if (flags == MONITOR_DEFAULTTOPRIMARY) return handleOf(0);
  if (flags != MONITOR_DEFAULTTONEAREST) return nullptr;
  size_t best = 0;
  for (size_t i = 1; i < list.size(); ++i)
    if (distance(r, list[i].monitor) < distance(r, list[best].monitor)) best = i;
  return handleOf(best);
}

}  // namespace

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  // One pixel, with right and bottom exclusive: x = 1920 falls on a monitor starting there, not on
  // one ending there.
  const RECT r{point.x, point.y, point.x + 1, point.y + 1};
  return MonitorFromRect(&r, flags);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  if (!rect) return nullptr;
  const std::vector<MonitorSpec> list = snapshot();
  // An empty rectangle counts as its top-left pixel.
  const RECT r{rect->left, rect->top, std::max(rect->right, rect->left + 1), std::max(rect->bottom, rect->top + 1)};
  // The list size means that nothing overlapped. Only a strictly larger share replaces the best,
  // so an even split goes to the earlier monitor.
  size_t best = list.size();
  int64_t bestShare = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const int64_t share = overlap(r, list[i].monitor);
    if (share > bestShare) {
      best = i;
      bestShare = share;
    }
  }
  return best < list.size() ? handleOf(best) : fallback(list, r, flags);
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
  RECT r{};
  WINDOWPLACEMENT placement;
  if (IsIconic(window) && GetWindowPlacement(window, &placement)) {
    r = placement.rcNormalPosition;
  } else if (!GetWindowRect(window, &r)) {
    // With no rectangle to measure from, MONITOR_DEFAULTTONEAREST also answers the primary
    // monitor.
    return flags == MONITOR_DEFAULTTONULL ? nullptr : handleOf(0);
  }
  return MonitorFromRect(&r, flags);
}

bool GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  if (!info || info->cbSize < sizeof(MONITORINFO)) return false;
  const std::vector<MonitorSpec> list = snapshot();
  const size_t index = reinterpret_cast<uintptr_t>(monitor) - 1;
  if (!monitor || index >= list.size()) return false;
  info->rcMonitor = list[index].monitor;
  info->rcWork = list[index].work;
  info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
  // cbSize alone tells that the caller passed the larger structure, and the cast below depends on
  // it.
  if (info->cbSize >= sizeof(MONITORINFOEXW)) {
    auto* ex = static_cast<MONITORINFOEXW*>(info);
    const std::u16string name = u"\\\\.\\DISPLAY" + std::u16string(1, static_cast<char16_t>(u'1' + index % 9));
    std::fill(std::begin(ex->szDevice), std::end(ex->szDevice), 0);
    std::copy(name.begin(), name.end(), ex->szDevice);
  }
  return true;
}

int GetSystemMetrics(int index) {
  const std::vector<MonitorSpec> list = snapshot();
  const RECT primary = list.front().monitor;
  const RECT work = list.front().work;
  // Grows to the bounding box of the list. With 1920-wide monitors at 0 and -1920, left becomes
  // -1920 and the virtual width 3840.
  RECT all = primary;
  for (const MonitorSpec& m : list) {
    all.left = std::min(all.left, m.monitor.left);
    all.top = std::min(all.top, m.monitor.top);
    all.right = std::max(all.right, m.monitor.right);
    all.bottom = std::max(all.bottom, m.monitor.bottom);
  }
  switch (index) {
    case SM_CXSCREEN: return primary.right - primary.left;
    case SM_CYSCREEN: return primary.bottom - primary.top;
    case SM_CYCAPTION: return kCaptionHeight;
    case SM_CXICON:
    case SM_CYICON: return kIconSize;
    case SM_CXSMICON:
    case SM_CYSMICON: return kSmallIconSize;
    case SM_CXFULLSCREEN: return work.right - work.left;
    case SM_CYFULLSCREEN: return work.bottom - work.top - kCaptionHeight;
    case SM_CXMINTRACK: return kMinTrackWidth;
    case SM_CYMINTRACK: return kMinTrackHeight;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return kDoubleClickSize;
    case SM_CXMAXTRACK: return all.right - all.left + kMaxTrackMargin;
    case SM_CYMAXTRACK: return all.bottom - all.top + kMaxTrackMargin;
    case SM_CXDRAG:
    case SM_CYDRAG: return kDragSize;
    case SM_XVIRTUALSCREEN: return all.left;
    case SM_YVIRTUALSCREEN: return all.top;
    case SM_CXVIRTUALSCREEN: return all.right - all.left;
    case SM_CYVIRTUALSCREEN: return all.bottom - all.top;
    case SM_CMONITORS: return static_cast<int>(list.size());
    default: return 0;
  }
}

void setMonitorsForTesting(const std::vector<MonitorSpec>& list) {
  Monitors& m = monitors();
  std::lock_guard lock(m.mutex);
  // Handles given out earlier now refer to the new list by position, or fail in GetMonitorInfoW if
  // past its end.
  m.list = list.empty() ? defaults() : list;
}

namespace {
std::atomic<int> dpiAwareness{0};
std::atomic<bool> dpiAwarenessFails{false};
}  // namespace

int SetProcessDpiAwareness(int awareness) {
  // A failing call leaves the awareness set before in place.
  if (dpiAwarenessFails.load()) return kDpiAwarenessFailed;
  dpiAwareness.store(awareness);
  return 0;
}

int processDpiAwareness() { return dpiAwareness.load(); }

void failDpiAwarenessForTesting(bool fail) { dpiAwarenessFails.store(fail); }

}  // namespace platform::window
