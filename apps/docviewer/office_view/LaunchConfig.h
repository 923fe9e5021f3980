// The viewer's launch configuration: what the messenger hands over as the
// JSON value of "applet_init_config" (or the batch-mode query fills in).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace docviewer {

struct LaunchConfig {
  std::u16string pagrinTitle;
  std::string appId;
  std::string vqAPPId;
  std::u16string jsonString;
  bool isDebug = false;
  int32_t launchScene = 10086;
  std::u16string fileName;
  std::u16string corvanePath;
  std::u16string logDir;
  std::u16string loadPath;
  std::u16string cachePath;
  int32_t reportId = 0;
  int32_t version = 0;
  int32_t pagrinWndL = 0;
  int32_t pagrinWndT = 0;
  int32_t pagrinWndW = 0;
  int32_t pagrinWndH = 0;
  bool pagrinWndInfoIsInit = false;
  std::u16string language = u"en";
};

// Fills the record from the configuration text. A text that is not a JSON
// object leaves the record as it was.
void ParseLaunchConfig(LaunchConfig& config, std::string_view json);

// Reads the keys of the nested "jsonString" text (reportId, version,
// loadPath, cachePath); nothing changes when it is empty or not an object.
void ParseNestedConfig(LaunchConfig& config);

// The batch-mode query ("a=b&filepath=...&..."): a piece whose first 8
// characters are "filepath" in any case and that "=" splits in exactly two
// gives the file name; the last such piece wins. True when one did.
bool ParseBatchQuery(LaunchConfig& config, std::string_view query);

}  // namespace docviewer
