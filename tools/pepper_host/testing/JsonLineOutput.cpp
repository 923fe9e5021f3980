#include "tools/pepper_host/testing/JsonLineOutput.h"

#include <cstdio>
#include <string>

namespace pepper_host {

void JsonLineOutput::write(const Json::Value& line) {
  Json::FastWriter writer;
  const std::string text = writer.write(line);
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace pepper_host
