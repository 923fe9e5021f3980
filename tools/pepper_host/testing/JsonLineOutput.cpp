#include "tools/pepper_host/testing/JsonLineOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace pepper_host {

void JsonLineOutput::write(const Json::Value& line) {
  Json::FastWriter writer;
  const std::string text = writer.write(line);
  std::lock_guard lock(mutex_);
  const size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  if ((written != text.size() || std::fflush(stdout) != 0) && failure_.empty()) failure_ = std::strerror(errno);
}

std::string JsonLineOutput::failure() {
  std::lock_guard lock(mutex_);
  return failure_;
}

}  // namespace pepper_host
