/*
 * Checks the process log from inside the test's own process, in two ways. The fixture tests swap
 * the log's appender for a sink that stores records in g_seen, so they judge the line's text and
 * the flush counter without any file. The later suites call openProcessLog with real folders, then
 * look at the files, the decoded blocks or the reported problem. Keys, default folders and error
 * reports go through environment variables and standard error, which the whole process shares, so
 * EnvScope and the capture calls hold each change to one stretch of a test.
 */
#include "base/processlog/ProcessLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

#include "base/log/LogCore.h"
#include "base/log/testing/LogTestSupport.h"
#include "base/processlog/ProcessLogInternal.h"
#include "support/testing/TempDir.h"

namespace {

// The names are copied as strings because info keeps only the pointers it was given, which need
// not outlive the call; tests read the copies.
struct Seen {
  LogRecordInfo info;
  std::string text, tag, file, func;
};
std::vector<Seen> g_seen;

// A null name becomes an empty string, since building a std::string from null is undefined.
// Nothing locks g_seen, so the fixture's tests log from one thread.
void captureSink(const LogRecordInfo* info, const char* text) {
  g_seen.push_back({*info, text, info->tag ? info->tag : "", info->fileName ? info->fileName : "",
                    info->funcName ? info->funcName : ""});
}

// Sets a variable, or unsets it for a null value, and puts the old state back at the end of the
// block. had_ tells a variable that was empty from one that was not set.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~EnvScope() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1); else unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

class BaseProcessLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    previous_ = hlogSetAppender(captureSink);
  }
  void TearDown() override { hlogSetAppender(previous_); }
  HlogSink previous_ = nullptr;
};

}  // namespace

TEST_F(BaseProcessLogTest, LineCarriesALocalTimeThreadLevelAndTagHeader) {
  const time_t before = time(nullptr);
  writeProcessLog(2, "C:\\src\\main.cc", 77, "wWinMain", "PlayerMain", "value=%d name=%s", LogArg::fromInt32(5),
                  LogArg::fromString("x"));
  ASSERT_EQ(g_seen.size(), 1u);
  const Seen& s = g_seen[0];
  EXPECT_EQ(s.info.level, 2);
  EXPECT_EQ(s.tag, "PlayerMain");
  EXPECT_EQ(s.file, "C:\\src\\main.cc");
  EXPECT_EQ(s.func, "wWinMain");
  EXPECT_EQ(s.info.line, 77);
  EXPECT_EQ(s.info.pid, getpid());
  EXPECT_EQ(s.info.tid, gettid());
  EXPECT_EQ(s.info.mainTid, getpid());  // this is the process's first thread
  EXPECT_GE(s.info.time.sec, before);

  // "(Y-M-D:h:mm:ss:mmm tid)-i/Tag:text": month, day and hour without
  // leading zeros; the thread id with at least five digits.
  ASSERT_EQ(s.text.front(), '(');
  const size_t close = s.text.find(')');
  ASSERT_NE(close, std::string::npos);
  // The first ')' ends the stamp, and comparing all that follows it also proves that exactly one
  // newline closes the line.
  EXPECT_EQ(s.text.substr(close), ")-i/PlayerMain:value=5 name=x\n");
  const std::string stamp = s.text.substr(1, close - 1);
  const size_t space = stamp.find(' ');
  ASSERT_NE(space, std::string::npos);
  std::vector<std::string> parts;
  std::string part;
  // Splits at '-' and ':' up to the space: "2024-1-2:3:04:05:678" gives 2024, 1, 2, 3, 04, 05 and
  // 678. The last part has no separator behind it, so it is added after the loop, which makes
  // seven.
  for (char c : stamp.substr(0, space)) {
    if (c == '-' || c == ':') {
      parts.push_back(part);
      part.clear();
    } else {
      ASSERT_TRUE(c >= '0' && c <= '9') << stamp;
      part += c;
    }
  }
  parts.push_back(part);
  ASSERT_EQ(parts.size(), 7u) << stamp;
  const std::string tid = stamp.substr(space + 1);
  tm local{};
  // Worked out from the record's own second, not from a new clock reading, which could already
  // show the next hour or day.
  const time_t t = static_cast<time_t>(s.info.time.sec);
  localtime_r(&t, &local);
  EXPECT_EQ(parts[0], std::to_string(1900 + local.tm_year));
  EXPECT_EQ(parts[1], std::to_string(1 + local.tm_mon));
  EXPECT_EQ(parts[2], std::to_string(local.tm_mday));
  EXPECT_EQ(parts[3], std::to_string(local.tm_hour));
  EXPECT_EQ(parts[4].size(), 2u);
  EXPECT_EQ(parts[5].size(), 2u);
  EXPECT_EQ(parts[6].size(), 3u);
  EXPECT_GE(tid.size(), 5u);
  EXPECT_EQ(std::stol(tid), gettid());
}

