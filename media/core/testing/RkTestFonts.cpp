#include "media/core/testing/RkTestFonts.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <mutex>

void rkPinTestFonts() {
  static std::once_flag once;
  std::call_once(once, [] {
    setenv("FONTCONFIG_FILE", RKCORE_TEST_FONTS_CONF, 1);
    // Loads the configuration the variable names, even when fontconfig was
    // already set up from the system's.
    FcInitReinitialize();
  });
}

std::string rkTestSansFontFile() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }
