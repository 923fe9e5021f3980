/*
 * Builds the paths by joining strings; no folder is made or checked here.
 */
#include "plugins/liveplayer/AppDataFolder.h"

#include <cstdlib>

#include "support/HomeDir.h"

namespace liveplayer {

std::string appDataFolder() {
  // The first character decides, so an empty or relative value falls through to the home folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  const std::string home = support::homeDirectory();
  return home.empty() ? std::string() : home + "/.local/share";
}

std::string adapterLogMarkerPath(const std::string& appData) {
  return appData + "/Hollund/pelora/log/PeloraVantelAdapter.txt";
}

std::string adapterLogFolder(const std::string& appData) {
  return appData + "/Hollund/pelora/log/PeloraVantelAdapter/";
}

}  // namespace liveplayer
