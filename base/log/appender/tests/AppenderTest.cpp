/*
 * Exercises the log appender end to end: each test opens one or more on a temporary directory,
 * feeds it records or calls its file methods, then looks at the files left on disk. Framed output
 * is split and decoded by decodeFile, while tests that configure no encryption search the raw file
 * text. Time comes from a clock the test sets by hand, so file names, time stamps and ages are
 * predictable. Where a test needs the closing lines or the last block, it closes or destroys the
 * appender before reading.
 */
#include "base/log/appender/HloggerAppender.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <chrono>

#include "base/log/AutoBuffer.h"
#include "base/log/LogCore.h"
#include "base/log/LogZstdBuffer.h"
#include "base/log/testing/LogTestSupport.h"
#include "base/log/testing/ZoneScope.h"
#include "base/log/Assert.h"
#include "support/testing/TempDir.h"

namespace fs = std::filesystem;
using halden::hlog::HloggerAppender;

namespace {

// Time stands still until a test assigns the fields. Calendar time and tick are separate on
// purpose, so a test can move one without the other and imitate a user changing the clock.
class FakeClock : public halden::hlog::AppenderClock {
 public:
  int64_t now = 1700000000;  // 2023-11-14 22:13:20 UTC
  int64_t tick = 5000000;
  int64_t nowSeconds() override { return now; }
  int64_t tickMs() override { return tick; }
};

constexpr int64_t kDay = 86400;

// Builds the expected path from the local date of t, so it agrees with the appender only while
// both use the same time zone. tm_year counts from 1900 and tm_mon from 0, hence the additions:
// 1700000000 in UTC with prefix "unit" gives "unit_20231114.hlog".
std::string dayFile(const std::string& dir, const std::string& prefix, int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  tm local{};
  localtime_r(&tt, &local);
  char name[64];
  snprintf(name, sizeof name, "_%d%02d%02d.hlog", 1900 + local.tm_year, 1 + local.tm_mon, local.tm_mday);
  return dir + "/" + prefix + name;
}

// The fixed fields make the formatted header predictable. info.time is set apart from FakeClock,
// so moving the clock changes which file a record lands in but not the time printed in the record.
LogRecordInfo record(LogLevel level = kLevelInfo) {
  LogRecordInfo info;
  info.level = level;
  info.tag = "Unit";
  info.fileName = "unit.cc";
  info.funcName = "void Unit::run()";
  info.line = 9;
  info.time.sec = 1700000000;
  info.pid = 1;
  info.tid = 2;
  info.mainTid = 3;
  return info;
}

// texts[i] is the decoded content of frames[i]. parsed keeps the result of parseFrames, and tests
// that index into the vectors assert it first.
struct Decoded {
  std::vector<logtest::Frame> frames;
  std::vector<std::string> texts;
  bool parsed = false;
};

// Reads the whole file afresh on each call, so it can also be used to poll a file that is still
// growing.
Decoded decodeFile(const std::string& path, const logtest::ServerKey* key) {
  Decoded d;
  d.parsed = logtest::parseFrames(logtest::readFile(path), d.frames);
  for (const auto& f : d.frames) d.texts.push_back(logtest::decodeFrame(f, key));
  return d;
}

// Appenders are locals of the test bodies, so they are destroyed before TearDown frees the key and
// before the temporary directory goes. zone_ is declared first and is therefore built before, and
// destroyed after, the other members.
class BaseLogAppenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = logtest::makeServerKey();
    logDir_ = tmp_.path() + "/logs";
  }
  void TearDown() override { logtest::freeServerKey(server_); }

  // Leaves cacheDir at its default, so the cache file "unit.mmap3" is expected beside the logs.
  // Pass encrypted as false when the test compares file text directly instead of decoding frames.
  AppenderConfig config(AppenderMode mode, bool encrypted = true) {
    AppenderConfig c;
    c.mode = mode;
    c.logDir = logDir_;
    c.namePrefix = "unit";
    c.pubKey = encrypted ? server_.publicHex : "";
    c.compressMode = kCompressZstd;
    c.compressLevel = 3;
    return c;
  }

  logtest::ZoneScope zone_{"UTC0"};
  vantel::testing::TempDir tmp_;
  std::string logDir_;
  logtest::ServerKey server_;
  FakeClock clock_;
};

}  // namespace

