// The launcher's platform on the stand-ins: windows of platform/window, the
// program start of platform/process, reports on standard error.
#pragma once

#include "apps/launcher/LauncherPlatform.h"

namespace launcher {

class SystemLauncherPlatform final : public LauncherPlatform {
 public:
  WindowId findWindow(std::string_view className) override;
  bool sendCopyData(WindowId window, uint64_t wParam, uint64_t tag, const std::string& bytes,
                    uint32_t limitMs) override;
  bool bringWindowToTop(WindowId window) override;
  bool startProgramBeside(std::string_view name, const std::vector<std::string>& arguments) override;
  void report(const std::string& line) override;
};

}  // namespace launcher
