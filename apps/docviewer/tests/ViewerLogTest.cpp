#include "apps/docviewer/log/ViewerLog.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log/LogCore.h"
#include "base/log/LogRecordInfo.h"
#include "support/testing/LineForm.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using docviewer::FormatLogText;
using docviewer::LogLineBuffer;
using vantel::testing::fieldsOf;
using vantel::testing::findForm;

std::string format(const char* fmt, std::vector<LogArg> args = {}) {
  LogLineBuffer out;
  FormatLogText(out, fmt, args.data(), args.size());
  return std::string(out.data(), out.length());
}

LogArg i64(int64_t v) { return LogArg{LogArg::kInteger, static_cast<uint64_t>(v)}; }

// Where the formatter and glibc's snprintf agree, snprintf is the reference.
TEST(ViewerLogFormat, AgreesWithSnprintfOnTheCommonConversions) {
  char expected[256];
  const struct {
    const char* fmt;
    int64_t value;
  } numbers[] = {
      {"%d", 0},     {"%d", -1},         {"%5d", 42},     {"%-5d|", 42},    {"%05d", -42},      {"%+d", 7},
      {"% d", 7},    {"% d", -7},        {"%.5d", 42},    {"%8.3d", -5},    {"%-8.3d|", 5},     {"%+05d", 3},
      {"%i", 123},   {"%u", 4000000000}, {"%o", 8},       {"%#o", 8},       {"%x", 255},        {"%X", 255},
      {"%#x", 255},  {"%#10x", 255},     {"%#010x", 255}, {"%-#10x|", 255}, {"%08X", 0xBEEF},   {"%.0d", 1},
      {"%3c|", 'A'}, {"%-3c|", 'B'},     {"%c", 'z'},     {"%%d", 0},       {"a%db", 12345678},
  };
  for (const auto& n : numbers) {
    if (std::strchr(n.fmt, 'c'))
      std::snprintf(expected, sizeof expected, n.fmt, static_cast<int>(n.value));
    else if (std::strpbrk(n.fmt, "uoxX"))
      std::snprintf(expected, sizeof expected, n.fmt, static_cast<unsigned>(n.value));
    else
      std::snprintf(expected, sizeof expected, n.fmt, static_cast<int>(n.value));
    EXPECT_EQ(format(n.fmt, {i64(n.value)}), expected) << n.fmt;
  }
  // 64-bit values under "%ld" and "%lu" (one length letter).
  for (int64_t v : {INT64_MIN, INT64_MAX, int64_t{-1}, int64_t{1} << 40}) {
    std::snprintf(expected, sizeof expected, "%ld %lu %lx", static_cast<long>(v), static_cast<unsigned long>(v),
                  static_cast<unsigned long>(v));
    EXPECT_EQ(format("%ld %lu %lx", {i64(v), i64(v), i64(v)}), expected) << v;
  }
  const struct {
    const char* fmt;
    const char* text;
  } strings[] = {{"%s", "abc"},     {"%.3s", "abcdef"}, {"%10s|", "abc"}, {"%-10s|", "abc"},
                 {"%5.2s|", "abc"}, {"%s", ""},         {"[%s]", "x y"}};
  for (const auto& s : strings) {
    std::snprintf(expected, sizeof expected, s.fmt, s.text);
    EXPECT_EQ(format(s.fmt, {LogArg::fromString(s.text)}), expected) << s.fmt;
  }
}