// The inner scope matters: the destructor writes the closing line, which must be there before the
// file is decoded.
TEST_F(BaseLogAppenderTest, SynchronousModeWritesEveryRecordAsAPlainFrame) {
  {
    HloggerAppender appender(&clock_);
    appender.open(config(kAppenderSync));
    EXPECT_TRUE(appender.usesMmap());
    const LogRecordInfo info = record();
    appender.hlogger_appender(&info, "first record");
    appender.hlogger_appender(&info, "second record");
  }
  const Decoded d = decodeFile(dayFile(logDir_, "unit", clock_.now), &server_);
  ASSERT_TRUE(d.parsed);
  // At least one frame of start lines, two records and one closing frame.
  ASSERT_GE(d.frames.size(), 4u);
  for (const auto& f : d.frames) {
    EXPECT_EQ(f.magic, 0x0A);  // synchronous, Zstandard flavour, key set
    EXPECT_EQ(f.seq, 0);
  }
  // The texts are joined because the start lines may be spread over several frames.
  std::string all;
  for (const auto& t : d.texts) all += t;
  EXPECT_NE(all.find("^^^^^^^^^^"), std::string::npos);
  EXPECT_NE(all.find("log appender mode:1, use mmap:1"), std::string::npos);
  // Pins the whole header layout: level, time with zone, process and thread id, tag, then file,
  // function and line. The function appears as "run", cut down from "void Unit::run()".
  EXPECT_NE(all.find("[I][2023-11-14 +0.0 22:13:20.000][1, 2][Unit][unit.cc, run, 9][first record\n"),
            std::string::npos);
  EXPECT_NE(all.find("][second record\n"), std::string::npos);
  EXPECT_EQ(d.texts.back().substr(0, 10), "$$$$$$$$$$");
}

TEST_F(BaseLogAppenderTest, AsynchronousBlocksAreEncryptedAndTheCacheIsClearedAtClose) {
  std::string expected;
  {
    HloggerAppender appender(&clock_);
    appender.open(config(kAppenderAsync));
    const LogRecordInfo info = record();
    for (int i = 0; i < 300; ++i) {
      const std::string text = "record number " + std::to_string(i);
      appender.hlogger_appender(&info, text.c_str());
      expected += "][" + text + "\n";
      // Asks for a flush at i = 0, 50, 100, 150, 200 and 250 while writing goes on, so records may
      // be taken out in several blocks and must still come out complete and in order.
      if (i % 50 == 0) appender.notifyFlush();
    }
    appender.close();
    EXPECT_TRUE(appender.isClosed());
    const LogRecordInfo late = record();
    appender.hlogger_appender(&late, "after the close");  // dropped
  }
  const Decoded d = decodeFile(dayFile(logDir_, "unit", clock_.now), &server_);
  ASSERT_TRUE(d.parsed);
  std::string all;
  for (size_t i = 0; i < d.frames.size(); ++i) {
    // Start and closing lines are covered too: in this mode they travel through the block like the
    // records, so no synchronous frame may appear.
    EXPECT_EQ(d.frames[i].magic, 0x0C);
    all += d.texts[i];
  }
  size_t at = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string needle = "][record number " + std::to_string(i) + "\n";
    // Each search starts at the previous match, so this checks order as well as presence. The
    // newline in the needle keeps "record number 1" from matching "record number 10".
    const size_t found = all.find(needle, at);
    ASSERT_NE(found, std::string::npos) << i;
    at = found;
  }
  EXPECT_EQ(all.find("after the close"), std::string::npos);
  EXPECT_NE(all.rfind("$$$$$$$$$$"), std::string::npos);
  const auto cache = logtest::readFile(logDir_ + "/unit.mmap3");
  // The cache file keeps its full 153,600 bytes after close. Any non-zero byte would mean that
  // part of a block stayed behind for the next open to find.
  ASSERT_EQ(cache.size(), HloggerAppender::kBlockSize);
  for (uint8_t b : cache) ASSERT_EQ(b, 0);
}

TEST_F(BaseLogAppenderTest, AFatalRecordWakesTheFlushThread) {
  HloggerAppender appender(&clock_);
  appender.open(config(kAppenderAsync));
  const LogRecordInfo info = record(kLevelFatal);
  appender.hlogger_appender(&info, "fatal record");
  // No flush request: the record's level alone brings it to the file.
  const std::string file = dayFile(logDir_, "unit", clock_.now);
  // Waits for the record itself; a flush thread that never wakes leaves the
  // test to the program's time-out.
  bool found = false;
  // The file may be missing or only partly written at the time of a read, so parsed is
  // deliberately not checked here; the loop simply reads again.
  while (!found) {
    const Decoded d = decodeFile(file, &server_);
    for (const auto& t : d.texts) found = found || t.find("][fatal record\n") != std::string::npos;
    if (!found) std::this_thread::yield();
  }
  EXPECT_TRUE(found);
}

