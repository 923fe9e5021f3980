/*
 * Turns each JSON value into a line of text, then writes and flushes it under a lock, keeping the
 * first flush failure for failure() to return.
 */
#include "tools/pepper_host/testing/JsonLineOutput.h"

#include <cstdio>
#include <string>

#include "support/StandardOutput.h"

namespace pepper_host {

void JsonLineOutput::write(const Json::Value& line) {
  // FastWriter ends its text with the newline.
  Json::FastWriter writer;
  const std::string text = writer.write(line);
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::string reason;
  if (!support::flushStandardOutput(reason) && failure_.empty()) failure_ = reason;
}

std::string JsonLineOutput::failure() {
  std::lock_guard lock(mutex_);
  return failure_;
}

}  // namespace pepper_host
