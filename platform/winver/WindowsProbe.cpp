#include "platform/winver/WindowsProbe.h"

#include <atomic>

namespace platform::winver {
namespace {

// Linux is not Windows: no Windows module is ever loaded, so no export is
// found, and there is no Windows version to report.
class LinuxProbe final : public IWindowsProbe {
 public:
  bool loadedModuleExports(std::u16string_view, std::string_view) override { return false; }
  std::optional<bool> isWow64Process() override { return std::nullopt; }
  uint16_t nativeProcessorArchitecture() override { return kArchitectureIntel; }
  std::optional<OsVersionInfo> getVersionEx(uint32_t) override { return std::nullopt; }
};

LinuxProbe g_linuxProbe;
std::atomic<IWindowsProbe*> g_installed{nullptr};

}  // namespace

IWindowsProbe& currentProbe() {
  IWindowsProbe* probe = g_installed.load(std::memory_order_acquire);
  return probe ? *probe : g_linuxProbe;
}

void installProbe(IWindowsProbe* probe) { g_installed.store(probe, std::memory_order_release); }

}  // namespace platform::winver
