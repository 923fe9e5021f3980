/*
 * Turns the command line into a BrowserSwitches value and settles where the process log goes.
 * readBrowserSwitches fetches each text through narrow or wide, and the two log functions then
 * supply a default for a folder or prefix it left empty.
 */
#include "apps/browserhost/BrowserSwitches.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "base/cmdline/CommandLine.h"
#include "base/processlog/ProcessLog.h"
#include "support/TextConv.h"

namespace browserhost {

namespace {

constexpr const char* kLogProgram = "corvane";

std::string narrow(const base::CommandLine& cl, const char* name) {
  std::string value = cl.GetSwitchValue(name);
  // One byte outside ASCII empties the whole value. The cast matters where char is signed: byte
  // 0xC3 would be negative there and pass as below 0x80.
  const bool ascii =
      std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? value : std::string();
}

std::u16string wide(const base::CommandLine& cl, const char* name) {
  return support::utf8ToUtf16(cl.GetSwitchValue(name));
}

// Leading blanks, a sign and decimal digits, as atoi reads them; 0 without
// digits, clamped to int.
int decimalValue(const std::string& text) {
  // "15x" gives 15, "abc" gives 0 and "99999999999" gives INT_MAX; strtoll itself stops at the
  // limits of long long.
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

}  // namespace

BrowserSwitches readBrowserSwitches(const base::CommandLine& cl) {
  BrowserSwitches s;
  s.localeName = narrow(cl, "locale_name");
  s.subUa = wide(cl, "sub_ua");
  s.resPath = wide(cl, "res_path");
  s.localePath = wide(cl, "locale_path");
  s.logPath = wide(cl, "log_path");
  s.isStoreVersion = cl.HasSwitch("is_store_version");
  s.enableDebug = cl.HasSwitch("enable_debug");
  s.hlogPath = narrow(cl, "hlog_path");
  s.hlogPrefix = narrow(cl, "hlog_prefix");
  s.parentPid = cl.HasSwitch("vantel_pid") ? narrow(cl, "vantel_pid") : narrow(cl, "vantal_pid");
  s.processName = narrow(cl, "process_name");
  s.rpcTimeout = decimalValue(narrow(cl, "rpc_timeout"));
  return s;
}

std::string browserLogFolder(const std::string& hlogPath) {
  if (!hlogPath.empty()) return hlogPath;
  std::string folder = defaultProcessLogDirectory(kLogProgram);
  if (!folder.empty()) return folder;
  // No data folder: the user's own folder under the temporary one, never the root.
  std::error_code ec;
  // This overload reports failure through `ec` instead of throwing. For user id 1000 and "/tmp"
  // the result is "/tmp/vantel-log-1000/corvane".
  std::string tmp = std::filesystem::temp_directory_path(ec).string();
  if (ec || tmp.empty()) tmp = "/tmp";
  return tmp + "/vantel-log-" + std::to_string(::geteuid()) + "/" + kLogProgram;
}

std::string browserLogPrefix(const std::string& hlogPrefix) { return hlogPrefix.empty() ? kLogProgram : hlogPrefix; }

}  // namespace browserhost
