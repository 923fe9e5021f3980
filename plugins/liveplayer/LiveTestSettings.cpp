/*
 * Builds the JSON configurations of the two built-in test streams, reading the environment on each
 * call instead of keeping an earlier value.
 */
#include "plugins/liveplayer/LiveTestSettings.h"

#include <cstdio>
#include <cstdlib>

namespace liveplayer {

namespace {

constexpr int kTestPlayMode = 1;
constexpr size_t kConfigBufferSize = 4096;

std::string setting(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A variable set to the empty text counts as unset, so the default applies in both cases.
  return value && *value ? value : fallback;
}

}  // namespace

std::string testPlayConfig() {
  char text[kConfigBufferSize] = {};
  std::snprintf(text, sizeof(text), "{\"playUrl\":\"%s\", \"mode\":%d,\"autoplay\":true}",
                setting(kTestPlayUrlVariable, kDefaultTestPlayUrl).c_str(), kTestPlayMode);
  return text;
}

std::string testPushConfig() {
  char text[kConfigBufferSize] = {};
  std::snprintf(text, sizeof(text), "{\"pushUrl\":\"%s\",\"mode\":1,\"autopush\":true}",
                setting(kTestPushUrlVariable, kDefaultTestPushUrl).c_str());
  return text;
}

}  // namespace liveplayer
