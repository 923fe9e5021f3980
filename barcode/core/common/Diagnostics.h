#pragma once

#include <functional>
#include <string_view>

namespace bcode {

// The barcode library never prints. Its diagnostic lines (error details,
// refused arguments) go to one process-wide sink that the host routes to its
// own log; without a sink they are dropped.
using DiagnosticSink = std::function<void(std::string_view line)>;

// Installs the sink (an empty function removes it). Safe to call from any
// thread; when it returns, the previous sink is no longer being called. A sink
// must not install another sink.
void setDiagnosticSink(DiagnosticSink sink);

// Formats one diagnostic line printf-style and hands it to the sink. A single
// trailing line feed is removed, so the sink always gets one line of text.
void diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bcode
