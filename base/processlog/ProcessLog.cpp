#include "base/processlog/ProcessLog.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "base/log/appender/Appender.h"
#include "base/log/LogCore.h"
#include "base/log/SecondTextCache.h"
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

// The longest tail the appender adds to the prefix: "_YYYYMMDD_NNNNN.hlog".
constexpr size_t kLogNameTail = 20;
// The appender's limit on a log file path, its terminating NUL included.
constexpr size_t kMaxLogPath = 1024;

// The prefix becomes part of file names in the log folder: one that could name
// another folder ("/", "\\", "..") or a hidden file, or that a NUL would cut,
// is refused.
bool prefixUsable(const std::string& prefix) {
  return prefix.find_first_of(std::string("/\\\0", 3)) == std::string::npos && prefix[0] != '.';
}

// Whether log files named after `prefix` can be created in `dir` (made when
// missing); otherwise why not.
bool logFolderUsable(const std::string& dir, const std::string& prefix, std::string& why) {
  if (dir.size() + 1 + prefix.size() + kLogNameTail >= kMaxLogPath || prefix.size() + kLogNameTail > NAME_MAX) {
    why = "the log file path would be too long";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = "not a folder";
    return false;
  }
  // An unnamed file shows whether one can be created there, leaving nothing behind.
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {  // a file system without unnamed files
    if (::access(dir.c_str(), W_OK | X_OK) == 0) return true;
  }
  why = std::strerror(errno);
  return false;
}

// "(%d-%d-%d:%d:%02d:%02d:" of a second.
int makeSecondText(const tm& local, char* out, size_t size) {
  return std::snprintf(out, size, "(%d-%d-%d:%d:%02d:%02d:", 1900 + local.tm_year, 1 + local.tm_mon, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

// The line header "(%d-%d-%d:%d:%02d:%02d:%03d %05d)-%s/%s:" into `out`, cut
// to `size` - 1 characters as snprintf would; returns its length. The part
// of the second is made once a second per thread, the rest by hand.
size_t formatLineHeader(char* out, size_t size, const LogRecordInfo& info, const char* letter, const char* tag) {
  thread_local halden::hlog::SecondTextCache t_second;
  const int ms = static_cast<int>(info.time.usec / 1000);
  const int tid = static_cast<int>(info.tid);
  size_t secondLen = 0;
  const char* second = nullptr;
  if (ms >= 0 && ms <= 999 && tid >= 0) second = t_second.get(info.time.sec, makeSecondText, secondLen);
  if (!second) {
    const time_t secs = static_cast<time_t>(info.time.sec);
    tm local{};
    localtime_r(&secs, &local);
    const int n =
        std::snprintf(out, size, "(%d-%d-%d:%d:%02d:%02d:%03d %05d)-%s/%s:", 1900 + local.tm_year, 1 + local.tm_mon,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms, tid, letter, tag);
    return n > 0 ? std::min<size_t>(static_cast<size_t>(n), size - 1) : 0;
  }
  const size_t cap = size - 1;
  size_t len = 0;
  auto put = [&](const char* s, size_t k) {
    k = std::min(k, cap - len);
    std::memcpy(out + len, s, k);
    len += k;
  };
  put(second, secondLen);
  // %03d, a space, %05d: the id is at least five digits, zero-padded.
  char digits[24];
  size_t i = sizeof digits;
  unsigned u = static_cast<unsigned>(tid);
  do {
    digits[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u || sizeof digits - i < 5);
  digits[--i] = ' ';
  digits[--i] = static_cast<char>('0' + ms % 10);
  digits[--i] = static_cast<char>('0' + ms / 10 % 10);
  digits[--i] = static_cast<char>('0' + ms / 100);
  put(digits + i, sizeof digits - i);
  put(")-", 2);
  put(letter, std::strlen(letter));
  put("/", 1);
  put(tag, std::strlen(tag));
  put(":", 1);
  out[len] = '\0';
  return len;
}

}  // namespace

int processLogLineCounter() { return g_lineCounter.load(); }

std::string defaultProcessLogDirectory() { return defaultProcessLogDirectory("player"); }

std::string defaultProcessLogDirectory(const std::string& program) {
  std::string base;
  // Relative values are ignored, as the base directory rules ask.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    const std::string home = homeDirectory();
    if (home.empty()) return std::string();
    base = home + "/.local/share";
  }
  return base + "/Hollund/Vantel/log/" + program;
}

bool openProcessLog(const std::string& prefix, const std::string& directory, std::string* problem) {
  auto fail = [&](const std::string& why) {
    if (problem) {
      *problem = why;
    } else {
      std::fprintf(stderr, "process log: %s; not logging\n", why.c_str());
    }
    return false;
  };
  std::string namePrefix = prefix.empty() ? "player" : prefix;
  if (!prefixUsable(namePrefix)) {
    std::fprintf(stderr,
                 "process log: the prefix \"%s\" may not hold '/', '\\' or NUL nor begin with '.'; using \"player\"\n",
                 prefix.c_str());
    namePrefix = "player";
  }
  std::string dir = directory.empty() ? defaultProcessLogDirectory() : directory;
  // Writing into "/" is no answer: the log stays closed.
  if (dir.empty()) return fail("no log directory given and no user data folder found");
  std::string why;
  // Once open, a second call only leaves a note in the open log: it touches no folder.
  const bool alreadyOpen = halden::hlog::processAppender() != nullptr;
  if (!alreadyOpen && !logFolderUsable(dir, namePrefix, why)) return fail("cannot write log files in " + dir + ": " + why);
  dir += "/";

  AppenderConfig config;
  config.mode = kAppenderAsync;
  config.logDir = dir;
  config.namePrefix = namePrefix;
  config.pubKey = processLogPublicKey();
  config.compressMode = kCompressZstd;
  config.compressLevel = 3;
  config.cacheDir.clear();
  config.cacheDays = 0;
  appenderOpen(config);
  hlogSetLevel(kLevelInfo);
  return true;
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

  char header[256];
  const size_t n = formatLineHeader(header, sizeof header, info, levelLetter(level), tag ? tag : "");
  if (n > 0) text.prepend(header, n);

  hlogWrite(&info, text.data());

  if (g_flushLock.try_lock()) {
    if (level >= kFlushLevel || g_lineCounter.load() >= kFlushEveryLines) {
      appenderFlush();
      g_lineCounter.store(0);
    }
    g_flushLock.unlock();
  }
}
