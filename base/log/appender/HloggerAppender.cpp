/*
 * Turns log records into blocks and appends them to one file per local day, in the log directory
 * or the cache directory. In async mode a record is formatted, added to the block buffer under
 * bufferMutex_, and later taken out by the flush thread, which writes it through logToFile under
 * fileMutex_. In sync mode each record becomes its own frame and goes to logToFile at once. open
 * must install the buffer and clear closed_ before records are accepted, and close sets closed_
 * before the last flush. The block is taken out under one mutex and written under the other, so
 * threads that log do not wait for the disk.
 */
#include "base/log/appender/HloggerAppender.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/log/AutoBuffer.h"
#include "base/log/LogCore.h"
#include "base/log/LogFormatter.h"
#include "base/log/LogZlibBuffer.h"
#include "base/log/LogZstdBuffer.h"
#include "base/log/PtrBuffer.h"
#include "base/thread/Thread.h"
#include "base/thread/ThreadLocalRegistry.h"
#include "base/thread/Utf8File.h"

#ifndef HALDEN_URL
// A value set by the build must be a string literal, since open joins it to the literal before it.
#define HALDEN_URL ""
#endif
#ifndef HALDEN_PATH
#define HALDEN_PATH ""
#endif
#ifndef HALDEN_REVISION
#define HALDEN_REVISION ""
#endif
#ifndef HALDEN_BUILD_JOB
#define HALDEN_BUILD_JOB ""
#endif

namespace fs = std::filesystem;

