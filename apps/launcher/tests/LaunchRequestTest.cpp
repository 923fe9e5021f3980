// The launch request's bytes, and Python's json module as the reader that
// must get the id back from them.
#include "apps/launcher/LaunchRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Hex.h"
#include "support/testing/RunProcess.h"

namespace {

using launcher::escapeJsonString;
using launcher::formatLaunchRequest;

TEST(LaunchRequest, TwoMembersInOrderWithoutBlanks) {
  EXPECT_EQ(formatLaunchRequest("abc123"), R"({"appid":"abc123","op_type":"desktop_launch_vantel_app"})");
  EXPECT_EQ(formatLaunchRequest("a\"b\\c/d\te"), R"({"appid":"a\"b\\c/d\te","op_type":"desktop_launch_vantel_app"})");
}

TEST(LaunchRequest, Escapes) {
  const std::pair<std::string, std::string> rows[] = {
      {"\"", "\\\""},      {"\\", "\\\\"},           {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"\x01", "\\u0001"}, {"\x1f", "\\u001f"},      {"\x7f", "\x7f"},
      {"/", "/"},          {"\xc3\xa9", "\xc3\xa9"}, {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& [text, escaped] : rows) EXPECT_EQ(escapeJsonString(text), escaped) << text;
}

TEST(LaunchRequest, AtMost255BytesOrNothing) {
  // The fixed part takes 50 bytes, so 205 bytes of escaped id fit exactly.
  EXPECT_EQ(formatLaunchRequest(std::string(205, 'a'))->size(), 255u);
  EXPECT_FALSE(formatLaunchRequest(std::string(206, 'a')));
  EXPECT_FALSE(formatLaunchRequest(std::string(300, 'a')));
  // The escapes count: 102 quotes take 204 bytes.
  EXPECT_EQ(formatLaunchRequest(std::string(102, '"') + "a")->size(), 255u);
  EXPECT_FALSE(formatLaunchRequest(std::string(103, '"')));
  EXPECT_FALSE(formatLaunchRequest(std::string(35, '\x01')));  // 6 bytes each
}

TEST(LaunchRequest, PythonsJsonReadsEveryIdBack) {
  // Every byte below 0x80 alone and among others, and letters of several
  // scripts, read back as they are; bytes that are not UTF-8 as U+FFFD.
  struct Case {
    std::string id;
    std::string back;
  };
  std::vector<Case> cases;
  for (int byte = 1; byte < 0x80; ++byte) cases.push_back({std::string(1, static_cast<char>(byte)), {}});
  cases.push_back({"ab\"c\\d\te\nf\x01g/h", {}});
  cases.push_back({"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\xd0\xaf", {}});
  for (Case& c : cases) c.back = c.id;
  cases.push_back(
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"});
  cases.push_back({"\xc3", "\xef\xbf\xbd"});
  // An encoded surrogate is no UTF-8 either; Python's reader of JSON bytes
  // would let it through, so it shows if it reached the request.
  cases.push_back({"\xed\xa0\x80", "\xef\xbf\xbd"});
  std::string input;
  for (const Case& c : cases) {
    const std::optional<std::string> request = formatLaunchRequest(c.id);
    ASSERT_TRUE(request) << c.id;
    input += support::encodeHexLower(*request) + "\n";
  }
  const auto result = vantel::testing::runProcess({"/usr/bin/python3", "-c", R"(
import json, sys
for line in sys.stdin:
    obj = json.loads(bytes.fromhex(line.strip()))
    assert list(obj) == ["appid", "op_type"] and obj["op_type"] == "desktop_launch_vantel_app", obj
    print(obj["appid"].encode("utf-8", "surrogatepass").hex())
)"},
                                                  {.input = input});
  ASSERT_EQ(result.status, 0) << result.describe();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(result.out.substr(start, end - start));
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(lines[i], support::encodeHexLower(cases[i].back)) << support::encodeHexLower(cases[i].id);
}

}  // namespace
