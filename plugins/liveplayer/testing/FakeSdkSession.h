// The fake live-streaming library as a test in this process sees it: loaded
// by the process's SDK loader from beside the test program, its calls logged
// to a file of the test's own, read back per fake object as "call(args)"
// texts since the last mark.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "plugins/liveplayer/HnLiveLoadSDKManage.h"
#include "plugins/liveplayer/testing/FakeLiveSdkClient.h"

namespace liveplayer::testing {

class FakeSdkSession {
 public:
  explicit FakeSdkSession(std::string logPath) : log_(std::move(logPath)) {
    EXPECT_TRUE(HnLiveLoadSDKManage::getInstance()->loadPeloraPlugin());
    client_ = std::make_unique<FakeLiveSdkClient>(programFolder() + "/libpelora.so");
    control(R"({"op":"log","path":")" + log_ + R"("})");
  }
  ~FakeSdkSession() {
    control(R"({"op":"join"})");
    for (const char* reset : {R"({"op":"playing","value":null})", R"({"op":"pushing","value":null})",
                              R"({"op":"cameras","list":null})", R"({"op":"microphones","list":null})"}) {
      control(reset);
    }
  }

  static std::string programFolder() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    const std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/'));
  }

  // A command of FakeLiveSdkControl.h as JSON text; it must succeed.
  Json::Value control(const std::string& text) {
    Json::Value command;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &command, nullptr)) << text;
    Json::Value reply = client_->control(command);
    EXPECT_TRUE(reply["ok"].asBool()) << text << " -> " << reply.toStyledString();
    return reply;
  }

  // Follows the newest live object of the kind ("player" or "pusher", made
  // by the last adapter); its calls so far count as seen.
  void followNewest(const std::string& kind) {
    object_.clear();
    long newest = 0;
    for (const Json::Value& name : control(R"({"op":"objects"})")["objects"]) {
      const std::string text = name.asString();
      if (text.compare(0, kind.size(), kind) != 0) continue;
      const long number = std::stol(text.substr(kind.size()));
      if (number > newest) {
        newest = number;
        object_ = text;
      }
    }
    mark();
  }
  const std::string& object() const { return object_; }
  const std::string& log() const { return log_; }

  std::vector<std::string> calls() const {
    std::vector<std::string> all = fakeSdkCallTexts(log_, object_);
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
  }
  std::vector<Json::Value> callRecords() const {
    std::vector<Json::Value> all = readFakeSdkCalls(log_, object_);
    return std::vector<Json::Value>(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
  }
  void mark() { seen_ = fakeSdkCallTexts(log_, object_).size(); }
  std::vector<std::string> take() {
    std::vector<std::string> c = calls();
    mark();
    return c;
  }

 private:
  std::string log_;
  std::unique_ptr<FakeLiveSdkClient> client_;
  std::string object_;
  size_t seen_ = 0;
};

}  // namespace liveplayer::testing