namespace halden::hlog {

namespace {

constexpr size_t kRecordBufSize = 16 * 1024;
// From this fill level on, writeAsync stores a short warning in place of the record, which keeps
// the last fifth of the block as a reserve.
constexpr size_t kFullWarnLength = HloggerAppender::kBlockSize * 4 / 5;  // 122,880
constexpr size_t kNotifyLength = HloggerAppender::kBlockSize / 3;       // 51,200
constexpr int64_t kFlushWaitMs = 15 * 60 * 1000;
constexpr size_t kMaxLogPath = 1024;   // including the terminating 0
constexpr size_t kMaxMmapPath = 512;
constexpr uint64_t kCachingMinFree = 1024ull * 1024 * 1024;
constexpr int kMaxRecursion = 10;
constexpr size_t kRecursionTextSize = 16 * 1024;
constexpr size_t kRecursionTextLimit = 4096;

// Gives calendar time for file names and file ages, and a monotonic tick for measuring intervals.
// openLogFile compares the two to notice a jump of the calendar clock.
class SystemClock : public AppenderClock {
 public:
  int64_t nowSeconds() override { return static_cast<int64_t>(time(nullptr)); }
  int64_t tickMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
};

// Shared by open, deleteTimeoutFiles and moveOldFiles of every appender.
std::mutex& dirMutex() {
  // Never destroyed, so a housekeeping thread can still lock it while the process's statics are
  // being torn down.
  static std::mutex* m = new std::mutex;
  return *m;
}

// Depth of hlogger_appender calls on this thread: 1 is an ordinary call, 2 or more means the
// appender's own work has logged something.
thread_local int t_recursion = 0;

// Matches the calloc that hlogger_appender uses for a saved notice.
void freeText(void* p) { std::free(p); }

// The notice a thread saved while it logged from inside the appender.
halden::comm::ThreadLocalSlot& recursionSlot() {
  static auto* slot = new halden::comm::ThreadLocalSlot(freeText);
  return *slot;
}

tm localTm(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  tm local{};
  localtime_r(&tt, &local);
  return local;
}

std::string timeText(int64_t t, const char* format) {
  tm local = localTm(t);
  char buf[512];
  const size_t n = strftime(buf, sizeof buf, format, &local);
  return std::string(buf, n);
}

// Compares calendar fields instead of dividing by 86400, because local midnight moves with the
// zone and with daylight saving time.
bool sameLocalDay(int64_t a, int64_t b) {
  const tm x = localTm(a);
  const tm y = localTm(b);
  return x.tm_year == y.tm_year && x.tm_mon == y.tm_mon && x.tm_mday == y.tm_mday;
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// avail counts what an unprivileged process may use and can be smaller than free, which includes
// reserved blocks. logToFile decides by avail.
bool availableSpace(const std::string& dir, uint64_t& capacity, uint64_t& free, uint64_t& avail) {
  struct statvfs st {};
  if (statvfs(dir.c_str(), &st) != 0) return false;
  capacity = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  free = static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
  avail = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return true;
}

// A missing file counts as empty, so getNextFileIndex can add the sizes from both directories
// without first asking where the file exists.
int64_t fileSizeOr0(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

// Longer names first; names of one length in descending byte order.
bool compareFileNameGreater(const std::string& a, const std::string& b) {
  // Length goes first so that index 10 sorts before index 9: "_10.hlog" is longer than "_9.hlog",
  // while plain byte order would put the 9 in front.
  if (a.size() != b.size()) return a.size() > b.size();
  return a > b;
}

// Regular files of `dir` whose names start with `namePrefix` and end with `ext`.
void getFileNamesByPrefix(const std::string& dir, const std::string& namePrefix, const std::string& ext,
                          std::vector<std::string>& names) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (!it->is_regular_file(sec)) continue;
    const std::string name = it->path().filename().string();
    // The length test keeps prefix and extension from overlapping within a short name, and keeps
    // the subtraction in the second compare from wrapping below zero.
    if (name.size() >= namePrefix.size() + ext.size() && name.compare(0, namePrefix.size(), namePrefix) == 0 &&
        name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      names.push_back(name);
  }
}

// Modification time in calendar seconds; false when the entry cannot be read.
bool modifiedSeconds(const fs::directory_entry& e, int64_t& t) {
  struct stat st {};
  // lstat reads a symbolic link's own time, not that of the file it points to.
  if (lstat(e.path().c_str(), &st) != 0) return false;
  t = static_cast<int64_t>(st.st_mtime);
  return true;
}

}  // namespace

// Decides which files housekeeping may move or delete. With prefix "app" the shortest match has 4
// + 8 + 5 = 17 characters; an index such as "_2" may stand before the extension. The mapped cache
// file ends in ".mmap3" and so never matches.
bool isOwnLogFileName(const std::string& fileName, const std::string& prefix) {
  // "<prefix>_" + 8 digits of the date, then anything (an index), then ".hlog".
  const std::string head = prefix + "_";
  static const std::string ext = ".hlog";
  if (fileName.size() < head.size() + 8 + ext.size()) return false;
  if (fileName.compare(0, head.size(), head) != 0) return false;
  for (size_t i = 0; i < 8; ++i)
    if (fileName[head.size() + i] < '0' || fileName[head.size() + i] > '9') return false;
  return fileName.compare(fileName.size() - ext.size(), ext.size(), ext) == 0;
}

// Appends the contents of `src` to `dst`; on a short copy `dst` is cut back.
static bool appendFile(const std::string& src, const std::string& dst) {
  // Appending a file to itself would keep feeding the loop its own output, so equal paths are
  // refused.
  if (src == dst || !fileExists(src)) return false;
  const int64_t srcSize = fileSizeOr0(src);
  // An empty source counts as done, so the callers go on to remove it.
  if (srcSize == 0) return true;
  FILE* in = halden::comm::fopenUtf8(src.c_str(), "rb");
  if (!in) return false;
  FILE* out = halden::comm::fopenUtf8(dst.c_str(), "ab");
  if (!out) {
    fclose(in);
    return false;
  }
  // The starting position of a stream opened for append is not fixed by the C standard, so it is
  // moved to the end before being read.
  fseek(out, 0, SEEK_END);
  const long before = ftell(out);
  char chunk[4096];
  for (;;) {
    const size_t n = fread(chunk, 1, sizeof chunk, in);
    if (n == 0) break;
    if (fwrite(chunk, 1, n, out) != n) break;
  }
  fflush(out);
  fseek(out, 0, SEEK_END);
  const long after = ftell(out);
  bool ok = true;
  // Fewer bytes than the source held means a read or write stopped early. With 1,000 bytes before,
  // a source of 500 and 1,300 after, only 300 arrived: dst is cut back to 1,000 and the caller
  // keeps the source, so a later try does not duplicate the 300.
  if (before < 0 || after < 0 || after - before < srcSize) {
    if (before >= 0 && ftruncate(fileno(out), before) != 0) { /* nothing more to do */ }
    ok = false;
  }
  fclose(out);
  fclose(in);
  return ok;
}

// A clock passed in is only borrowed and must outlive the appender; null makes the appender create
// and own a SystemClock.
HloggerAppender::HloggerAppender(AppenderClock* clock) : clock_(clock) {
  if (!clock_) {
    ownClock_ = std::make_unique<SystemClock>();
    clock_ = ownClock_.get();
  }
}

HloggerAppender::~HloggerAppender() {
  close();
  // Every delayed thread is told to cancel before the first join. The joins must end before the
  // members are destroyed, because the work runs methods of this object.
  for (auto& t : housekeeping_) t->cancelAfter();
  for (auto& t : housekeeping_) t->join();
}

// The thread is kept in housekeeping_ so that the destructor can cancel and join it.
void HloggerAppender::startHousekeeping(int64_t delayMs, halden::comm::Runnable* work) {
  auto t = std::make_unique<halden::comm::Thread>(work, true);
  t->startAfter(delayMs);
  housekeeping_.push_back(std::move(t));
}

std::string HloggerAppender::getMarkInfo() {
  char mark[512];
  snprintf(mark, sizeof mark, "[%lld,%lld][%s]", static_cast<long long>(hlogPid()),
           static_cast<long long>(hlogTid()), timeText(clock_->nowSeconds(), "%Y-%m-%d %z %H:%M:%S").c_str());
  return mark;
}

// Prepares the directories, sets up the block memory and the buffer over it, rescues what an
// earlier run left there, and only then lets records in. The heading lines go through
// hlogger_appender like any other record, so they follow the rescued block.
void HloggerAppender::open(const AppenderConfig& config) {
  config_ = config;
  {
    using halden::comm::RunnableFunctor;
    // The housekeeping work started below takes the same mutex, so it cannot look at the
    // directories until they have been created.
    std::lock_guard<std::mutex> lock(dirMutex());
    std::error_code ec;
    if (!config_.cacheDir.empty()) {
      fs::create_directories(config_.cacheDir, ec);
      startHousekeeping(kHousekeepingDelayMs,
                        new RunnableFunctor(this, &HloggerAppender::deleteTimeoutFiles, config_.cacheDir));
      startHousekeeping(kMoveDelayMs, new RunnableFunctor(this, &HloggerAppender::moveOldFiles, config_.cacheDir,
                                                          config_.logDir, config_.namePrefix));
    }
    startHousekeeping(kHousekeepingDelayMs,
                      new RunnableFunctor(this, &HloggerAppender::deleteTimeoutFiles, config_.logDir));
    if (!config_.logDir.empty()) fs::create_directories(config_.logDir, ec);
  }

  const int64_t mmapStart = clock_->tickMs();
  const std::string& mmapDir = config_.cacheDir.empty() ? config_.logDir : config_.cacheDir;
  const std::string mmapPath = mmapDir + "/" + config_.namePrefix + ".mmap3";
  const char* key = config_.pubKey.c_str();
  void* area = nullptr;
  // Without a directory there is no place for the cache file (never the root).
  if (!mmapDir.empty() && mmapPath.size() < kMaxMmapPath && openMmapFile(mmapPath, kBlockSize, mmap_)) {
    area = mmap_.data();
    useMmap_ = true;
  } else {
    // Heap memory takes the place of the mapping when the cache file cannot be used, for example
    // because another process holds its lock. Records still waiting in it are lost if the process
    // dies.
    heapArea_.assign(kBlockSize, 0);
    area = heapArea_.data();
    useMmap_ = false;
  }
  {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    if (config_.compressMode == kCompressZstd)
      buffer_ = new LogZstdBuffer(area, kBlockSize, true, key, config_.compressLevel);
    else
      buffer_ = new LogZlibBuffer(area, kBlockSize, true, key);
    // The magic byte and key are copied out so that writeTipText can build frames without
    // bufferMutex_ and without touching buffer_, which close deletes.
    syncMagic_ = buffer_->syncMagic();
    std::memcpy(clientKey_, buffer_->crypt().clientPublicKey(), LogCrypt::kKeyLen);
  }
  if (!buffer_->getData().Ptr()) {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    delete buffer_;
    buffer_ = nullptr;
    closeMmapFile(mmap_);
    return;
  }

  AutoBuffer leftOver(128);
  {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    // Takes out the block a previous process left in the mapped file. This comes before closed_ is
    // cleared, so no new record can mix with the old ones.
    buffer_->flush(leftOver);
  }
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    // Must come before setMode starts the flush thread: that thread reads closed_ at the top of
    // its loop and would end after a single round if it were still set.
    closed_.store(false);
    setMode(config_.mode);
  }

