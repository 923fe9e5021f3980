#include "base/processlog/ProcessLog.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "base/log/Appender.h"
#include "base/log/LogCore.h"
#include "base/processlog/LineBuffer.h"
#include "base/processlog/LogTextFormat.h"
#include "base/processlog/ProcessLogInternal.h"
#include "support/HomeDir.h"

namespace {

constexpr int kFlushEveryLines = 20;
constexpr int kFlushLevel = 4;

std::atomic<int> g_lineCounter{0};  // lines since the last flush
std::mutex g_flushLock;             // only ever tried, never waited for

const char* levelLetter(int level) {
  static const char* const kLetters[] = {"v", "d", "i", "w", "e"};
  return kLetters[((level % 5) + 5) % 5];
}

using support::homeDirectory;

}  // namespace

int processLogLineCounter() { return g_lineCounter.load(); }

std::string defaultProcessLogDirectory() {
  std::string base;
  // Relative values are ignored, as the base directory rules ask.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    const std::string home = homeDirectory();
    if (home.empty()) return std::string();
    base = home + "/.local/share";
  }
  return base + "/Hollund/Vantel/log/player";
}

void openProcessLog(const std::string& prefix, const std::string& directory) {
  std::string dir = directory.empty() ? defaultProcessLogDirectory() : directory;
  if (dir.empty()) {
    // Writing into "/" is no answer: the log stays closed.
    std::fprintf(stderr, "process log: no log directory given and no user data folder found; not logging\n");
    return;
  }
  dir += "/";

  AppenderConfig config;
  config.mode = kAppenderAsync;
  config.logDir = dir;
  config.namePrefix = prefix.empty() ? "player" : prefix;
  config.pubKey = processLogPublicKey();
  config.compressMode = kCompressZstd;
  config.compressLevel = 3;
  config.cacheDir.clear();
  config.cacheDays = 0;
  appenderOpen(config);
  hlogSetLevel(kLevelInfo);
}

void closeProcessLog() { appenderCloseAtExit(); }

void writeProcessLog(int level, const char* file, int line, const char* function, const char* tag,
                     const char* format, LogArg a1, LogArg a2, LogArg a3, LogArg a4, LogArg a5, LogArg a6) {
  g_lineCounter.fetch_add(1);

  const LogArg all[6] = {a1, a2, a3, a4, a5, a6};
  size_t count = 0;
  while (count < 6 && all[count].kind != LogArg::kNone) ++count;

  LineBuffer text;
  formatLogText(text, format ? format : "", all, count);
  text.append("\n", 1);

  // One clock reading serves the header and the record.
  LogRecordInfo info;
  info.level = static_cast<LogLevel>(level);
  info.tag = tag;
  info.fileName = file;
  info.funcName = function;
  info.line = line;
  halden::hlog::getTimeOfDay(&info.time, nullptr);
  info.pid = hlogPid();
  info.tid = hlogTid();
  info.mainTid = hlogMainTid();
  info.traceFlag = 0;

  const time_t secs = static_cast<time_t>(info.time.sec);
  tm local{};
  localtime_r(&secs, &local);
  char header[256];
  const int n = std::snprintf(header, sizeof header, "(%d-%d-%d:%d:%02d:%02d:%03d %05d)-%s/%s:",
                              1900 + local.tm_year, 1 + local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec, static_cast<int>(info.time.usec / 1000), static_cast<int>(info.tid),
                              levelLetter(level), tag ? tag : "");
  if (n > 0) text.prepend(header, std::min<size_t>(static_cast<size_t>(n), sizeof header - 1));

  hlogWrite(&info, text.data());

  if (g_flushLock.try_lock()) {
    if (level >= kFlushLevel || g_lineCounter.load() >= kFlushEveryLines) {
      appenderFlush();
      g_lineCounter.store(0);
    }
    g_flushLock.unlock();
  }
}
