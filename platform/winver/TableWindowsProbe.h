// A Windows probe answered from tables: the loaded modules with their exports,
// the WOW64 answer, the native architecture and the two version queries. It
// counts the module look-ups so that callers can check which were made.
#pragma once

#include "platform/winver/WindowsProbe.h"

#include <map>
#include <set>

namespace platform::winver {

class TableWindowsProbe : public IWindowsProbe {
 public:
  // Loads `module` (as the process would have) with the given exports.
  void addModule(std::u16string_view module, std::set<std::string> exports);

  bool loadedModuleExports(std::u16string_view module, std::string_view exportName) override;
  std::optional<bool> isWow64Process() override;
  uint16_t nativeProcessorArchitecture() override;
  std::optional<OsVersionInfo> getVersionEx(uint32_t structSize) override;

  std::optional<bool> wow64;  // nullopt: the call fails
  uint16_t architecture = kArchitectureIntel;
  std::optional<OsVersionInfo> extendedVersion;  // answer to the 284-byte query
  std::optional<OsVersionInfo> basicVersion;     // answer to the 276-byte query

  int moduleLookups = 0;
  int wow64Calls = 0;
  int systemInfoCalls = 0;

 private:
  std::map<std::u16string, std::set<std::string>> modules_;  // by normalised name
};

}  // namespace platform::winver