// Where they differ, the viewer's own rule holds.
TEST(ViewerLogFormat, TheViewersOwnRows) {
  const char16_t wide[] = u"w\u00e9";
  const char16_t emptyWide[] = u"";
  const struct {
    const char* fmt;
    std::vector<LogArg> args;
    const char* out;
  } rows[] = {
      {"%lld", {i64(5)}, "%ld"},
      {"%p", {i64(0x1234)}, "00001234"},
      {"%p", {i64(0x123456789)}, "123456789"},
      {"%12p|", {i64(0x1234)}, "        1234|"},
      {"%#X", {i64(255)}, "0xFF"},
      {"%q", {}, "%q"},
      {"%-5q", {}, "%q"},
      {"abc%", {}, "abc%"},
      {"abc%-+", {}, "abc%"},
      {"%5", {}, "%"},
      {"%d %s %c|", {}, "0 <NULL> \0|"},
      {"%s", {LogArg::fromString(nullptr)}, "<NULL>"},
      {"%s", {LogArg::fromWideString(wide)}, "w\xc3\xa9"},
      {"%s", {LogArg::fromWideString(emptyWide)}, "<NULL>"},
      {"%s", {i64(5)}, "<NULL>"},
      {"%d%%", {i64(-3)}, "-3%"},
      {"100% sure", {}, "100<NULL>ure"},  // "% s" is a conversion
      {"%hd", {i64(70000)}, "70000"},
  };
  for (const auto& r : rows) {
    const std::string expected = std::strcmp(r.out, "0 <NULL> \0|") == 0 ? std::string("0 <NULL> \0|", 11) : r.out;
    EXPECT_EQ(format(r.fmt, r.args), expected) << r.fmt;
  }
  // A string argument under %d prints its address.
  const char* text = "t";
  char address[32];
  std::snprintf(address, sizeof address, "%" PRIdPTR, reinterpret_cast<intptr_t>(text));
  EXPECT_EQ(format("%d", {LogArg::fromString(text)}), address);
}

TEST(ViewerLogFormat, ALongLineGrowsTheBufferByDoubling) {
  const std::string big(20000, 'x');
  LogLineBuffer out;
  FormatLogText(out, big.c_str(), nullptr, 0);
  EXPECT_EQ(out.length(), 20000u);
  EXPECT_EQ(out.capacity(), 20480u);
  EXPECT_TRUE(out.onHeap());
  LogLineBuffer small;
  FormatLogText(small, std::string(10240, 'y').c_str(), nullptr, 0);
  EXPECT_EQ(small.capacity(), 10240u);
  EXPECT_FALSE(small.onHeap());
}

// What reached the appender.
struct Captured {
  LogRecordInfo info;
  std::string tag;
  std::string text;
};
std::mutex g_capturedLock;
std::vector<Captured> g_captured;

void captureSink(const LogRecordInfo* info, const char* text) {
  std::lock_guard<std::mutex> lock(g_capturedLock);
  Captured c{*info, info->tag ? info->tag : "", text ? text : ""};
  c.info.tag = nullptr;
  g_captured.push_back(c);
}

// An info line's head: its level, its time (month, day and hour may have one
// digit) and a thread id of five digits at least.
constexpr std::string_view kLineHead = "[INFO] (%d%d%d%d-%2u-%2u:%2u:%d%d:%d%d:%d%d%d %d%d%d%d%u) ";

class ViewerLogWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = hlogSetAppender(captureSink);
    hlogSetLevel(kLevelInfo);
    g_captured.clear();
  }
  void TearDown() override {
    hlogSetAppender(previous_);
    hlogSetLevel(kLevelNone);
  }
  HlogSink previous_ = nullptr;
};

TEST_F(ViewerLogWrite, HeaderTagAndLevels) {
  docviewer::WriteLog(docviewer::kLogDebug, "T", "dropped");
  docviewer::WriteLog(docviewer::kLogInfo, "PagrinIpcClient", "task : %d , doing", LogArg::fromInt32(9));
  docviewer::WriteLog(5, "", "five");
  const std::string longTag(70, 't');
  docviewer::WriteLog(docviewer::kLogError, longTag.c_str(), "long");
  ASSERT_EQ(g_captured.size(), 3u);
  EXPECT_TRUE(fieldsOf(g_captured[0].text, std::string(kLineHead) + "PagrinIpcClient:task : 9 , doing\n"))
      << g_captured[0].text;
  EXPECT_EQ(g_captured[0].tag, "pagrinPagrinIpcClient");
  EXPECT_EQ(g_captured[0].info.level, kLevelInfo);
  EXPECT_EQ(g_captured[0].info.line, 0);
  EXPECT_STREQ(g_captured[0].info.fileName, "");
  EXPECT_EQ(g_captured[1].text.rfind("[VERBOSE] (", 0), 0u) << g_captured[1].text;
  EXPECT_EQ(g_captured[1].tag, "pagrin");
  EXPECT_EQ(g_captured[2].tag, "pagrin" + longTag.substr(0, 57));
  EXPECT_EQ(g_captured[2].tag.size(), 63u);
  EXPECT_EQ(g_captured[2].text.rfind("[ERROR] (", 0), 0u);
}

