// The product plug-in in a host: a folder holding the plug-in and the fake
// live SDK beside it (as links; the plug-in looks beside the path it was
// loaded from), a host with the fake's call log, the debug output and the
// data folder in a temporary folder, and the module loaded.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/testing/TempDir.h"
#include "tools/pepper_host/tests/HostDriver.h"

namespace pepper_host_testing {

class ProductHost {
 public:
  // `env`: more NAME=value settings; `withhold`: interfaces the runtime lacks.
  explicit ProductHost(const std::vector<std::string>& env = {}, const std::string& withhold = "[]") {
    std::filesystem::create_directory(dir_.file("plugin"));
    std::filesystem::create_symlink(LIVEPLAYER_PRODUCT_PATH, pluginPath());
    std::filesystem::create_symlink(FAKE_LIVE_SDK_PATH, dir_.file("plugin/libpelora.so"));
    std::vector<std::string> all = {"FAKE_LIVE_SDK_LOG=" + fakeLog(), "XDG_DATA_HOME=" + dir_.path(),
                                    "VANTEL_DEBUG_LOG=" + debugLog()};
    all.insert(all.end(), env.begin(), env.end());
    host_ = std::make_unique<HostDriver>(all);
    const Json::Value load =
        host_->sendFor(R"({"cmd":"load","path":")" + pluginPath() + R"(","withhold":)" + withhold + "}", "load");
    EXPECT_EQ(load["result"].asInt(), 0);
  }

  HostDriver& host() { return *host_; }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string pluginPath() const { return dir_.file("plugin/libcorvane_liveplayer.so"); }
  std::string fakeLog() const { return dir_.file("fake.jsonl"); }
  std::string debugLog() const { return dir_.file("debug.txt"); }

  // Has the plug-in load the live-streaming library (an element whose
  // player is made and gone again), so that the fake can be steered before
  // the elements under test exist.
  void loadLibrary() {
    constexpr int kLoader = 9999;
    create(kLoader, "liveplayer");
    message(kLoader, R"({"command":"initPlayer","config":"{}"})");
    host_->send(R"({"cmd":"destroy","instance":)" + std::to_string(kLoader) + "}");
  }

  // Creates an element of the embed type; whether the runtime got an instance.
  bool create(int instance, const std::string& embedType) {
    return host_
        ->sendFor(R"({"cmd":"create","instance":)" + std::to_string(instance) + R"(,"attrs":[["embed-type",")" +
                      embedType + R"("]]})",
                  "create")["result"]
        .asBool();
  }
  // Sends one page message (JSON) and returns what the command's answer held.
  std::vector<Json::Value> message(int instance, const std::string& value) {
    return host_->send(R"({"cmd":"message","instance":)" + std::to_string(instance) + R"(,"value":)" + value + "}");
  }
  Json::Value sdk(const std::string& control) {
    const Json::Value reply = host_->sendFor(R"({"cmd":"sdk","control":)" + control + "}", "sdk")["reply"];
    EXPECT_TRUE(reply["ok"].asBool()) << control << " -> " << compactJson(reply);
    return reply;
  }

  // The fake's calls, all of them or those of one object.
  std::vector<Json::Value> fakeCalls(const std::string& object = "") const {
    std::vector<Json::Value> calls;
    std::ifstream in(fakeLog());
    std::string line;
    while (std::getline(in, line)) {
      Json::Value call = parseJson(line);
      if (object.empty() || call["obj"].asString() == object) calls.push_back(call);
    }
    return calls;
  }
  // "call(args)" texts of one object.
  std::vector<std::string> fakeCallTexts(const std::string& object) const {
    std::vector<std::string> texts;
    for (const Json::Value& call : fakeCalls(object))
      texts.push_back(call["call"].asString() + compactJson(call["args"]));
    return texts;
  }
  // The library objects made by `createEntry` ("createHnLivePlayer2",
  // "createHnLivePusher2") since `from`, an index into the call log.
  std::vector<std::string> objectsMadeSince(size_t from, const std::string& createEntry) const {
    std::vector<std::string> made;
    const auto calls = fakeCalls();
    for (size_t i = from; i < calls.size(); ++i) {
      if (calls[i]["call"].asString() == createEntry) made.push_back(calls[i]["result"].asString());
    }
    return made;
  }
  std::string debugText() const {
    std::ifstream in(debugLog(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  vantel::testing::TempDir dir_;
  std::unique_ptr<HostDriver> host_;
};

// The posted page values (not console lines) among a command's answer.
inline std::vector<Json::Value> postedValues(const std::vector<Json::Value>& lines) {
  std::vector<Json::Value> values;
  for (const Json::Value& line : lines) {
    if (line["event"].asString() == "message") values.push_back(line["value"]);
  }
  return values;
}

// Whether `wanted` appears in `calls` in its order (other calls between).
inline bool containsInOrder(const std::vector<std::string>& calls, const std::vector<std::string>& wanted) {
  size_t next = 0;
  for (const std::string& call : calls) {
    if (next < wanted.size() && call == wanted[next]) ++next;
  }
  return next == wanted.size();
}

inline std::vector<Json::Value> consoleLines(const std::vector<Json::Value>& lines) {
  std::vector<Json::Value> values;
  for (const Json::Value& line : lines) {
    if (line["event"].asString() == "console") values.push_back(line);
  }
  return values;
}

}  // namespace pepper_host_testing