  if (leftOver.Length() > 0) {
    writeTipsToFile("~~~~~ begin of mmap ~~~~~\n");
    // The left-over bytes are already a finished block and are written as they are; the two marker
    // lines around them are separate sync frames.
    logToFile(leftOver.Ptr(), leftOver.Length(), false);
    writeTipsToFile("~~~~~ end of mmap ~~~~~%s\n", getMarkInfo().c_str());
  }

  char line[728];
  snprintf(line, sizeof line, "^^^^^^^^^^" __DATE__ "^^^" __TIME__ "^^^^^^^^^^%s", getMarkInfo().c_str());
  hlogger_appender(nullptr, line);
  snprintf(line, sizeof line, "get mmap time: %lld", static_cast<long long>(clock_->tickMs() - mmapStart));
  hlogger_appender(nullptr, line);
  hlogger_appender(nullptr, "HALDEN_URL: " HALDEN_URL);
  hlogger_appender(nullptr, "HALDEN_PATH: " HALDEN_PATH);
  hlogger_appender(nullptr, "HALDEN_REVISION: " HALDEN_REVISION);
  hlogger_appender(nullptr, "HALDEN_BUILD_TIME: " __DATE__ " " __TIME__);
  hlogger_appender(nullptr, "HALDEN_BUILD_JOB: " HALDEN_BUILD_JOB);
  snprintf(line, sizeof line, "log appender mode:%d, use mmap:%d", static_cast<int>(config_.mode),
           useMmap_ ? 1 : 0);
  hlogger_appender(nullptr, line);
  if (!config_.cacheDir.empty()) writeDirSpaceInfo("cache", config_.cacheDir);
  writeDirSpaceInfo("log", config_.logDir);
}

void HloggerAppender::writeDirSpaceInfo(const char* what, const std::string& dir) {
  // The values stay 0 when the directory cannot be queried, and the line is logged all the same.
  uint64_t capacity = 0, free = 0, avail = 0;
  availableSpace(dir, capacity, free, avail);
  char line[256];
  snprintf(line, sizeof line, "%s dir space info, capacity:%lld free:%lld available:%lld", what,
           static_cast<long long>(capacity), static_cast<long long>(free), static_cast<long long>(avail));
  hlogger_appender(nullptr, line);
}

// The mode is stored before the wake-up, so after a switch to sync the flush thread still empties
// the block buffer. The thread is created on the first use of async mode and keeps running through
// later switches.
void HloggerAppender::setMode(AppenderMode mode) {
  mode_.store(mode);
  notifyFlush();
  if (mode == kAppenderAsync) {
    if (!flushThread_)
      flushThread_ = std::make_unique<halden::comm::Thread>(
          new halden::comm::RunnableFunctor(this, &HloggerAppender::asyncLogThread));
    if (!flushThread_->isRunning()) flushThread_->start();
  }
}

void HloggerAppender::notifyFlush() {
  // Given with the notify-anyway flag: a wake-up that arrives while the flush
  // thread is busy writing is kept, so an error record or a flush request
  // never waits for the 15-minute timer.
  flushCond_.notifyAll(true);
}

// Entry point for every record. It drops records once closed_ is set, restores the caller's errno
// on return, and tells nested calls from outer ones by t_recursion, because a nested call that
// took the mutexes again could deadlock.
void HloggerAppender::hlogger_appender(const LogRecordInfo* info, const char* text) {
  if (closed_.load()) return;
  struct Scope {
    int savedErrno = errno;
    Scope() { ++t_recursion; }
    ~Scope() {
      --t_recursion;
      errno = savedErrno;
    }
  } scope;

  if (consoleLog_) consoleLog(info, text);

  halden::comm::ThreadLocalSlot& slot = recursionSlot();
  if (t_recursion >= 2) {
    // Logging from inside the appender on this thread. The outer call may hold
    // the buffer or file mutex, so nothing is written here: a notice is saved
    // and the next outer write of this thread puts it into the file. The
    // notice never carries the record's own text, since it lands in a plain
    // frame while the blocks are encrypted.
    if (t_recursion > kMaxRecursion || slot.get()) return;
    // Zero-filled, so the text is terminated wherever the formatter stops. The slot holds it until
    // the next outer call on this thread writes and frees it.
    char* saved = static_cast<char*>(std::calloc(kRecursionTextSize, 1));
    if (!saved) return;
    LogRecordInfo copy;
    if (info) {
      copy = *info;
    } else {
      copy.pid = copy.tid = copy.mainTid = 0;
    }
    copy.level = kLevelFatal;
    char body[256];
    snprintf(body, sizeof body, "ERROR!!! hlogger_appender Recursive calls!!!, count:%d", t_recursion);
    PtrBuffer buf(saved, 0, kRecursionTextSize);
    formatLogRecord(&copy, body, buf);
    // Limits the notice to 4,095 characters, although the buffer is 16,384 bytes long.
    saved[kRecursionTextLimit - 1] = '\0';
    slot.set(saved);
    consoleLog(&copy, saved);
    return;
  }

  if (char* saved = static_cast<char*>(slot.get())) {
    // Emptied before the write: the text now belongs to this call, which frees it once, and a log
    // call made from inside writeTipText can save a new notice.
    slot.set(nullptr);
    writeTipText(saved, strnlen(saved, kRecursionTextSize));
    std::free(saved);
  }
  // Read anew for each record, so a change of mode applies from the next record on.
  if (mode_.load() == kAppenderSync)
    writeSync(info, text);
  else
    writeAsync(info, text);
}

// Formats on the stack, cutting the record at 16 KB, and sends it as one frame. The block buffer
// and its mutex are not involved.
void HloggerAppender::writeSync(const LogRecordInfo* info, const char* text) {
  char record[kRecordBufSize];
  PtrBuffer buf(record, 0, sizeof record);
  formatLogRecord(info, text, buf);
  writeTipText(record, buf.Length());
}

// Formats before taking bufferMutex_, so that other threads are held up only while the finished
// bytes are compressed into the block.
void HloggerAppender::writeAsync(const LogRecordInfo* info, const char* text) {
  char record[kRecordBufSize];
  PtrBuffer buf(record, 0, sizeof record);
  formatLogRecord(info, text, buf);

  bool notify = false;
  {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    if (!buffer_) return;
    const size_t held = buffer_->getData().Length();
    const void* data = record;
    size_t len = buf.Length();
    char warning[128];
    // At 122,880 bytes or more the flush thread has fallen behind. The record is replaced by a
    // line giving the fill level, for example "len: 130000", so the log shows that records were
    // dropped there.
    if (held >= kFullWarnLength) {
      const int n = snprintf(warning, sizeof warning,
                             "[F][ sg_buffer_async.Length() >= BUFFER_BLOCK_LENTH*4/5, len: %d\n",
                             static_cast<int>(held));
      data = warning;
      len = n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof warning - 1) : 0;
    }
    if (!buffer_->write(data, len)) return;
    // 51,199 bytes leave the flush thread asleep and 51,200 wake it. A fatal record wakes it at
    // any fill level, so that it reaches the file soon.
    notify = buffer_->getData().Length() >= kNotifyLength || (info && info->level == kLevelFatal);
  }
  // Sent after bufferMutex_ is released, so the woken thread does not run straight into a held
  // lock.
  if (notify) notifyFlush();
}

