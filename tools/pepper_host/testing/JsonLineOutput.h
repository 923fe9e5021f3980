// The host's standard output: one JSON object per line, written whole from
// any thread.
#pragma once

#include <json/json.h>

#include <mutex>

namespace pepper_host {

class JsonLineOutput {
 public:
  void write(const Json::Value& line);

 private:
  std::mutex mutex_;
};

}  // namespace pepper_host
