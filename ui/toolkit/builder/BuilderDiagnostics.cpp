/*
 * Passes each line to one sink shared by the whole process, or to standard error while that sink
 * is empty.
 */
#include "ui/toolkit/builder/BuilderDiagnostics.h"

#include <cstdio>
#include <utility>

namespace UiLib {

namespace {
BuilderDiagnosticSink& sink() {
  static BuilderDiagnosticSink instance;
  return instance;
}
}  // namespace

void SetBuilderDiagnosticSink(BuilderDiagnosticSink newSink) { sink() = std::move(newSink); }

void ReportBuilderDiagnostic(const std::string& line) {
  if (sink()) {
    sink()(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::string BuilderDiagnosticText(const char16_t* text) {
  std::string out;
  for (; text && *text && out.size() < 200; ++text) out += *text < 0x80 ? (*text < 0x20 ? ' ' : char(*text)) : '?';
  return out;
}

}  // namespace UiLib