// Each round takes the whole block out and writes it, then sleeps until a wake-up or the timeout.
// It ends when the buffer is gone or after a round that began with closed_ set.
void HloggerAppender::asyncLogThread() {
  // close compares this id with its own thread, so that the flush thread never tries to join
  // itself.
  flushThreadId_.store(gettid());
  for (;;) {
    // Read before taking the block out: the thread ends only after a flush
    // that began once the appender was closed, so the closing lines get out.
    const bool closing = closed_.load();
    AutoBuffer out(128);
    {
      std::lock_guard<std::mutex> lock(bufferMutex_);
      if (!buffer_) {
        noteFlushRoundDone(true);
        return;
      }
      {
        // Counted while bufferMutex_ is held, so a record stored before the count is part of this
        // round's flush. The lock order here is bufferMutex_, then flushRoundMutex_.
        std::lock_guard<std::mutex> rounds(flushRoundMutex_);
        ++flushRoundsStarted_;
      }
      buffer_->flush(out);
    }
    // Written after bufferMutex_ is released. This is the one caller that passes move as true,
    // letting a cached file be merged into the log directory.
    if (out.Length() > 0) logToFile(out.Ptr(), out.Length(), true);
    noteFlushRoundDone(closing);
    if (closing) return;
    flushCond_.timedWait(kFlushWaitMs);
  }
}

