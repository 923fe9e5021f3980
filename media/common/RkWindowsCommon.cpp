/*
 * Answers each question by asking the probe that currentProbe() returns at that moment and turning
 * the result into 1 or 0; no answer is cached here. Two paths lead to it: an export lookup in a
 * system module, or a version number read through queryVersion. A failed lookup or an absent
 * version counts as no, so 0 can also mean that the question could not be answered.
 */
#include "media/common/RkWindowsCommon.h"

#include "platform/winver/WindowsProbe.h"

#include <optional>
#include <string_view>

namespace rk_windows_common {
namespace {

using platform::winver::currentProbe;
using platform::winver::OsVersionInfo;

struct Win10Probe {
  int version;
  std::u16string_view module;
  std::string_view exportName;
};

// The last row is a sentinel: RkIsWin10OrLater stops there, so rows for further releases belong
// above it.
constexpr Win10Probe kWin10Probes[] = {
    {RK_WIN10_VERSION_1507, u"KernelBase.dll", "VirtualAllocFromApp"},
    {RK_WIN10_VERSION_1703, u"kernel32.dll", "WerRegisterCustomMetadata"},
    {RK_WIN10_VERSION_1709, u"kernel32.dll", "SetUserGeoName"},
    {RK_WIN10_VERSION_1803, u"kernel32.dll", "GetWindowDpiHostingBehavior"},
    {RK_WIN10_VERSION_1809, u"kernel32.dll", "CreatePseudoConsole"},
    {RK_WIN10_VERSION_UNKNOWN, u"", ""},
};

// Repeats the query with the plain structure size only when the Ex size yields nothing; if both
// fail, callers get an empty optional and must test it.
std::optional<OsVersionInfo> queryVersion() {
  auto& probe = currentProbe();
  if (auto version = probe.getVersionEx(platform::winver::kOsVersionInfoExSize)) return version;
  return probe.getVersionEx(platform::winver::kOsVersionInfoSize);
}

}  // namespace

int RkIsWow64() {
  auto& probe = currentProbe();
  if (!probe.loadedModuleExports(u"kernel32", "IsWow64Process")) return 0;
  const std::optional<bool> wow64 = probe.isWow64Process();
  return wow64.value_or(false) ? 1 : 0;
}

int RkIs64bitSystem() {
  auto& probe = currentProbe();
  if (!probe.loadedModuleExports(u"kernel32", "GetNativeSystemInfo")) return 0;
  const uint16_t architecture = probe.nativeProcessorArchitecture();
  return architecture == platform::winver::kArchitectureAmd64 || architecture == platform::winver::kArchitectureIa64
             ? 1
             : 0;
}

int RkIsVistaOrLater() {
  const auto version = queryVersion();
  return version && version->majorVersion > 5 ? 1 : 0;
}

int RkIsWin7SP1OrLater() {
  const auto version = queryVersion();
  if (!version || version->majorVersion <= 5) return 0;
  // Every release after 6.x (Windows 10 reports 10.0) is later than 7 SP1.
  if (version->majorVersion > 6) return 1;
  // 6.2 is a yes here. 6.1 needs a non-empty service pack string below, and 6.0 gives 0 with or
  // without one.
  if (version->minorVersion > 1) return 1;
  return version->minorVersion == 1 && !version->servicePack.empty() ? 1 : 0;
}

int RkIsWin8OrLater() {
  return currentProbe().loadedModuleExports(u"kernel32.dll", "CreateFileMappingFromApp") ? 1 : 0;
}

int RkIsWin81OrLater() { return currentProbe().loadedModuleExports(u"kernel32.dll", "IsProcessCritical") ? 1 : 0; }

int RkIsWin10OrLater(RkWin10Versions version) {
  for (const auto& entry : kWin10Probes) {
    if (entry.version == RK_WIN10_VERSION_UNKNOWN) break;
    if (entry.version == version) return currentProbe().loadedModuleExports(entry.module, entry.exportName) ? 1 : 0;
  }
  return 0;
}

}  // namespace rk_windows_common