TEST_F(BaseLogAppenderTest, ABlockLeftInTheCacheFileIsWrittenBetweenTheMarkers) {
  // What a process killed mid-run leaves: a block in the cache file.
  fs::create_directories(logDir_);
  // Stands in for the mapped region, so it has the same size as the real cache file.
  std::vector<uint8_t> area(HloggerAppender::kBlockSize);
  {
    // The buffer object is gone before the bytes are copied to disk, and nothing flushes it.
    // Whatever recovery needs must therefore be in the area itself, as it would be after a crash.
    halden::hlog::LogZstdBuffer old(area.data(), area.size(), true, server_.publicHex.c_str(), 3);
    ASSERT_TRUE(old.write("left behind 1\n", 14));
    ASSERT_TRUE(old.write("left behind 2\n", 14));
  }
  {
    std::ofstream out(logDir_ + "/unit.mmap3", std::ios::binary);
    out.write(reinterpret_cast<const char*>(area.data()), static_cast<std::streamsize>(area.size()));
  }
  {
    // No record is logged: opening alone must recover the block.
    HloggerAppender appender(&clock_);
    appender.open(config(kAppenderAsync));
  }
  const Decoded d = decodeFile(dayFile(logDir_, "unit", clock_.now), &server_);
  ASSERT_TRUE(d.parsed);
  ASSERT_GE(d.frames.size(), 4u);
  // The tips around the block are synchronous frames even though the appender is opened in
  // asynchronous mode, while the recovered block keeps its own asynchronous magic.
  EXPECT_EQ(d.frames[0].magic, 0x0A);
  EXPECT_EQ(d.texts[0], "~~~~~ begin of mmap ~~~~~\n");
  EXPECT_EQ(d.frames[1].magic, 0x0C);
  // Both writes come back as one text because they shared one block, hence one frame.
  EXPECT_EQ(d.texts[1], "left behind 1\nleft behind 2\n");
  // 24 characters are the 23 of the end tip plus the "[" that starts the mark information, whose
  // time comes from the fake clock.
  EXPECT_EQ(d.texts[2].substr(0, 24), "~~~~~ end of mmap ~~~~~[");
  EXPECT_NE(d.texts[2].find("][2023-11-14 +0000 22:13:20]\n"), std::string::npos);
  EXPECT_NE(d.texts[3].find("^^^^^^^^^^"), std::string::npos);  // then the new start lines
}

namespace {
// The sink lambda captures nothing, so it finds the appender through this global. It must be set
// before anything logs through the sink.
HloggerAppender* g_recursing = nullptr;
bool g_inConsole = false;

void assertingConsole(const char*) {
  // A console that reports through the log: it reaches the appender again.
  if (g_inConsole) return;
  // Set before the assertion, because the record it produces may be passed to the console again;
  // without the flag the two could call each other without end.
  g_inConsole = true;
  __ASSERT("console.cc", 7, "void console()", "secret assertion text");
  g_inConsole = false;
}
}  // namespace

// The path is hlogger_appender, console sink, __ASSERT, log sink and hlogger_appender again on the
// same thread. The second entry must be refused with a notice, hence "count:2", and the outer
// record must still be stored.
TEST_F(BaseLogAppenderTest, LoggingFromInsideTheAppenderLeavesOnlyANotice) {
  HlogSink previousSink = hlogSetAppender(
      [](const LogRecordInfo* info, const char* text) { g_recursing->hlogger_appender(info, text); });
  auto previousConsole = halden::hlog::setConsoleSink(assertingConsole);
  {
    HloggerAppender appender(&clock_);
    g_recursing = &appender;
    appender.open(config(kAppenderAsync));
    appender.setConsoleLog(true);
    const LogRecordInfo info = record();
    appender.hlogger_appender(&info, "outer record");
    // Switched off before the destructor runs, so the closing lines do not go through the
    // asserting console.
    appender.setConsoleLog(false);
  }
  halden::hlog::setConsoleSink(previousConsole);
  hlogSetAppender(previousSink);

  const Decoded d = decodeFile(dayFile(logDir_, "unit", clock_.now), &server_);
  ASSERT_TRUE(d.parsed);
  std::string plain, blocks;
  // Sorts texts by frame kind: 0x0A marks synchronous frames, which carry the notice, and the rest
  // are blocks. The conditional yields a reference, so the text is appended to the chosen string
  // itself.
  for (size_t i = 0; i < d.frames.size(); ++i) (d.frames[i].magic == 0x0A ? plain : blocks) += d.texts[i];
  EXPECT_NE(plain.find("ERROR!!! hlogger_appender Recursive calls!!!, count:2"), std::string::npos);
  EXPECT_NE(plain.find("[F]["), std::string::npos);
  // The inner record's own text never reaches a plain frame.
  EXPECT_EQ(plain.find("secret assertion text"), std::string::npos);
  EXPECT_NE(blocks.find("][outer record\n"), std::string::npos);
}

