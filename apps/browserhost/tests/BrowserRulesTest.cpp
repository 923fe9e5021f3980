// The host's own rules over what the engine hands it: a page's native call,
// the key-value report's text and the context-menu commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/browserhost/BrowserMgr.h"
#include "apps/browserhost/KYCefCallBackProxy.h"

namespace {

TEST(BrowserRulesTest, NativeCallSplitsAtTheFirstScheme) {
  struct Row {
    std::string url;
    bool routed;
    std::string payload, command;
  } rows[] = {
      {"aGVsbG8=drumlo://doit", true, "hello", "drumlo://doit"},
      {"drumlo://doit", true, "", "drumlo://doit"},
      {"aGk=drumlo://a?u=drumlo://b", true, "hi", "drumlo://a?u=drumlo://b"},
      {"5L2g5aW9drumlo://x", true, "\xE4\xBD\xA0\xE5\xA5\xBD", "drumlo://x"},
      // Not Base64: the command still goes, the payload is empty.
      {"not base64!drumlo://doit", true, "", "drumlo://doit"},
      {"aGVsbG8drumlo://doit", true, "", "drumlo://doit"},
      {"aGV=sbG8drumlo://doit", true, "", "drumlo://doit"},
      {"aGVsbG8=https://elsewhere", false, "", ""},
      {"", false, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const auto call = browserhost::splitNativeCall(row.url);
    ASSERT_EQ(call.has_value(), row.routed);
    if (!call) continue;
    EXPECT_EQ(call->payload, row.payload);
    EXPECT_EQ(call->command, row.command);
  }
}

TEST(BrowserRulesTest, KeyValueTextAddsAtMost255Bytes) {
  EXPECT_EQ(browserhost::kvReportText("x", 3, "k"), "x,webview,3,k,3");
  const std::string longId(400, 'k');
  const std::string text = browserhost::kvReportText("head", 7, longId);
  ASSERT_EQ(text.size(), 4u + 255u);
  EXPECT_EQ(text.substr(0, 15), "head,webview,7,");
  EXPECT_EQ(text.back(), 'k');  // the trailing id was cut away with the rest
}

TEST(BrowserRulesTest, ContextMenuByCapacityAndTeenagerMode) {
  const std::vector<int> five = {132, 100, 101, 26510, -1};
  struct Row {
    int capacity;
    bool teenager;
    int count;
    std::vector<int> ids;  // the whole array after the call
  } rows[] = {
      {4, true, 0, {9, 9, 9, 9}},
      {5, true, 5, five},
      {6, false, 5, {132, 100, 101, 26510, -1, 9}},
      {6, true, 6, {132, 100, 101, 26510, -1, 26509}},
      {8, true, 6, {132, 100, 101, 26510, -1, 26509, 9, 9}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "capacity " << row.capacity << " teenager " << row.teenager);
    std::vector<int> ids(static_cast<size_t>(row.capacity), 9);
    EXPECT_EQ(browserhost::fillContextMenu(ids.data(), row.capacity, row.teenager), row.count);
    EXPECT_EQ(ids, row.ids);
  }
}

}  // namespace
