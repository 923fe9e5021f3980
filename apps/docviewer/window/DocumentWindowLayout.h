// The document window's arithmetic, apart from the window so that each rule
// can be checked on its own: the first size and place, the counters reported
// at creation, which moves are remembered, the size after a DPI change, the
// web view's rectangle, and the full-screen states the page drives.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "apps/docviewer/cache/WindowGeometryFile.h"
#include "apps/docviewer/office_view/LaunchConfig.h"

namespace pagrin {

using docviewer::WindowGeometry;

// The side of the default square in logical pixels: three quarters of the
// work area at this scale, at most 1000.
int DefaultWindowSide(int workAreaWidth, int workAreaHeight, double scale);

struct InitialPlacement {
  // What the window remembers from the start (the configuration's rectangle
  // or "pagrin.cfg").
  WindowGeometry remembered;
  int x = 0, y = 0, width = 0, height = 0;
  // No usable rectangle: the default square, centred on the screen.
  bool centred = false;
};

// The configuration's rectangle when it has one, else "pagrin.cfg" in
// `fontFolder`, else the default square (in pixels, `scaleX`/`scaleY` apply
// the toolkit's scaling) centred on the primary screen.
template <typename ScaleX, typename ScaleY>
InitialPlacement ChooseInitialPlacement(const docviewer::LaunchConfig& config, const std::u16string& fontFolder,
                                        int screenWidth, int screenHeight, int workAreaWidth, int workAreaHeight,
                                        double scale, ScaleX scaleX, ScaleY scaleY);

// The same from the system: the primary monitor's work area and screen
// size, and the toolkit's DPI scale.
InitialPlacement InitialPlacementFromSystem(const docviewer::LaunchConfig& config, const std::u16string& fontFolder);

// The IDKey reports (key, value) of id 1861 made at creation.
std::vector<std::pair<int, int>> CreationReports(int32_t version, int32_t launchScene);

// A move is remembered only when both sides exceed 100 pixels.
bool RememberMove(WindowGeometry& geometry, int x, int y, int width, int height);

// The size taken for a DPI change's suggested rectangle: shrunk to 90 % of
// the work area where it does not fit, at least 600 x 600.
std::pair<int, int> SizeAfterDpiChange(int suggestedWidth, int suggestedHeight, int workAreaWidth,
                                       int workAreaHeightLessTaskbar);

// The full-screen states the page commands move between.
enum FullScreenState : int {
  kTitleBarHidden = 996,
  kTitleBarShown = 997,
  kNormal = 998,
  kFullScreen = 999,
};

// What one page command does to the window. Visibility members: -1 leave,
// 0 hide, 1 show.
struct FullScreenStep {
  bool applies = false;
  int next = kNormal;
  bool maximise = false, restore = false;
  int titleControls = -1;  // btn_App_Icon and type_title
  int systemLayout = -1;
  int restoreButton = -1, maxButton = -1;
  bool fixBrowser = false;
  bool showBrowserLater = false;
};
FullScreenStep FullScreenCommand(int current, int command);

// Escape asks the page to leave full screen in any full-screen state; a
// hover near the top shows the title bar while it is hidden.
bool EscapeCallsPage(int current);
bool HoverCallsPage(int current, int16_t y, int titleBarHeight);

}  // namespace pagrin

#include "apps/docviewer/window/DocumentWindowLayout.inl"
