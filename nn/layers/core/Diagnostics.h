// The NN library's messages (refused parameters, failed loads and runs) go
// to one process-wide sink as single lines. Without an installed sink they
// go to standard error, one line each, as the library has always printed
// them; a host installs its own sink to route them to its log.
#pragma once

#include <functional>
#include <string_view>

namespace vorn {

using DiagnosticSink = std::function<void(std::string_view line)>;

// Installs the sink; an empty function puts standard error back. Safe from
// any thread: when it returns, the previous sink is no longer being called.
// A sink must neither write diagnostics nor install a sink.
void set_diagnostic_sink(DiagnosticSink sink);

// Formats one line printf-style and hands it to the sink; a single trailing
// line feed is dropped, so the sink always gets one line of text. Lines from
// several threads arrive one at a time, never interleaved.
void diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vorn
