// The template part of DocumentWindowLayout.h.
#pragma once

namespace pagrin {

template <typename ScaleX, typename ScaleY>
InitialPlacement ChooseInitialPlacement(const docviewer::LaunchConfig& config, const std::u16string& fontFolder,
                                        int screenWidth, int screenHeight, int workAreaWidth, int workAreaHeight,
                                        double scale, ScaleX scaleX, ScaleY scaleY) {
  InitialPlacement placement;
  if (config.pagrinWndInfoIsInit) {
    placement.remembered = {config.pagrinWndL, config.pagrinWndT, config.pagrinWndW, config.pagrinWndH, true};
  } else {
    placement.remembered = docviewer::ReadWindowGeometry(fontFolder);
  }
  if (placement.remembered.valid) {
    placement.x = placement.remembered.x;
    placement.y = placement.remembered.y;
    placement.width = placement.remembered.width;
    placement.height = placement.remembered.height;
    return placement;
  }
  const int side = DefaultWindowSide(workAreaWidth, workAreaHeight, scale);
  placement.width = scaleX(side);
  placement.height = scaleY(side);
  placement.x = screenWidth / 2 - placement.width / 2;
  placement.y = screenHeight / 2 - placement.height / 2;
  placement.centred = true;
  return placement;
}

}  // namespace pagrin