TEST_F(BaseLogAppenderTest, FilesFollowTheLocalDateAndTheClock) {
  {
    HloggerAppender appender(&clock_);
    clock_.now = 1700006399;  // 23:59:59
    appender.open(config(kAppenderSync, false));
    const LogRecordInfo info = record();
    appender.hlogger_appender(&info, "before midnight");
    clock_.now += 2;
    clock_.tick += 2000;
    appender.hlogger_appender(&info, "after midnight");
    // The clock goes back a day: writes go on into the last file.
    clock_.now -= kDay;
    clock_.tick += 1000;
    appender.hlogger_appender(&info, "clock set back");
    // A jump of an hour while the tick moved a second: noted in the new file.
    clock_.now = 1700006401 + kDay + 3600;
    clock_.tick += 1000;
    appender.hlogger_appender(&info, "after the jump");
  }
  const std::string day1 = dayFile(logDir_, "unit", 1700006399);
  const std::string day2 = dayFile(logDir_, "unit", 1700006401);
  const std::string day3 = dayFile(logDir_, "unit", 1700006401 + kDay);
  EXPECT_NE(logtest::readText(day1).find("before midnight"), std::string::npos);
  EXPECT_EQ(logtest::readText(day1).find("after midnight"), std::string::npos);
  EXPECT_NE(logtest::readText(day2).find("after midnight"), std::string::npos);
  EXPECT_NE(logtest::readText(day2).find("clock set back"), std::string::npos);
  // Crossing midnight moved the clock 2 seconds and the tick 2,000 ms. The two agree, so an
  // ordinary change of day leaves no note.
  EXPECT_EQ(logtest::readText(day2).find("[F][ last log file:"), std::string::npos);
  // Set back to the first day, the clock still does not send writes to that day's file.
  EXPECT_EQ(logtest::readText(day1).find("clock set back"), std::string::npos);
  const std::string third = logtest::readText(day3);
  // Both differences count from the "after midnight" write, not from the one with the clock set
  // back: 86,400 + 3,600 = 90,000 seconds of calendar time against two tick steps of 1,000 ms.
  const size_t note = third.find("[F][ last log file:" + day2 + " from 2023-11-15 +0000 00:00:01 to 2023-11-16 +0000 01:00:01, time_diff:90000, tick_diff:2000\n");
  EXPECT_NE(note, std::string::npos);
  // The note must come before the record whose write opened the new file.
  EXPECT_LT(note, third.find("after the jump"));
}