TEST_F(ViewerLogWrite, ALineOfTwentyThousandBytesReachesTheAppenderWhole) {
  const std::string big(20000, 'x');
  docviewer::WriteLog(docviewer::kLogInfo, "", big.c_str());
  ASSERT_EQ(g_captured.size(), 1u);
  const std::string& text = g_captured[0].text;
  ASSERT_GT(text.size(), 20001u);
  EXPECT_EQ(text.substr(text.size() - 20001), big + "\n");
}

// The log files read back by the independent reader: header and the cut tag.
TEST(ViewerLogFiles, LinesReadBackWithTheIndependentReader) {
  vantel::testing::TempDir dir;
  // Encrypted with a server key of the test's own, as the product's are.
  const std::string keyPem = dir.file("server.pem");
  ASSERT_EQ(vantel::testing::runProcess(
                {"/usr/bin/openssl", "ecparam", "-name", "secp256k1", "-genkey", "-noout", "-out", keyPem})
                .status,
            0);
  auto publicKey = vantel::testing::runProcess({"/usr/bin/python3", HLOG_READER_SCRIPT, "--pubkey", keyPem});
  ASSERT_EQ(publicKey.status, 0) << publicKey.describe();
  while (!publicKey.out.empty() && publicKey.out.back() == '\n') publicKey.out.pop_back();
  ASSERT_EQ(publicKey.out.size(), 128u);
  const char* oldKey = std::getenv("VANTEL_HLOG_PUBKEY");
  const std::string savedKey = oldKey ? oldKey : "";
  setenv("VANTEL_HLOG_PUBKEY", publicKey.out.c_str(), 1);
  // The folder is the log folder text with "VantelPagrin/" appended as is.
  docviewer::InitLog(dir.path() + "/", "");
  if (oldKey)
    setenv("VANTEL_HLOG_PUBKEY", savedKey.c_str(), 1);
  else
    unsetenv("VANTEL_HLOG_PUBKEY");
  const std::string longTag(70, 'g');
  docviewer::WriteLog(docviewer::kLogInfo, "Reader", "value=%d name=%s", LogArg::fromInt32(-17),
                      LogArg::fromString("doc"));
  docviewer::WriteLog(docviewer::kLogWarning, longTag.c_str(), "tagged");
  docviewer::WriteLog(docviewer::kLogDebug, "Reader", "below the level");
  docviewer::CloseLog();
  hlogSetLevel(kLevelNone);

  const std::string folder = dir.path() + "/VantelPagrin";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".hlog") files.push_back(entry.path().string());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::path(files[0]).filename().string().rfind("pagrin_", 0), 0u) << files[0];
  const auto r = vantel::testing::runProcess({"/usr/bin/python3", HLOG_READER_SCRIPT, "--key", keyPem, files[0]});
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_TRUE(findForm(r.out, "][pagrinReader][%*.][" + std::string(kLineHead) + "Reader:value=-17 name=doc")) << r.out;
  EXPECT_NE(r.out.find("][pagrin" + longTag.substr(0, 57) + "]["), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("][pagrin" + longTag.substr(0, 58)), std::string::npos);
  EXPECT_NE(r.out.find(") " + longTag + ":tagged"), std::string::npos);
  EXPECT_EQ(r.out.find("below the level"), std::string::npos);
}

}  // namespace
