/*
 * Answers version probes from values that a test fills in beforehand, and counts the module, WOW64
 * and architecture queries. Module names are normalised both when stored and when looked up, so
 * different spellings meet at one key.
 */
#include "platform/winver/TableWindowsProbe.h"

namespace platform::winver {
namespace {

// Lower-case ASCII, ".dll" appended when the name has no extension: the
// loader's way of matching module names.
std::u16string normaliseModuleName(std::u16string_view module) {
  std::u16string name;
  name.reserve(module.size() + 4);
  for (char16_t c : module) name.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c);
  const size_t slash = name.find_last_of(u"\\/");
  const size_t dot = name.find_last_of(u'.');
  // A dot counts only after the last slash: "KERNEL32" becomes "kernel32.dll", while "a.b\c" still
  // gets the ending.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) name += u".dll";
  return name;
}

}  // namespace

void TableWindowsProbe::addModule(std::u16string_view module, std::set<std::string> exports) {
  // Adding a module again replaces its exports instead of merging them.
  modules_[normaliseModuleName(module)] = std::move(exports);
}

bool TableWindowsProbe::loadedModuleExports(std::u16string_view module, std::string_view exportName) {
  // Counted before the search, so misses count too.
  ++moduleLookups;
  const auto it = modules_.find(normaliseModuleName(module));
  return it != modules_.end() && it->second.count(std::string(exportName)) != 0;
}

std::optional<bool> TableWindowsProbe::isWow64Process() {
  ++wow64Calls;
  return wow64;
}

uint16_t TableWindowsProbe::nativeProcessorArchitecture() {
  ++systemInfoCalls;
  return architecture;
}

std::optional<OsVersionInfo> TableWindowsProbe::getVersionEx(uint32_t structSize) {
  if (structSize == kOsVersionInfoExSize) return extendedVersion;
  if (structSize == kOsVersionInfoSize) return basicVersion;
  return std::nullopt;
}

}  // namespace platform::winver
