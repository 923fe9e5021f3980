/*
 * Finds the locale id in the environment and keeps it in a static array, so that the C-style
 * caller gets a pointer it need not free. One mutex covers the array and its flag, for both the
 * lookup and the reset. Only a converted value sets the flag.
 */
#include "apps/docviewer/office_view/DefaultLocale.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace docviewer {
namespace {

constexpr size_t kLocaleCapacity = 64;
constexpr char kFallbackLocale[] = "en_US";

std::mutex cacheMutex;
char cachedLocale[kLocaleCapacity + 1];
bool haveCachedLocale = false;

// "ll", "lll", optionally "_CC" (letters or digits); anything else names no
// language.
bool convertToPosix(std::string_view value, std::string& out) {
  const size_t cut = value.find_first_of(".@");
  value = value.substr(0, cut);
  // The limit matches the array, which has one byte more for the terminating zero.
  if (value.empty() || value.size() > kLocaleCapacity) return false;
  const size_t underscore = value.find('_');
  const std::string_view language = value.substr(0, underscore);
  if (language.size() < 2 || language.size() > 3) return false;
  for (char c : language) {
    if (!std::islower(static_cast<unsigned char>(c))) return false;
  }
  if (underscore != std::string_view::npos) {
    const std::string_view region = value.substr(underscore + 1);
    if (region.empty()) return false;
    // A second underscore fails here: "zh_Hans_CN" leaves the region "Hans_CN" and is refused as a
    // whole.
    for (char c : region) {
      if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
  }
  out.assign(value);
  return true;
}

}  // namespace

void ResetDefaultLocaleID() {
  std::lock_guard<std::mutex> guard(cacheMutex);
  haveCachedLocale = false;
}

}  // namespace docviewer

const char* vantel_support_xp_uprv_getDefaultLocaleID() {
  using namespace docviewer;
  std::lock_guard<std::mutex> guard(cacheMutex);
  if (haveCachedLocale) return cachedLocale;
  const char* value = nullptr;
  // The first non-empty variable decides alone. With LC_ALL=C and LANG=de_DE the value is "C",
  // which is too short for a language, and LANG is not tried.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* candidate = std::getenv(name);
    if (candidate != nullptr && candidate[0] != '\0') {
      value = candidate;
      break;
    }
  }
  std::string converted;
  if (value == nullptr || !convertToPosix(value, converted)) return kFallbackLocale;
  std::memcpy(cachedLocale, converted.c_str(), converted.size() + 1);
  haveCachedLocale = true;
  return cachedLocale;
}
