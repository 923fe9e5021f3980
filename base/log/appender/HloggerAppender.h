// The log appender: formats records, keeps them in a 153,600-byte block
// buffer inside a mapped cache file (so the records of a process that dies
// stay on disk), and writes finished blocks to daily files named
// "<dir>/<prefix>_YYYYMMDD.hlog". The next appender opened with the same
// directory and prefix writes a left-over block into its file between the
// "~~~~~ begin of mmap ~~~~~" and "~~~~~ end of mmap ~~~~~" tips.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log/appender/AppenderConfig.h"
#include "base/log/LogCrypt.h"
#include "base/log/LogRecordInfo.h"
#include "base/log/MmapFile.h"
#include "base/thread/Condition.h"

namespace halden::comm {
class Runnable;
class Thread;
}

namespace halden::hlog {

class LogBaseBuffer;

// Where the appender reads the time: calendar seconds and a monotonic
// millisecond tick. Tests put in their own.
class AppenderClock {
 public:
  virtual ~AppenderClock() = default;
  virtual int64_t nowSeconds() = 0;
  virtual int64_t tickMs() = 0;
};

class HloggerAppender {
 public:
  static constexpr size_t kBlockSize = 150 * 1024;
  static constexpr int64_t kDefaultMaxAliveSeconds = 10 * 24 * 60 * 60;
  static constexpr int64_t kHousekeepingDelayMs = 120000;
  static constexpr int64_t kMoveDelayMs = 180000;

  // Constructed closed; `clock` (not owned) may be null for the system clock.
  explicit HloggerAppender(AppenderClock* clock = nullptr);
  ~HloggerAppender();
  HloggerAppender(const HloggerAppender&) = delete;
  HloggerAppender& operator=(const HloggerAppender&) = delete;

  void open(const AppenderConfig& config);
  void setMode(AppenderMode mode);
  void close();
  bool isClosed() const { return closed_.load(); }

  // The write entry of every record (null info: the bare text is stored).
  void hlogger_appender(const LogRecordInfo* info, const char* text);
  // Wakes the flush thread.
  void notifyFlush();
  // For test programs that need to know what the cache file holds: wakes the
  // flush thread and returns once every record written before the call is in
  // the file and the thread has gone back to its wait with no wake-up
  // pending, so that records written next stay in the block until something
  // wakes it again. Returns at once without a flush thread.
  void drainForTesting();

  void writeSync(const LogRecordInfo* info, const char* text);
  void writeAsync(const LogRecordInfo* info, const char* text);
  void asyncLogThread();
  void logToFile(const void* data, size_t len, bool move);

  bool openLogFile(const std::string& dir);
  void closeLogFile();
  bool writeFile(const void* data, size_t len, FILE* file);
  std::string makeLogFileName(int64_t t, const std::string& dir, const std::string& prefix,
                              const char* ext);
  std::string makeLogFileNamePrefix(int64_t t, const std::string& prefix);
  long getNextFileIndex(const std::string& namePrefix, const char* ext);
  void moveOldFiles(const std::string& src, const std::string& dst, const std::string& prefix);
  void deleteTimeoutFiles(const std::string& dir);
  void writeTipsToFile(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void writeTipsToConsole(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::string getMarkInfo();

  // Files are split by size only when this is above 0 (never, by default).
  void setFileSizeLimit(int64_t bytes) { fileSizeLimit_ = bytes; }
  void setMaxAliveSeconds(int64_t s) { maxAliveSeconds_ = s; }
  // Passes every record to the console sink as well.
  void setConsoleLog(bool on) { consoleLog_ = on; }
  bool usesMmap() const { return useMmap_; }
  const AppenderConfig& config() const { return config_; }

 private:
  // Appends the synchronous frame of `text` to the file.
  void writeTipText(const char* text, size_t len);
  // Runs `work` (owned) once on its own thread after `delayMs`.
  void startHousekeeping(int64_t delayMs, halden::comm::Runnable* work);
  void writeDirSpaceInfo(const char* what, const std::string& dir);

  AppenderConfig config_;
  AppenderClock* clock_;
  std::unique_ptr<AppenderClock> ownClock_;

  std::mutex bufferMutex_;
  LogBaseBuffer* buffer_ = nullptr;
  std::vector<uint8_t> heapArea_;
  MmapFile mmap_;
  bool useMmap_ = false;
  // What synchronous frames carry: the block buffer's sync magic and its key.
  uint8_t syncMagic_ = 0x08;
  uint8_t clientKey_[LogCrypt::kKeyLen] = {};

  // Marks the end of a flush round for drainForTesting: whether the thread
  // is about to wait with no wake-up pending. Takes flushRoundMutex_.
  void noteFlushRoundDone(bool threadEnds);

  std::unique_ptr<halden::comm::Thread> flushThread_;
  // The flush thread's rounds, for drainForTesting. A round is counted under
  // the buffer lock, as it takes the block out, and under flushRoundMutex_,
  // which drainForTesting holds while it reads the count and wakes the thread.
  std::mutex flushRoundMutex_;
  std::condition_variable flushRoundDone_;
  uint64_t flushRoundsStarted_ = 0;
  uint64_t idleAfterRound_ = 0;  // the last round after which the thread waited with nothing pending
  bool flushThreadEnded_ = false;
  std::atomic<int64_t> flushThreadId_{0};
  std::vector<std::unique_ptr<halden::comm::Thread>> housekeeping_;
  halden::comm::Condition flushCond_;

  std::mutex fileMutex_;
  FILE* logFile_ = nullptr;
  int64_t openFileTime_ = 0;
  std::string openFileDir_;
  int64_t lastTime_ = 0;
  int64_t lastTick_ = 0;
  std::string lastFilePath_;

  bool consoleLog_ = false;
  std::atomic<bool> closed_{true};
  std::atomic<int> mode_{kAppenderAsync};
  int64_t fileSizeLimit_ = 0;
  int64_t maxAliveSeconds_ = kDefaultMaxAliveSeconds;
};

// True for the names this appender gives its own files:
// "<prefix>_YYYYMMDD" followed by anything and ".hlog".
bool isOwnLogFileName(const std::string& fileName, const std::string& prefix);

}  // namespace halden::hlog