// Records a round as idle only if no wake-up is pending, since a pending one means that another
// round follows. If drainForTesting saw 7 rounds started and round 7 ends with its wake-up
// pending, nothing is recorded; round 8 ending without one sets idleAfterRound_ to 8 and releases
// the waiter.
void HloggerAppender::noteFlushRoundDone(bool threadEnds) {
  {
    std::lock_guard<std::mutex> rounds(flushRoundMutex_);
    if (threadEnds) {
      flushThreadEnded_ = true;
    } else if (!flushCond_.anywayPending()) {
      idleAfterRound_ = flushRoundsStarted_;
    }
  }
  flushRoundDone_.notify_all();
}

// Blocks until the flush thread has written everything logged before the call and has nothing more
// to do. Returns at once when there is no flush thread or it has ended.
void HloggerAppender::drainForTesting() {
  std::unique_lock<std::mutex> rounds(flushRoundMutex_);
  if (!flushThread_ || flushThreadEnded_) return;
  // Any round counted after this point takes out every record written
  // before it; the wake-up is given under the same lock, so the round that
  // sees it pending cannot be mistaken for the idle one.
  const uint64_t before = flushRoundsStarted_;
  notifyFlush();
  flushRoundDone_.wait(rounds, [&] { return idleAfterRound_ > before || flushThreadEnded_; });
}

// Writes one text as a separate sync frame, bypassing the block buffer. It therefore works before
// open has finished filling the block and while the block is being flushed.
void HloggerAppender::writeTipText(const char* text, size_t len) {
  if (!text || len == 0) return;
  AutoBuffer frame(128);
  LogCrypt::frameSyncWithKey(clientKey_, text, len, frame, syncMagic_);
  if (frame.Length() > 0) logToFile(frame.Ptr(), frame.Length(), false);
}

void HloggerAppender::writeTipsToFile(const char* format, ...) {
  if (!format) return;
  char text[4096];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n <= 0) return;
  // vsnprintf returns the length the full text would have had: a text of 5,000 characters returns
  // 5,000, but only 4,095 are in the array.
  writeTipText(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
}

