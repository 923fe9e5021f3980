/*
 * Turns one logging call into one finished line for the base library. WriteLog drops disabled
 * levels first, formats the message into a LogLineBuffer on its own stack, and puts the header in
 * front last. InitLog and CloseLog open and close the process log behind it.
 */
#include "apps/docviewer/log/ViewerLog.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/log/LogCore.h"
#include "base/log/LogRecordInfo.h"
#include "base/processlog/ProcessLog.h"

namespace docviewer {

namespace {

constexpr const char* kLevelNames[] = {"VERBOSE", "DEBUG", "INFO", "WARNING", "ERROR"};
constexpr const char* kTagPrefix = "pagrin";
constexpr size_t kHeaderSize = 256;
constexpr size_t kAppenderTagSize = 64;

}  // namespace

// C++ remainders keep the sign, so 5 is added before the second modulo: -1 gives index 4, "ERROR",
// and 7 gives 2, "INFO".
const char* logLevelName(int level) { return kLevelNames[((level % 5) + 5) % 5]; }

void InitLog(const std::string& folder, const std::string& prefix) {
  const std::string directory = folder + "VantelPagrin/";
  openProcessLog(prefix.empty() ? kTagPrefix : prefix, directory);
}

void CloseLog() { closeProcessLog(); }

std::string appenderTag(const char* tag) {
  char buffer[kAppenderTagSize];
  std::snprintf(buffer, sizeof buffer, "%s%s", kTagPrefix, tag ? tag : "");
  return buffer;
}

void WriteLog(int level, const char* tag, const char* format, LogArg a1, LogArg a2, LogArg a3, LogArg a4, LogArg a5,
              LogArg a6) {
  if (!hlogIsEnabledFor(level)) return;
  const LogArg all[6] = {a1, a2, a3, a4, a5, a6};
  // The first kNone ends the list, so an argument placed after a gap is not passed on.
  size_t count = 0;
  while (count < 6 && all[count].kind != LogArg::kNone) ++count;

  LogLineBuffer line;
  FormatLogText(line, format ? format : "", all, count);
  line.append("\n", 1);

  LogRecordInfo info;
  info.level = static_cast<LogLevel>(level);
  halden::hlog::getTimeOfDay(&info.time, nullptr);
  info.pid = hlogPid();
  info.tid = hlogTid();
  info.mainTid = hlogMainTid();

  const time_t seconds = static_cast<time_t>(info.time.sec);
  tm local{};
  localtime_r(&seconds, &local);
  char header[kHeaderSize];
  const int n =
      std::snprintf(header, sizeof header, "[%s] (%d-%d-%d:%d:%02d:%02d:%03d %05d) %s:", logLevelName(level),
                    1900 + local.tm_year, 1 + local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                    static_cast<int>(info.time.usec / 1000), static_cast<int>(info.tid), tag ? tag : "");
  // snprintf returns the length the whole header needs, even when cut; at most 255 characters are
  // really there to copy.
  if (n > 0) line.prepend(header, std::min(static_cast<size_t>(n), sizeof header - 1));

  // info.tag keeps only a pointer, so this string must live until hlogWrite returns.
  const std::string fullTag = appenderTag(tag);
  info.tag = fullTag.c_str();
  info.fileName = "";
  info.funcName = "";
  info.line = 0;
  hlogWrite(&info, line.data());
}

}  // namespace docviewer
