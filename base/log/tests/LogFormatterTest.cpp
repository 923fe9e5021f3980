/*
 * Checks, character for character, the lines the log formatter builds from a record and a body.
 * The record tests adjust one sample record, format it into a raw memory area through a shared
 * helper and compare the returned string. The header shows local time, so a test that compares a
 * clock time sets a ZoneScope first. The short-buffer test relies on a count that lasts between
 * calls, so its calls must keep their order.
 */
#include "base/log/LogFormatter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/log/LogCore.h"
#include "base/log/PtrBuffer.h"
#include "base/log/testing/ZoneScope.h"

using halden::hlog::extractFileName;
using halden::hlog::extractFunctionName;
using halden::hlog::formatLogRecord;
using logtest::ZoneScope;

namespace {

// The first `used` bytes of the area count as already filled, and just what the call added is
// returned. With size 10000 and used 5000 the formatter has 5,000 bytes free; a call that writes
// nothing gives an empty string.
std::string format(const LogRecordInfo* info, const char* body, size_t size = 16384, size_t used = 0) {
  std::vector<char> area(size, '#');
  PtrBuffer buf(area.data(), used, size);
  formatLogRecord(info, body, buf);
  return std::string(area.data() + used, buf.Length() - used);
}

LogRecordInfo sampleRecord() {
  LogRecordInfo info;
  info.level = kLevelWarn;
  info.tag = "PlayerMain";
  info.fileName = "C:\\src\\player\\main.cc";
  info.funcName = "int __stdcall wWinMain(HINSTANCE)";
  info.line = 42;
  info.time.sec = 1700000000;  // 2023-11-14 22:13:20 UTC
  info.time.usec = 123456;
  info.pid = 100;
  info.tid = 200;
  info.mainTid = 200;
  return info;
}

}  // namespace

TEST(BaseLogFormatterTest, FileNames) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\src\\a/b.cc", "a/b.cc"},  // a backslash wins over a later slash
      {"/home/u/src/x.cpp", "x.cpp"},
      {"plain.cc", "plain.cc"},
      {"dir/", "dir/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(extractFileName(c.path), c.name) << c.path;
  EXPECT_STREQ(extractFileName(nullptr), "");
}

TEST(BaseLogFormatterTest, FunctionNames) {
  const struct {
    const char* signature;
    size_t size;
    const char* name;
  } cases[] = {
      {"void ns::Cls::Run(int)", 128, "Run"},
      {"-[Obj method:]", 128, "method"},
      {"wWinMain", 128, "wWinMain"},
      {"a_rather_long_function_name", 8, "a_rathe"},  // no parenthesis: whole, cut to the buffer
      {"int __stdcall wWinMain(HINSTANCE)", 128, "wWinMain"},
      {"void Cls::LongName(int)", 5, "Long"},
      {"f()", 128, "f()"},  // an end right behind the start: whole signature
  };
  for (const auto& c : cases) {
    char out[128];
    // The size passed is the case's own, not that of `out`. It counts the terminator, so size 5
    // leaves room for the four letters of "Long".
    extractFunctionName(c.signature, out, c.size);
    EXPECT_STREQ(out, c.name) << c.signature;
  }
  char out[8] = "junk";
  extractFunctionName(nullptr, out, sizeof out);
  EXPECT_STREQ(out, "");
}

TEST(BaseLogFormatterTest, StoredLineHoldsEveryHeaderField) {
  // POSIX zone strings count hours west of Greenwich, so CST-8 is eight hours ahead of UTC:
  // 22:13:20 on the 14th becomes 06:13:20 on the 15th.
  ZoneScope zone("CST-8");
  const LogRecordInfo info = sampleRecord();
  EXPECT_EQ(format(&info, "hello"),
            "[W][2023-11-15 +8.0 06:13:20.123][100, 200*][PlayerMain][main.cc, wWinMain, 42][hello\n");
  LogRecordInfo other = info;
  other.tid = 201;
  other.tag = nullptr;
  EXPECT_EQ(format(&other, "x\n"),
            "[W][2023-11-15 +8.0 06:13:20.123][100, 201][][main.cc, wWinMain, 42][x\n");  // no second newline
}

TEST(BaseLogFormatterTest, ZoneOffsetIsTheStandardOffsetInHours) {
  const LogRecordInfo info = sampleRecord();
  {
    ZoneScope zone("EST5EDT");  // standard offset, even while daylight saving is off or on
    // The plus sign stands in front of the signed number, so an offset of -5.0 reads "+-5.0".
    EXPECT_NE(format(&info, "b").find("[2023-11-14 +-5.0 17:13:20.123]"), std::string::npos);
  }
  {
    ZoneScope zone("UTC0");
    EXPECT_NE(format(&info, "b").find("[2023-11-14 +0.0 22:13:20.123]"), std::string::npos);
  }
}