// Reports file errors on the console only. Its callers hold fileMutex_, so going through logToFile
// would lock the same mutex twice.
void HloggerAppender::writeTipsToConsole(const char* format, ...) {
  if (!format) return;
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogRecordInfo info;
  info.pid = info.tid = info.mainTid = 0;
  info.level = kLevelError;
  consoleLog(&info, text);
}

// Chooses the file for one finished frame or block. Without a cache directory it is always the log
// directory; with one, the cache is used during a caching period or while today's cache file
// exists, and otherwise only as a fallback. Async mode closes the file after each write, while
// sync mode keeps it open for the next record. Nothing is written when logDir is empty.
void HloggerAppender::logToFile(const void* data, size_t len, bool move) {
  if (!data || len == 0 || config_.logDir.empty()) return;
  std::lock_guard<std::mutex> lock(fileMutex_);
  const bool async = mode_.load() == kAppenderAsync;

  if (config_.cacheDir.empty()) {
    if (openLogFile(config_.logDir)) {
      writeFile(data, len, logFile_);
      if (async) closeLogFile();
    }
    return;
  }

  const int64_t now = clock_->nowSeconds();
  const std::string cacheName = makeLogFileName(now, config_.cacheDir, config_.namePrefix, "hlog");
  bool caching = false;
  // Caching applies only while today's file is not yet in the log directory; once it is there, new
  // data follows it. The cache must also have at least 1 GiB available.
  if (config_.cacheDays > 0 &&
      !fileExists(makeLogFileName(now, config_.logDir, config_.namePrefix, "hlog"))) {
    uint64_t capacity = 0, free = 0, avail = 0;
    caching = availableSpace(config_.cacheDir, capacity, free, avail) && avail >= kCachingMinFree;
  }

  // An existing cache file is continued even when caching no longer applies, so that earlier
  // records stay ahead of later ones when the file is merged.
  if (caching || (!cacheName.empty() && fileExists(cacheName))) {
    if (openLogFile(config_.cacheDir)) {
      writeFile(data, len, logFile_);
      if (async) closeLogFile();
    }
    // Merges the whole cache file into today's log file. The source is removed only after a
    // complete append; otherwise it stays and a later flush tries again.
    if (!caching && move) {
      const std::string logName = makeLogFileName(now, config_.logDir, config_.namePrefix, "hlog");
      if (!logName.empty() && appendFile(cacheName, logName)) {
        // Removing a file only unlinks its name, so a stream left open here would send later
        // records into a file that can no longer be found.
        if (!async) closeLogFile();
        std::error_code ec;
        fs::remove(cacheName, ec);
      }
    }
    return;
  }

  const bool opened = openLogFile(config_.logDir);
  if (opened) {
    const bool ok = writeFile(data, len, logFile_);
    if (async) closeLogFile();
    // On failure writeFile has tried to cut the partial data away, so the same data can go to the
    // cache directory below as a whole.
    if (ok) return;
  }
  if (!async && opened) closeLogFile();
  if (openLogFile(config_.cacheDir)) {
    writeFile(data, len, logFile_);
    if (async) closeLogFile();
  }
}

bool HloggerAppender::openLogFile(const std::string& dir) {
  if (config_.logDir.empty()) return false;
  const int64_t now = clock_->nowSeconds();
  if (logFile_) {
    // An open file is reused only for the same directory and local day, so the first write after
    // midnight starts a new file.
    if (openFileDir_ == dir && sameLocalDay(openFileTime_, now)) return true;
    closeLogFile();
  }
  const int64_t tick = clock_->tickMs();
  openFileTime_ = now;
  openFileDir_ = dir;
  const std::string path = makeLogFileName(now, dir, config_.namePrefix, "hlog");

  // lastTime_, lastTick_ and lastFilePath_ are left as they are here, so this branch is taken
  // until the clock has caught up with lastTime_.
  if (now < lastTime_) {
    // The clock went back: keep writing into the last file.
    logFile_ = halden::comm::fopenUtf8(lastFilePath_.c_str(), "ab");
    return logFile_ != nullptr;
  }

  logFile_ = path.empty() ? nullptr : halden::comm::fopenUtf8(path.c_str(), "ab");
  if (!logFile_) {
    // An empty path means that makeLogFileName found it too long; no open was tried, so errno
    // would say nothing about it.
    const int err = path.empty() ? ENAMETOOLONG : errno;
    writeTipsToConsole("open file error:%d %s, path:%s", err, strerror(err), path.c_str());
  }

  // Notes a calendar clock that ran more than 300 seconds ahead of the tick since the last open.
  // With 1,000 seconds between the times and 600,000 ms between the ticks, 1,000 > 600 + 300 and
  // the note is written; with 700,000 ms it is not. lastTime_ is 0 before the first open.
  if (logFile_ && lastTime_ != 0 && now - lastTime_ > (tick - lastTick_) / 1000 + 300) {
    char text[4096];
    const int n = snprintf(text, sizeof text,
                           "[F][ last log file:%s from %s to %s, time_diff:%ld, tick_diff:%lld\n",
                           lastFilePath_.c_str(), timeText(lastTime_, "%Y-%m-%d %z %H:%M:%S").c_str(),
                           timeText(now, "%Y-%m-%d %z %H:%M:%S").c_str(), static_cast<long>(now - lastTime_),
                           static_cast<long long>(tick - lastTick_));
    if (n > 0) {
      AutoBuffer frame(128);
      LogCrypt::frameSyncWithKey(clientKey_, text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1),
                                 frame, syncMagic_);
      // Calls writeFile directly because fileMutex_ is already held by logToFile.
      writeFile(frame.Ptr(), frame.Length(), logFile_);
    }
  }

  lastFilePath_ = path;
  lastTick_ = tick;
  lastTime_ = now;
  return logFile_ != nullptr;
}

