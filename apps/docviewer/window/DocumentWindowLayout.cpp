/*
 * Works out the document window's sizes, places and full-screen transitions as plain values.
 * InitialPlacementFromSystem reads the monitor, the screen size and the toolkit's scale; the other
 * functions work from their arguments alone, and RememberMove writes its result into the geometry
 * it is given. PagrinWnd carries out what they return.
 */
#include "apps/docviewer/window/DocumentWindowLayout.h"

#include <algorithm>

#include "platform/window/Monitors.h"
#include "ui/toolkit/core/DPI.h"

namespace pagrin {

namespace {
constexpr int kLargestSide = 1000;
constexpr int kSmallestRemembered = 100;
constexpr int kSmallestAfterDpiChange = 600;
}  // namespace

// The tighter side of the work area decides: 1920 x 1040 at scale 1.5 gives 960 and 520, so the
// side is 520. A scale of zero or less counts as 1, which keeps the divisor positive.
int DefaultWindowSide(int workAreaWidth, int workAreaHeight, double scale) {
  if (scale <= 0) scale = 1.0;
  const int byWidth = static_cast<int>(0.75 * workAreaWidth / scale);
  const int byHeight = static_cast<int>(0.75 * workAreaHeight / scale);
  return std::min({kLargestSide, byWidth, byHeight});
}

InitialPlacement InitialPlacementFromSystem(const docviewer::LaunchConfig& config, const std::u16string& fontFolder) {
  namespace win = platform::window;
  // The window does not exist yet: the monitor nearest to no window is the
  // primary one.
  win::MONITORINFO info;
  win::GetMonitorInfoW(win::MonitorFromWindow(0, win::MONITOR_DEFAULTTONEAREST), &info);
  const UiLib::CDPI& dpi = UiLib::CDPI::GetInstance();
  return ChooseInitialPlacement(
      config, fontFolder, win::GetSystemMetrics(win::SM_CXSCREEN), win::GetSystemMetrics(win::SM_CYSCREEN),
      info.rcWork.right - info.rcWork.left, info.rcWork.bottom - info.rcWork.top, dpi.GetScale(),
      [&dpi](int v) { return dpi.ScaleX(v); }, [&dpi](int v) { return dpi.ScaleY(v); });
}

std::vector<std::pair<int, int>> CreationReports(int32_t version, int32_t launchScene) {
  std::vector<std::pair<int, int>> reports;
  // The unsigned cast keeps the key within 100 to 149 even for a negative version; version 1234
  // gives 34 + 100 = 134.
  reports.emplace_back(static_cast<int>(static_cast<uint32_t>(version) % 50) + 100, 1);
  reports.emplace_back(0, 1);
  if (launchScene == 1) reports.emplace_back(27, 1);
  if (launchScene == 3) reports.emplace_back(28, 1);
  return reports;
}

bool RememberMove(WindowGeometry& geometry, int x, int y, int width, int height) {
  if (width <= kSmallestRemembered || height <= kSmallestRemembered) return false;
  geometry.x = x;
  geometry.y = y;
  geometry.width = width;
  geometry.height = height;
  return true;
}

// The smaller ratio serves both sides, so the proportions stay: 2880 x 1400 in a work area of 1600
// x 1000 gives 1440 / 2880 = 0.5 against 900 / 1400, hence 1440 x 700.
std::pair<int, int> SizeAfterDpiChange(int w, int h, int workAreaWidth, int workAreaHeightLessTaskbar) {
  double ratio = 1.0;
  if (w > workAreaWidth) ratio = static_cast<int>(0.9 * workAreaWidth) / static_cast<double>(w);
  if (h > workAreaHeightLessTaskbar)
    ratio = std::min(ratio, static_cast<int>(0.9 * workAreaHeightLessTaskbar) / static_cast<double>(h));
  if (w < kSmallestAfterDpiChange || h < kSmallestAfterDpiChange) {
    w = h = kSmallestAfterDpiChange;
    ratio = 1.0;
  }
  return {static_cast<int>(w * ratio), static_cast<int>(h * ratio)};
}

FullScreenStep FullScreenCommand(int current, int command) {
  FullScreenStep step;
  // An unknown command leaves `applies` false, as does asking for the shown title bar or the
  // normal state when already in it; SetFullScreenState then does nothing.
  step.next = current;
  switch (command) {
    case kFullScreen: step = {true, kFullScreen, true, false, 0, 0, -1, -1, false, true}; break;
    case kTitleBarShown:
      if (current != kTitleBarShown) step = {true, kTitleBarShown, false, false, 1, 1, 0, 0, false, false};
      break;
    case kTitleBarHidden: step = {true, kTitleBarHidden, false, false, 0, 0, -1, -1, false, false}; break;
    case kNormal:
      if (current != kNormal) step = {true, kNormal, false, true, 1, 1, 0, 1, true, false};
      break;
    default: break;
  }
  return step;
}

bool EscapeCallsPage(int current) { return current != kNormal; }

bool HoverCallsPage(int current, int16_t y, int titleBarHeight) {
  return (current == kFullScreen || current == kTitleBarHidden) && y < titleBarHeight;
}

}  // namespace pagrin