// The header is put together by hand; it must read exactly as the printf
// format it stands for, cut where that format's 1,024-byte buffer ends.
TEST(BaseLogFormatterTest, HeaderReadsAsItsPrintfFormatAtTheEdges) {
  ZoneScope zone("UTC0");
  const std::string longTag(1100, 't');
  struct Case {
    const char* what;
    int64_t pid, tid;
    int line;
    int32_t usec;
    const char* tag;
  } cases[] = {
      {"plain", 4321, 98765, 17, 5000, "Tag"},
      {"negative numbers", -1, -9223372036854775807LL - 1, -7, 999999, "T"},
      {"milliseconds out of range", 1, 2, 3, -1000, "T"},
      {"milliseconds past a second", 1, 2, 3, 1500000, "T"},
      {"a tag longer than the header", 1, 2, 3, 0, longTag.c_str()},
  };
  for (const auto& c : cases) {
    LogRecordInfo info = sampleRecord();
    info.pid = c.pid;
    info.tid = c.tid;
    info.line = c.line;
    info.time.usec = c.usec;
    info.tag = c.tag;
    char timeText[64];
    // The division truncates and %.3d sets a least number of digits: 5000 gives "005", -1000 gives
    // "-001" and 1500000 gives "1500".
    std::snprintf(timeText, sizeof timeText, "%d-%02d-%02d +%.1f %02d:%02d:%02d.%.3d", 2023, 11, 14, 0.0, 22, 13, 20,
                  c.usec / 1000);
    // snprintf keeps 1,023 characters and the terminator, so the 1,100-character tag loses its end
    // and the fields behind it; the body then follows directly.
    char header[1024];
    std::snprintf(header, sizeof header, "[%s][%s][%lld, %lld%s][%s][%s, %s, %d][", "W", timeText,
                  static_cast<long long>(c.pid), static_cast<long long>(c.tid), "", c.tag, "main.cc", "wWinMain",
                  c.line);
    const std::string expected = std::string(header) + "b\n";
    EXPECT_EQ(format(&info, "b"), expected) << c.what;
  }
}

TEST(BaseLogFormatterTest, MissingPartsOfARecord) {
  LogRecordInfo info = sampleRecord();
  info.time.sec = 0;
  EXPECT_EQ(format(&info, "b").substr(0, 6), "[W][][");
  EXPECT_EQ(format(nullptr, "bare text"), "bare text\n");
  EXPECT_EQ(format(&info, nullptr), "[F][][100, 200*][PlayerMain][main.cc, wWinMain, 42][error!! NULL==_logbody\n");
}

TEST(BaseLogFormatterTest, LongBodyIsCutToTheRoomLeft) {
  ZoneScope zone("UTC0");
  const LogRecordInfo info = sampleRecord();
  const std::string body(70000, 'b');
  const std::string line = format(&info, body.c_str());
  const size_t header = line.find('b');
  ASSERT_NE(header, std::string::npos);
  EXPECT_EQ(line.size(), 16384 - 130 + 1);  // the body fills all but 130 bytes; then the newline
  EXPECT_EQ(line.size() - header - 1, 16384 - header - 130);
  EXPECT_EQ(line.back(), '\n');
}

// The limit is 5 * 1024 = 5,120 bytes. The error line gives the number of records refused since
// the last written error line, this one included, then the length of the current body. The count
// restarts after a written line, so the last call shows 2 and not 3.
TEST(BaseLogFormatterTest, ABufferWithLessThan5KiBFreeGetsAnErrorLine) {
  const LogRecordInfo info = sampleRecord();
  // 5,000 bytes free: the record is replaced by the error line.
  EXPECT_EQ(format(&info, "twelve chars", 10000, 5000), "[F]log_size <= 5*1024, err(1, 12)\n");
  // 100 bytes free: not even the error line fits; nothing is written...
  EXPECT_EQ(format(&info, "abc", 1000, 900), "");
  // ...and the next error line counts both.
  EXPECT_EQ(format(&info, "abcdefg", 10000, 5000), "[F]log_size <= 5*1024, err(2, 7)\n");
}

TEST(BaseLogFormatterTest, ConsoleLineGoesToTheConsoleSinkOnly) {
  static std::string seen;
  seen.clear();
  halden::hlog::consoleLog(nullptr, "x");  // nothing installed: nothing happens
  auto previous = halden::hlog::setConsoleSink([](const char* line) { seen = line; });
  LogRecordInfo info = sampleRecord();
  halden::hlog::consoleLog(&info, "text");
  // A null body must not reach the sink: each line overwrites `seen`, so another one would replace
  // the text compared below.
  halden::hlog::consoleLog(&info, nullptr);
  halden::hlog::setConsoleSink(previous);
  EXPECT_EQ(seen, "[W][PlayerMain][main.cc, wWinMain, 42][text\n");
}
