// Stand-in for the Windows facilities that version probes use: loaded-module
// exports (GetModuleHandleW + GetProcAddress), IsWow64Process,
// GetNativeSystemInfo and GetVersionExW. On Linux the real answer is "not
// Windows": no Windows module is loaded and the version query fails. Tests
// install a probe of their own (TableWindowsProbe) to exercise the logic that
// reads these facilities.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::winver {

// What GetVersionExW reports.
struct OsVersionInfo {
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  uint32_t buildNumber = 0;
  uint32_t platformId = 0;
  std::u16string servicePack;  // e.g. u"Service Pack 1"; empty without one
};

// Processor architectures as GetNativeSystemInfo numbers them.
inline constexpr uint16_t kArchitectureIntel = 0;
inline constexpr uint16_t kArchitectureArm = 5;
inline constexpr uint16_t kArchitectureIa64 = 6;
inline constexpr uint16_t kArchitectureAmd64 = 9;
inline constexpr uint16_t kArchitectureArm64 = 12;

// Sizes of the two version structures GetVersionExW accepts.
inline constexpr uint32_t kOsVersionInfoExSize = 284;
inline constexpr uint32_t kOsVersionInfoSize = 276;

class IWindowsProbe {
 public:
  virtual ~IWindowsProbe() = default;
  // True when `module` is already loaded in the process and exports
  // `exportName`. Never loads a module. Module names compare without regard to
  // ASCII case; a name without an extension means "<name>.dll".
  virtual bool loadedModuleExports(std::u16string_view module, std::string_view exportName) = 0;
  // IsWow64Process for the current process; nullopt when the call fails.
  virtual std::optional<bool> isWow64Process() = 0;
  // GetNativeSystemInfo's processor architecture.
  virtual uint16_t nativeProcessorArchitecture() = 0;
  // GetVersionExW with a structure of `structSize` bytes; nullopt when it fails.
  virtual std::optional<OsVersionInfo> getVersionEx(uint32_t structSize) = 0;
};

// The probe in use: the one installed last, else the Linux answer.
IWindowsProbe& currentProbe();
// Installs `probe` (not owned) for every later call; null restores the Linux
// answer. The probe must outlive its installation.
void installProbe(IWindowsProbe* probe);

}  // namespace platform::winver