TEST_F(BaseLogAppenderTest, HousekeepingDeletesOnlyItsOwnOldFiles) {
  fs::create_directories(logDir_ + "/20230101");
  const std::vector<std::string> files = {
      "unit_20231001.hlog",   "unit_20231002_3.hlog", "unit_20231114.hlog", "other_20231001.hlog",
      "unit_notes.hlog",      "unit_20231001.txt",    "keep.hlog",          "unit_2023100.hlog"};
  for (const auto& f : files) std::ofstream(logDir_ + "/" + f) << "x";
  fs::create_symlink(logDir_ + "/keep.hlog", logDir_ + "/unit_20231003.hlog");
  // Eleven days, one more than the default maximum age of ten, measured on the fake clock.
  const int64_t old = clock_.now - 11 * kDay;
  for (const auto& f : files) {
    // Today's file keeps its real modification time, which is later than the fake present, so it
    // is not old.
    if (f == "unit_20231114.hlog") continue;
    struct utimbuf times {static_cast<time_t>(old), static_cast<time_t>(old)};
    ASSERT_EQ(utime((logDir_ + "/" + f).c_str(), &times), 0);
  }
  struct timespec ts[2] = {{static_cast<time_t>(old), 0}, {static_cast<time_t>(old), 0}};
  // Ages the link itself. Without AT_SYMLINK_NOFOLLOW the call would change keep.hlog, and the
  // link would look too young to prove anything.
  utimensat(AT_FDCWD, (logDir_ + "/unit_20231003.hlog").c_str(), ts, AT_SYMLINK_NOFOLLOW);
  utimensat(AT_FDCWD, (logDir_ + "/20230101").c_str(), ts, 0);

  HloggerAppender appender(&clock_);
  AppenderConfig c = config(kAppenderSync, false);
  appender.open(c);
  // Called directly, so the check does not depend on the housekeeping delay of 120,000 ms.
  appender.deleteTimeoutFiles(logDir_);

  EXPECT_FALSE(fs::exists(logDir_ + "/unit_20231001.hlog"));
  EXPECT_FALSE(fs::exists(logDir_ + "/unit_20231002_3.hlog"));
  // Apart from today's file, each of these is old enough but fails on its name or kind: another
  // prefix, no date, another extension, no prefix, seven digits instead of eight, or a directory.
  for (const char* kept : {"unit_20231114.hlog", "other_20231001.hlog", "unit_notes.hlog", "unit_20231001.txt",
                           "keep.hlog", "unit_2023100.hlog", "20230101"})
    EXPECT_TRUE(fs::exists(logDir_ + "/" + kept)) << kept;
  // Its name and age both qualify, so it survives only because it is a link.
  EXPECT_TRUE(fs::is_symlink(logDir_ + "/unit_20231003.hlog"));

  EXPECT_TRUE(halden::hlog::isOwnLogFileName("unit_20231001.hlog", "unit"));
  EXPECT_FALSE(halden::hlog::isOwnLogFileName("unit_2023100a.hlog", "unit"));
  EXPECT_FALSE(halden::hlog::isOwnLogFileName("unitx_20231001.hlog", "unit"));
}

TEST_F(BaseLogAppenderTest, CacheDirectoryRules) {
  const std::string cacheDir = tmp_.path() + "/cache";
  AppenderConfig c = config(kAppenderAsync, false);
  c.cacheDir = cacheDir;
  c.cacheDays = 0;
  HloggerAppender appender(&clock_);
  appender.open(c);
  EXPECT_TRUE(fs::exists(cacheDir + "/unit.mmap3"));  // the cache file lives in the cache directory
  // Closed, the appender writes nothing of its own any more; the file rules stay.
  appender.close();

  // No caching period and no cache file of today: straight to the log directory.
  const std::string logFile = dayFile(logDir_, "unit", clock_.now);
  const std::string cacheFile = dayFile(cacheDir, "unit", clock_.now);
  EXPECT_TRUE(fs::exists(logFile));  // the start and closing lines
  EXPECT_FALSE(fs::exists(cacheFile));
  // Removes the start and closing lines so that the following checks can compare the exact file
  // content.
  fs::remove(logFile);
  appender.logToFile("direct\n", 7, false);
  EXPECT_EQ(logtest::readText(logFile), "direct\n");
  EXPECT_FALSE(fs::exists(cacheFile));

  // A cache file of today while the rule no longer holds: appended there, and
  // from the flush thread (move flag) the whole file moves to the log directory.
  std::ofstream(cacheFile) << "cached earlier\n";
  appender.logToFile("not moved\n", 10, false);
  EXPECT_EQ(logtest::readText(cacheFile), "cached earlier\nnot moved\n");
  appender.logToFile("moved\n", 6, true);
  EXPECT_FALSE(fs::exists(cacheFile));
  // The moved content is appended after what the log directory's file already held, and the order
  // of the cached writes is kept.
  EXPECT_EQ(logtest::readText(logFile), "direct\ncached earlier\nnot moved\nmoved\n");

  // Old files of the cache directory are appended to the log directory's ones.
  std::ofstream(cacheDir + "/unit_20231101.hlog") << "old cached\n";
  // 1698796800 is 2023-11-01 00:00:00 UTC, so this is the same file name as the cached one and the
  // move has to merge the two.
  std::ofstream(dayFile(logDir_, "unit", 1698796800)) << "existing\n";
  std::ofstream(cacheDir + "/stranger.hlog") << "not ours\n";
  appender.moveOldFiles(cacheDir, logDir_, "unit");
  EXPECT_FALSE(fs::exists(cacheDir + "/unit_20231101.hlog"));
  EXPECT_EQ(logtest::readText(logDir_ + "/unit_20231101.hlog"), "existing\nold cached\n");
  EXPECT_TRUE(fs::exists(cacheDir + "/stranger.hlog"));
}

