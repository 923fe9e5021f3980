// The viewer's one way to log: WriteLog formats a printf-style message with
// up to six typed arguments (FormatLogText, our own formatter: a wrong
// argument kind never reads past what was passed), puts the header
// "[LEVEL] (y-m-d:h:mm:ss:mmm tid) tag:" in front and hands the line to the
// base library's appender under the tag "pagrin" + tag.
#pragma once

#include <string>

#include "apps/docviewer/log/LogLineBuffer.h"
#include "base/processlog/LogArg.h"

namespace docviewer {

enum ViewerLogLevel : int { kLogVerbose = 0, kLogDebug = 1, kLogInfo = 2, kLogWarning = 3, kLogError = 4 };

// The level's name in line headers: level modulo 5 picks one of
// "VERBOSE", "DEBUG", "INFO", "WARNING", "ERROR".
const char* logLevelName(int level);

// Opens the appender in `folder` + "VantelPagrin/" (the folder text is used
// as it stands: the caller ends it with a separator) under the file prefix
// `prefix`, "pagrin" when empty, and lets INFO and above through. Until it
// has run nothing is written.
void InitLog(const std::string& folder, const std::string& prefix);

// Writes the closing line and flushes: for a process about to _exit.
void CloseLog();

// Expands `format` with `args` (up to `count`, in order) into `out`.
void FormatLogText(LogLineBuffer& out, const char* format, const LogArg* args, size_t count);

// One log line; unused trailing arguments are of kind kNone.
void WriteLog(int level, const char* tag, const char* format, LogArg a1 = LogArg(), LogArg a2 = LogArg(),
              LogArg a3 = LogArg(), LogArg a4 = LogArg(), LogArg a5 = LogArg(), LogArg a6 = LogArg());

// The appender's tag of a line written under `tag`: "pagrin" + tag, cut to
// 63 characters.
std::string appenderTag(const char* tag);

}  // namespace docviewer
