/*
 * Appends each recorded call as one line of JSON to a file, opening it anew every time under a
 * lock shared by all callers, so that lines from several threads stay whole.
 */
#include "tools/fake_web_runtime/CallRecorder.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace fake_web_runtime {

void record(const Json::Value& entry) {
  static std::mutex mutex;
  const char* dir = std::getenv("FAKE_WEB_RUNTIME_DIR");
  if (dir == nullptr || dir[0] == '\0') return;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // Empty indentation keeps the entry on a single line.
  const std::string line = Json::writeString(builder, entry) + "\n";
  std::lock_guard<std::mutex> guard(mutex);
  std::ofstream out(std::string(dir) + "/calls.jsonl", std::ios::app);
  out << line;
}

void recordCall(const char* name) {
  Json::Value entry;
  entry["call"] = name;
  record(entry);
}

}  // namespace fake_web_runtime
