// Where the builder reports what it refused to build (a limit reached): one
// line per refusal, to standard error unless a sink is set.
#pragma once

#include <functional>
#include <string>

namespace UiLib {

using BuilderDiagnosticSink = std::function<void(const std::string& line)>;

// Replaces the sink; an empty one restores standard error.
void SetBuilderDiagnosticSink(BuilderDiagnosticSink sink);
void ReportBuilderDiagnostic(const std::string& line);
// Markup text as a line shows it: ASCII kept, control characters as blanks,
// anything else as '?', at most 200 characters.
std::string BuilderDiagnosticText(const char16_t* text);

}  // namespace UiLib