// The line header is put together by hand; it must read exactly as its
// printf format, cut where that format's 256-byte buffer ends.
TEST_F(BaseProcessLogTest, HeaderReadsAsItsPrintfFormatAndALongTagIsCut) {
  // With 300 letters the header is cut to 255 characters, the last place in the buffer being for
  // the NUL, so the colon after the tag is lost too. The body is still added whole: the text is
  // 255 + 5 = 260 characters long.
  const std::string longTag(300, 't');
  for (const std::string& tag : {std::string("Tag"), longTag}) {
    g_seen.clear();
    writeProcessLog(3, "f.cc", 1, "fn", tag.c_str(), "body");
    ASSERT_EQ(g_seen.size(), 1u);
    const LogRecordInfo& info = g_seen[0].info;
    const time_t secs = static_cast<time_t>(info.time.sec);
    tm local{};
    localtime_r(&secs, &local);
    char header[256];
    std::snprintf(header, sizeof header, "(%d-%d-%d:%d:%02d:%02d:%03d %05d)-%s/%s:", 1900 + local.tm_year,
                  1 + local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(info.time.usec / 1000), static_cast<int>(info.tid), "w", tag.c_str());
    EXPECT_EQ(g_seen[0].text, std::string(header) + "body\n") << tag.size();
  }
}

TEST_F(BaseProcessLogTest, LevelLetters) {
  // The numbers tried outside 0 to 5, -1 and 9, read as errors, while 5 shares "v" with 0 although
  // a line at level 5 flushes at once like an error.
  const struct {
    int level;
    const char* letter;
  } cases[] = {{0, "v"}, {1, "d"}, {2, "i"}, {3, "w"}, {4, "e"}, {5, "v"}, {-1, "e"}, {9, "e"}};
  for (const auto& c : cases) {
    g_seen.clear();
    writeProcessLog(c.level, "f", 1, "fn", "T", "x");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_NE(g_seen[0].text.find(std::string(")-") + c.letter + "/T:x\n"), std::string::npos) << c.level;
  }
}

TEST_F(BaseProcessLogTest, TextIsFormattedWholeWhateverItsLength) {
  // "% d" is a valid printf conversion, so passing this through the formatter would read an
  // argument that is not there.
  writeProcessLog(2, "f", 1, "fn", "T", "50% done");  // no arguments: unchanged
  const std::string big(10000, 'k');
  writeProcessLog(2, "f", 1, "fn", "T", "[%s]", LogArg::fromString(big.c_str()));
  writeProcessLog(2, "f", 1, "fn", nullptr, nullptr);
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_NE(g_seen[0].text.find("/T:50% done\n"), std::string::npos);
  EXPECT_NE(g_seen[1].text.find("/T:[" + big + "]\n"), std::string::npos);
  EXPECT_NE(g_seen[2].text.find(")-i/:\n"), std::string::npos);
}

TEST_F(BaseProcessLogTest, ErrorsFlushAtOnceAndOtherLinesEveryTwentieth) {
  // The counter belongs to the process and may stand anywhere after earlier tests, so an error
  // line comes first to bring it to 0. From there 19 lines count to 19, and the twentieth flushes
  // and starts again at 0.
  writeProcessLog(4, "f", 1, "fn", "T", "error");
  EXPECT_EQ(processLogLineCounter(), 0);
  for (int i = 0; i < 19; ++i) writeProcessLog(2, "f", 1, "fn", "T", "info");
  EXPECT_EQ(processLogLineCounter(), 19);
  writeProcessLog(2, "f", 1, "fn", "T", "info");
  EXPECT_EQ(processLogLineCounter(), 0);
  writeProcessLog(3, "f", 1, "fn", "T", "warning");
  EXPECT_EQ(processLogLineCounter(), 1);
  writeProcessLog(5, "f", 1, "fn", "T", "fatal");
  EXPECT_EQ(processLogLineCounter(), 0);
}