TEST_F(BaseLogAppenderTest, AFailedWriteLeavesNoHalfBlock) {
  HloggerAppender appender(&clock_);
  appender.open(config(kAppenderSync, false));
  // On Linux, writes to /dev/full fail with "no space left on device".
  FILE* full = fopen("/dev/full", "ab");
  ASSERT_NE(full, nullptr);
  // Larger than the usual stdio buffer, so the write reaches the device. A few bytes could sit in
  // the buffer and seem to succeed.
  const std::string big(100000, 'q');
  EXPECT_FALSE(appender.writeFile(big.data(), big.size(), full));
  fclose(full);
  EXPECT_FALSE(appender.writeFile("x", 1, nullptr));
}

TEST_F(BaseLogAppenderTest, FilesSplitBySizeWhenALimitIsSet) {
  HloggerAppender appender(&clock_);
  appender.open(config(kAppenderSync, false));
  appender.setFileSizeLimit(100);
  // Synchronous mode has already put the start lines in the file, which takes it over the limit of
  // 100 bytes.
  const std::string base = dayFile(logDir_, "unit", clock_.now);  // already holds the start lines
  ASSERT_GT(fs::file_size(base), 100u);
  const std::string next = appender.makeLogFileName(clock_.now, logDir_, "unit", "hlog");
  // Drops the five characters of ".hlog" to insert the index: "unit_20231114.hlog" becomes
  // "unit_20231114_1.hlog".
  EXPECT_EQ(next, base.substr(0, base.size() - 5) + "_1.hlog");
  std::ofstream(next) << "small";
  // With 5 bytes the file is under the limit, so the same index is chosen again rather than "_2".
  EXPECT_EQ(appender.makeLogFileName(clock_.now, logDir_, "unit", "hlog"), next);
}

TEST_F(BaseLogAppenderTest, TwoWritersNeverShareOneCacheBlock) {
  HloggerAppender first(&clock_);
  first.open(config(kAppenderAsync));
  EXPECT_TRUE(first.usesMmap());
  const LogRecordInfo info = record();
  first.hlogger_appender(&info, "first writer's record");
  // A second writer on the same folder and prefix while the first lives: it
  // must neither take over nor overwrite the first one's block.
  {
    HloggerAppender second(&clock_);
    second.open(config(kAppenderAsync));
    // Refused the mapped block, the second writer carries on without one, and its record must
    // still reach the shared daily file.
    EXPECT_FALSE(second.usesMmap());
    second.hlogger_appender(&info, "second writer's record");
  }
  first.close();
  const Decoded d = decodeFile(dayFile(logDir_, "unit", clock_.now), &server_);
  ASSERT_TRUE(d.parsed);
  std::string all;
  for (const auto& t : d.texts) all += t;
  // A begin tip would mean that the second open took the first writer's live block for a left-over
  // one.
  EXPECT_EQ(all.find("begin of mmap"), std::string::npos);
  EXPECT_NE(all.find("][first writer's record\n"), std::string::npos);
  EXPECT_NE(all.find("][second writer's record\n"), std::string::npos);
}

TEST_F(BaseLogAppenderTest, AnUnusableDirectoryDropsRecordsWithoutHarm) {
  std::ofstream(tmp_.path() + "/plainfile") << "x";
  AppenderConfig c = config(kAppenderAsync, false);
  // The parent is a regular file, so the directory cannot be created, whatever rights the test
  // runs with.
  c.logDir = tmp_.path() + "/plainfile/sub";
  HloggerAppender appender(&clock_);
  appender.open(c);
  EXPECT_FALSE(appender.usesMmap());
  // The fatal level also wakes the flush thread, so the path that writes blocks out meets the
  // unusable directory as well.
  const LogRecordInfo info = record(kLevelFatal);
  appender.hlogger_appender(&info, "nowhere to go");
  appender.close();
  EXPECT_FALSE(fs::exists(c.logDir));
}
