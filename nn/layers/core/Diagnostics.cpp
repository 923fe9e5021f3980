#include "nn/layers/core/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace vorn {
namespace {

// Messages are rare (a refused model, a failed run), so one lock held while
// a line is delivered costs nothing and gives both guarantees: lines never
// interleave, and a replaced sink has finished its last line when
// set_diagnostic_sink returns.
std::mutex& diagnostic_mutex() {
  static std::mutex mutex;
  return mutex;
}

DiagnosticSink& installed_sink() {
  static DiagnosticSink sink;
  return sink;
}

// One write per line: standard error is unbuffered.
void write_to_standard_error(std::string line) {
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void set_diagnostic_sink(DiagnosticSink sink) {
  DiagnosticSink replaced;
  {
    std::lock_guard<std::mutex> lock(diagnostic_mutex());
    replaced = std::exchange(installed_sink(), std::move(sink));
  }
  // What the old sink holds is released outside the lock.
}

void diagnostic(const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  va_list counting;
  va_copy(counting, args);
  const int length = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  std::string line;
  if (length > 0) {
    line.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(line.data(), line.size(), format, args);
    line.resize(static_cast<size_t>(length));
  }
  va_end(args);
  if (!line.empty() && line.back() == '\n') line.pop_back();

  std::lock_guard<std::mutex> lock(diagnostic_mutex());
  if (installed_sink())
    installed_sink()(line);
  else
    write_to_standard_error(std::move(line));
}

}  // namespace vorn