void HloggerAppender::closeLogFile() {
  if (!logFile_) return;
  fclose(logFile_);
  logFile_ = nullptr;
}

// Appends the data and flushes it to the system, remembering the old end of the file. On failure
// it cuts the file back to that end, tries to add a small frame naming the error, and returns
// false so that logToFile can use the cache directory.
bool HloggerAppender::writeFile(const void* data, size_t len, FILE* file) {
  if (!file || !data) return false;
  if (fseek(file, 0, SEEK_END) != 0) return false;
  const long before = ftell(file);
  if (before < 0) return false;
  // The flush is part of the test because stdio may accept the bytes into its own buffer and meet
  // a full disk only when flushing.
  if (fwrite(data, 1, len, file) == len && fflush(file) == 0) return true;

  // Saved at once, before the console output and the calls below can change errno.
  const int err = errno;
  writeTipsToConsole("write file error:%d", err);
  clearerr(file);
  // Cut the file back to where it was, so no half block stays behind.
  if (ftruncate(fileno(file), before) != 0) { /* the note below still goes out */ }
  fseek(file, 0, SEEK_END);
  char text[64];
  const int n = snprintf(text, sizeof text, "\nwrite file error:%d\n", err);
  AutoBuffer frame(128);
  LogCrypt::frameSyncWithKey(clientKey_, text, static_cast<size_t>(n), frame, syncMagic_);
  if (frame.Length() > 0) {
    fwrite(frame.Ptr(), 1, frame.Length(), file);
    fflush(file);
  }
  clearerr(file);
  return false;
}

std::string HloggerAppender::makeLogFileNamePrefix(int64_t t, const std::string& prefix) {
  const tm local = localTm(t);
  char date[32];
  // tm_year counts from 1900 and tm_mon from 0, so 124, 0 and 5 become 2024, 01 and 05. The fixed
  // eight digits are what isOwnLogFileName looks for.
  snprintf(date, sizeof date, "_%d%02d%02d", 1900 + local.tm_year, 1 + local.tm_mon, local.tm_mday);
  return prefix + date;
}

std::string HloggerAppender::makeLogFileName(int64_t t, const std::string& dir, const std::string& prefix,
                                             const char* ext) {
  const std::string namePrefix = makeLogFileNamePrefix(t, prefix);
  // Without a size limit the directories are not scanned and each day has a single file. Index 0
  // adds nothing to the name, while index 2 adds "_2" before the extension.
  const long index = fileSizeLimit_ > 0 ? getNextFileIndex(namePrefix, ext) : 0;
  std::string path = dir + "/" + namePrefix;
  if (index > 0) path += "_" + std::to_string(index);
  path += ".";
  path += ext;
  // A name that does not fit is an error, never a cut (a cut name is another file).
  if (path.size() >= kMaxLogPath) return std::string();
  return path;
}

// Finds the highest index in use for this day in both directories and moves on by one when that
// file is over the limit. With a limit of 1,000 and index 3 holding 600 bytes in one directory and
// 500 in the other, the result is 4; at exactly 1,000 bytes it stays 3.
long HloggerAppender::getNextFileIndex(const std::string& namePrefix, const char* ext) {
  std::vector<std::string> names;
  getFileNamesByPrefix(config_.logDir, namePrefix, ext, names);
  if (!config_.cacheDir.empty()) getFileNamesByPrefix(config_.cacheDir, namePrefix, ext, names);
  if (names.empty()) return 0;
  std::sort(names.begin(), names.end(), compareFileNameGreater);
  const std::string& last = names.front();
  const std::string dotExt = std::string(".") + ext;
  long index = 0;
  const size_t end = last.rfind(dotExt);
  if (end != std::string::npos && end >= namePrefix.size()) {
    // What stands between the date and the extension is the index: "_3" gives 3, and nothing at
    // all gives 0.
    std::string digits = last.substr(namePrefix.size(), end - namePrefix.size());
    if (!digits.empty() && digits[0] == '_') digits.erase(0, 1);
    index = digits.empty() ? 0 : std::strtol(digits.c_str(), nullptr, 10);
  }
  int64_t size = fileSizeOr0(config_.logDir + "/" + last);
  if (!config_.cacheDir.empty()) size += fileSizeOr0(config_.cacheDir + "/" + last);
  return size > fileSizeLimit_ ? index + 1 : index;
}

