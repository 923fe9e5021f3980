// Steers the fake live-streaming library that the plug-in code in this
// process has loaded, and reads its call log.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "plugins/liveplayer/testing/FakeLiveSdkControl.h"

namespace liveplayer::testing {

class FakeLiveSdkClient {
 public:
  // The fake at `libraryPath`, which must be loaded already; throws
  // std::runtime_error when it is not.
  explicit FakeLiveSdkClient(const std::string& libraryPath);
  ~FakeLiveSdkClient();
  FakeLiveSdkClient(const FakeLiveSdkClient&) = delete;
  FakeLiveSdkClient& operator=(const FakeLiveSdkClient&) = delete;

  // A command of FakeLiveSdkControl.h and its answer.
  Json::Value control(const Json::Value& command);

 private:
  void* handle_ = nullptr;
  FakeLiveSdkControlFn entry_ = nullptr;
};

// The calls in a fake's log, in order; those on `object` only when given.
std::vector<Json::Value> readFakeSdkCalls(const std::string& logPath, const std::string& object = "");
// The same as "call(args...)" texts: `setMute(true)`, `startPlay("u",1)`.
std::vector<std::string> fakeSdkCallTexts(const std::string& logPath, const std::string& object = "");

}  // namespace liveplayer::testing