TEST(BaseProcessLogKeyTest, EnvironmentOverridesTheBuiltInKeyOnlyWithAWellFormedKey) {
  const std::string good(128, 'a');
  {
    EnvScope env("VANTEL_HLOG_PUBKEY", good.c_str());
    EXPECT_EQ(processLogPublicKey(), good);
  }
  // The result is built before env goes out of scope, so it is what the process uses without the
  // variable. It may be empty, as a build need not have a key.
  const std::string builtIn = [] {
    EnvScope env("VANTEL_HLOG_PUBKEY", nullptr);
    return processLogPublicKey();
  }();
  EXPECT_TRUE(builtIn.empty() || builtIn.size() == 128);
  {
    EnvScope env("VANTEL_HLOG_PUBKEY", "");
    EXPECT_EQ(processLogPublicKey(), builtIn);
  }
  testing::internal::CaptureStderr();
  {
    EnvScope env("VANTEL_HLOG_PUBKEY", good.substr(0, 127).c_str());
    EXPECT_EQ(processLogPublicKey(), builtIn);
  }
  {
    // Right length, wrong digit: 127 + 1 = 128 characters, but z is not hexadecimal. Together with
    // the short key before it this makes two refusals in one capture.
    EnvScope env("VANTEL_HLOG_PUBKEY", (good.substr(0, 127) + "z").c_str());
    EXPECT_EQ(processLogPublicKey(), builtIn);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const size_t first = err.find("VANTEL_HLOG_PUBKEY is not 128 hexadecimal characters");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(err.find("VANTEL_HLOG_PUBKEY", first + 1), std::string::npos);  // reported once
}

TEST(BaseProcessLogDirTest, DefaultFolderIsUnderTheUsersDataFolder) {
  {
    EnvScope xdg("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(defaultProcessLogDirectory(), "/data/home/Hollund/Vantel/log/player");
  }
  {
    EnvScope xdg("XDG_DATA_HOME", nullptr);
    EnvScope home("HOME", "/home/someone");
    EXPECT_EQ(defaultProcessLogDirectory(), "/home/someone/.local/share/Hollund/Vantel/log/player");
  }
  {
    EnvScope xdg("XDG_DATA_HOME", "relative/dir");  // not absolute: ignored
    EnvScope home("HOME", "/h");
    EXPECT_EQ(defaultProcessLogDirectory(), "/h/.local/share/Hollund/Vantel/log/player");
  }
}

// The process log opens once per process and stays for the process's life, so
// each case below that opens it (or needs it never opened) is a suite of its
// own: CTest runs every suite in a process of its own.
TEST(BaseProcessLogOpenTest, OpensWritesAndClosesTheProcessLog) {
  vantel::testing::TempDir tmp;
  // Holds both halves of the key: the log gets the public one, decodeFrame needs the other. The
  // variable must be set before openProcessLog, and the key is freed at the end of the test.
  logtest::ServerKey server = logtest::makeServerKey();
  EnvScope key("VANTEL_HLOG_PUBKEY", server.publicHex.c_str());
  openProcessLog("", tmp.path());
  EXPECT_TRUE(hlogIsEnabledFor(2));
  EXPECT_FALSE(hlogIsEnabledFor(1));
  for (int i = 0; i < 30; ++i) writeProcessLog(2, __FILE__, __LINE__, "fileTest", "File", "line %d", LogArg::fromInt32(i));

  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char name[64];
  snprintf(name, sizeof name, "/player_%d%02d%02d.hlog", 1900 + local.tm_year, 1 + local.tm_mon, local.tm_mday);
  const std::string file = tmp.path() + name;
  // Reads the whole file anew at each call. The result of parseFrames is ignored because the log
  // may be in the middle of a write; after the close the same call must succeed.
  auto decoded = [&] {
    std::vector<logtest::Frame> frames;
    logtest::parseFrames(logtest::readFile(file), frames);
    std::string text;
    for (const auto& f : frames) text += logtest::decodeFrame(f, &server);
    return text;
  };
  // An error line reaches the file while the process goes on.
  writeProcessLog(4, __FILE__, __LINE__, "fileTest", "File", "error now");
  // Waits for the line itself; one that never comes leaves the test to the
  // program's time-out.
  while (decoded().find("/File:error now\n") == std::string::npos) std::this_thread::yield();

  // A second open must leave the first log as it is: it only adds a tip naming the refused folder
  // and prefix, and the folder is not created.
  openProcessLog("other", tmp.path() + "/elsewhere");
  closeProcessLog();
  writeProcessLog(4, __FILE__, __LINE__, "fileTest", "File", "after the close");

  std::vector<logtest::Frame> frames;
  ASSERT_TRUE(logtest::parseFrames(logtest::readFile(file), frames));
  std::string blocks, tips;
  for (const auto& f : frames) {
    if (f.magic == 0x0C) blocks += logtest::decodeFrame(f, &server);
    else if (f.magic == 0x0A) tips += logtest::decodeFrame(f, &server);
    else ADD_FAILURE() << "unexpected magic " << int(f.magic);
  }
  for (int i = 0; i < 30; ++i) EXPECT_NE(blocks.find("/File:line " + std::to_string(i) + "\n"), std::string::npos) << i;
  EXPECT_EQ(blocks.find("after the close"), std::string::npos);
  EXPECT_NE(blocks.find("$$$$$$$$$$"), std::string::npos);
  EXPECT_NE(tips.find("appender has already been opened. _dir:" + tmp.path() + "/elsewhere/ _nameprefix:other"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() + "/elsewhere"));
  logtest::freeServerKey(server);
}

namespace {

// Paths come back relative to root with a leading slash: for root "/tmp/t" the file "/tmp/t/a/x"
// is "/a/x". They are sorted, as a directory is read in no set order.
std::vector<std::string> filesBelow(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.push_back(e.path().string().substr(root.size()));
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// A prefix that names another folder or a hidden file is refused: the log and
// its cache stay in the log folder under the default prefix, and one line on
// standard error says so.
TEST(BaseProcessLogPrefixTest, APrefixThatLeavesTheFolderIsRefused) {
  vantel::testing::TempDir tmp;
  // The depth matters: "../../x" from here leads to /a/x, which is still below tmp, so a log that
  // left its folder would be found by filesBelow.
  const std::string dir = tmp.path() + "/a/b/log";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(openProcessLog("../../x", dir));
  const std::string err = ::testing::internal::GetCapturedStderr();
  writeProcessLog(4, __FILE__, __LINE__, "prefixTest", "File", "where am I");
  closeProcessLog();
  EXPECT_EQ(err,
            "process log: the prefix \"../../x\" may not hold '/', '\\' or NUL nor begin with '.'; using \"player\"\n");
  const std::vector<std::string> files = filesBelow(tmp.path());
  ASSERT_FALSE(files.empty());
  for (const std::string& f : files) EXPECT_EQ(f.rfind("/a/b/log/player", 0), 0u) << f;
}

TEST(BaseProcessLogUnusablePrefixTest, UnusablePrefixes) {
  // Each is refused before anything is opened; the folder is then unusable, so
  // nothing opens at all and the process log stays free for the next case.
  for (const std::string& prefix : std::vector<std::string>{"a/b", "a\\b", std::string("a\0b", 3), ".hidden", "..", "."}) {
    ::testing::internal::CaptureStderr();
    // Taking the folder's failure into problem keeps it off standard error, which then shows only
    // what was said about the prefix. No folder can be made under /proc, even by root, so the open
    // is sure to fail.
    std::string problem;
    EXPECT_FALSE(openProcessLog(prefix, "/proc/vantel-no-such-folder", &problem));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("using \"player\""), std::string::npos) << prefix;
  }
  for (const std::string prefix : {"player", "x.y", "a..b", "corvane-2"}) {
    ::testing::internal::CaptureStderr();
    std::string problem;
    EXPECT_FALSE(openProcessLog(prefix, "/proc/vantel-no-such-folder", &problem));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << prefix;
  }
}

// A folder where no log file can be made is a failure the caller hears of,
// never a silent loss of every line.
TEST(BaseProcessLogUnusableFolderTest, AnUnusableFolderIsReported) {
  vantel::testing::TempDir tmp;
  const std::string file = tmp.path() + "/plain";
  std::ofstream(file) << "x";
  const struct {
    std::string dir;
    const char* why;
  } cases[] = {
      {file, ": not a folder"},
      {file + "/log", ": Not a directory"},
      {"/proc/vantel-no-such-folder", ": No such file or directory"},
      {tmp.path() + "/" + std::string(1000, 'd'), ": the log file path would be too long"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(openProcessLog("p", c.dir, &problem)) << c.dir;
    EXPECT_EQ(problem, "cannot write log files in " + c.dir + c.why);
  }
  // Without a place for the reason, it goes to standard error.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(openProcessLog("p", file));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "process log: cannot write log files in " + file + ": not a folder; not logging\n");
  std::string problem;
  // After five refused opens in this process the log must still be free: this one has to succeed.
  EXPECT_TRUE(openProcessLog("p", tmp.path() + "/fine", &problem)) << problem;
  closeProcessLog();
}
