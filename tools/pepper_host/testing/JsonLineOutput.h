// The host's standard output: one JSON object per line, written whole from
// any thread.
#pragma once

#include <json/json.h>

#include <mutex>
#include <string>

namespace pepper_host {

class JsonLineOutput {
 public:
  void write(const Json::Value& line);

  // Why a line did not reach standard output whole (the first time); empty
  // while every line did. A driver that gets no answers cannot go on.
  std::string failure();

 private:
  std::mutex mutex_;
  std::string failure_;
};

}  // namespace pepper_host