// Appends cached log files to their namesakes in the log directory. It takes dirMutex and then
// fileMutex_, and holds the second throughout, so logToFile cannot write to a file that is being
// moved.
void HloggerAppender::moveOldFiles(const std::string& src, const std::string& dst, const std::string& prefix) {
  std::lock_guard<std::mutex> dirLock(dirMutex());
  std::error_code ec;
  if (src == dst || !fs::is_directory(src, ec)) return;
  std::lock_guard<std::mutex> fileLock(fileMutex_);
  const int64_t now = clock_->nowSeconds();
  std::vector<fs::directory_entry> entries;
  // Listed in full first, because the loop below removes entries and a directory iterator need not
  // cope with changes under it.
  for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  for (const auto& e : entries) {
    const std::string name = e.path().filename().string();
    std::error_code sec;
    if (!e.is_regular_file(sec) || e.is_symlink(sec) || !isOwnLogFileName(name, prefix)) continue;
    int64_t mtime = 0;
    if (!modifiedSeconds(e, mtime)) continue;
    const int64_t age = now - mtime;
    // With cacheDays at 2, a file changed less than 172,800 seconds ago stays. A modification time
    // in the future gives a negative age and does not hold the file back.
    if (config_.cacheDays > 0 && age >= 0 && age < static_cast<int64_t>(config_.cacheDays) * 86400) continue;
    // Stops at the first failure, since a full disk would probably fail the remaining files too;
    // they keep their place in the cache.
    if (!appendFile(e.path().string(), dst + "/" + name)) break;
    fs::remove(e.path(), sec);
  }
}

void HloggerAppender::deleteTimeoutFiles(const std::string& dir) {
  std::lock_guard<std::mutex> dirLock(dirMutex());
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) return;
  const int64_t now = clock_->nowSeconds();
  std::vector<fs::directory_entry> old;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    // Only this appender's own files: the folder may hold anything else, and
    // nothing but files of its own making is ever removed (no directories).
    if (!it->is_regular_file(sec) || it->is_symlink(sec)) continue;
    if (!isOwnLogFileName(it->path().filename().string(), config_.namePrefix)) continue;
    int64_t mtime = 0;
    if (!modifiedSeconds(*it, mtime)) continue;
    const int64_t age = now - mtime;
    // A file exactly maxAliveSeconds_ old is kept. Removal waits until the iteration is over.
    if (age > maxAliveSeconds_) old.push_back(*it);
  }
  for (const auto& e : old) {
    std::error_code sec;
    fs::remove(e.path(), sec);
  }
}

// Writes the closing line, lets the flush thread finish, flushes what is left, and then frees the
// buffer, its memory and the log file. A second call returns at once.
void HloggerAppender::close() {
  if (closed_.load()) return;
  char line[728];
  snprintf(line, sizeof line, "$$$$$$$$$$" __DATE__ "$$$" __TIME__ "$$$$$$$$$$%s\n", getMarkInfo().c_str());
  // Must come before closed_ is set, because hlogger_appender drops everything after that.
  hlogger_appender(nullptr, line);
  closed_.store(true);
  notifyFlush();
  // The wait lets the flush thread finish its last round, so its block lands in the file ahead of
  // the remainder written below.
  if (flushThread_ && flushThread_->isRunning() && flushThreadId_.load() != gettid()) flushThread_->join();

  // Whatever the flush thread did not take out (a record that raced with the
  // close, or no flush thread at all) still goes to the file.
  AutoBuffer rest(128);
  {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    if (buffer_) buffer_->flush(rest);
  }
  if (rest.Length() > 0) logToFile(rest.Ptr(), rest.Length(), false);

  {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    // Deleted before the memory under it is unmapped or released, since the buffer works directly
    // on that area. A null buffer_ tells writeAsync and asyncLogThread to stop.
    delete buffer_;
    buffer_ = nullptr;
    if (useMmap_) {
      // Clears the block that has just been written; otherwise the next open would find it in the
      // cache file and write it a second time.
      if (mmap_.isOpen()) std::memset(mmap_.data(), 0, mmap_.size());
      closeMmapFile(mmap_);
    } else {
      std::vector<uint8_t>().swap(heapArea_);
    }
  }
  std::lock_guard<std::mutex> lock(fileMutex_);
  // In sync mode the file is still open at this point, because logToFile closes it after a write
  // only in async mode.
  closeLogFile();
}

}  // namespace halden::hlog
