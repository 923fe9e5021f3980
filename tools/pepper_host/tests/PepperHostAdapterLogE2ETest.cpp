// The adapter log as the plug-in writes it inside a host: its switch, its
// file's name and encoding, and the fixed-column layout of every line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "tools/pepper_host/tests/HostDriver.h"

using pepper_host_testing::HostDriver;

namespace {

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  return names;
}

std::string programFolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

class PepperHostAdapterLogTest : public ::testing::Test {
 protected:
  std::string logParent() const { return dir_.path() + "/Hollund/pelora/log"; }
  std::string logFolder() const { return logParent() + "/PeloraVantelAdapter"; }
  void makeMarker() {
    std::filesystem::create_directories(logParent());
    std::ofstream(logParent() + "/PeloraVantelAdapter.txt") << "";
  }
  HostDriver start() {
    return HostDriver({"XDG_DATA_HOME=" + dir_.path(), "FAKE_LIVE_SDK_LOG=" + dir_.file("fake.jsonl"),
                       "VANTEL_DEBUG_LOG=" + dir_.file("debug.txt")});
  }
  // Loads the SDK, plays a URL with a secret in its query, has two library
  // threads raise events, and ends the player.
  void exercise(HostDriver& host, bool markerAfterStart) {
    ASSERT_EQ(host.sendFor(R"({"cmd":"load","path":")" LIVEPLAYER_DOUBLE_PATH R"("})", "load")["result"].asInt(), 0);
    ASSERT_TRUE(host.sendFor(R"({"cmd":"create","attrs":[["embed-type","liveplayer"]]})", "create")["result"].asBool());
    ASSERT_TRUE(
        host.sendFor(R"({"cmd":"message","instance":1,"value":{"command":"loadSdk"}})", "message")["value"]["isLoadDll"]
            .asBool());
    if (markerAfterStart) makeMarker();
    const Json::Value init =
        host.sendFor(R"({"cmd":"message","instance":1,"value":{"command":"initPlayer","player_id":7,"config":)"
                     R"("{\"playUrl\":\"http://h.example/live/a.flv?token=SECRET&t=1\",\"mode\":1,\"autoplay\":true,)"
                     R"(\"needEvent\":true}"}})",
                     "message");
    ASSERT_EQ(init["value"]["code"].asInt(), 0);
    host.sendFor(R"({"cmd":"sdk","control":{"op":"raise","threads":2,"repeat":3,"event":{"id":1003,"msg":"e"}}})",
                 "sdk");
    host.sendFor(R"({"cmd":"sdk","control":{"op":"join"}})", "sdk");
    host.send(R"({"cmd":"message","instance":1,"value":{"command":"deletePlayer"}})");
    EXPECT_EQ(host.quit(), 0);
  }

  vantel::testing::TempDir dir_;
};

}  // namespace

TEST_F(PepperHostAdapterLogTest, WithTheMarkerEveryLineKeepsTheFixedColumnsInUtf16) {
  makeMarker();
  HostDriver host = start();
  const pid_t pid = host.pid();
  exercise(host, false);

  const auto names = folderEntries(logFolder());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(PeloraVantelAdapter_\d{4}(_\d\d){5}_0\.log)"))) << names[0];
  const auto decoded =
      vantel::testing::runProcess({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", logFolder() + "/" + names[0]});
  ASSERT_EQ(decoded.status, 0) << decoded.describe();

  // Each column padded to its width (or longer, never cut), one blank
  // between columns, the message in brackets.
  const std::regex layout(
      R"(^(\[#[^#]+#\] *) (\[(\d+), (\d+)\] *) (\[\d\d-\d\d \d\d:\d\d:\d\d\.\d{1,3}\] *) (\[I\] *) (\S+ *) (\S+:\d+ *) \[(.*)\]$)");
  const size_t widths[] = {20, 14, 24, 8, 48, 32};
  const int groups[] = {1, 2, 5, 6, 7, 8};
  std::istringstream lines(decoded.out);
  std::string line;
  std::vector<std::string> messages;
  bool sawLibraryThread = false;
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, layout)) << line;
    for (size_t i = 0; i < 6; ++i) {
      const std::string column = m[groups[i]].str();
      const size_t content = column.find_last_not_of(' ') + 1;
      EXPECT_EQ(column.size(), std::max(widths[i], content)) << line;
    }
    EXPECT_EQ(m[1].str().substr(0, 28), "[#libcorvane_liveplayer.so#]");
    EXPECT_EQ(std::stol(m[3].str()), static_cast<long>(pid)) << line;
    if (std::stol(m[4].str()) != static_cast<long>(pid)) sawLibraryThread = true;
    messages.push_back(m[9].str());
  }
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], "###############################我是分隔符#################################");
  EXPECT_NE(decoded.out.find("HnLiveLoadSDKManage::HnLiveLoadSDKManage"), std::string::npos);
  EXPECT_NE(decoded.out.find("loadPeloraPlugin m_hPeloraSDK:0x"), std::string::npos);
  EXPECT_NE(decoded.out.find("path:" + programFolderOf(LIVEPLAYER_DOUBLE_PATH) + "/libpelora.so]"), std::string::npos);
  EXPECT_NE(decoded.out.find("[initLivePlayer id:7, jsonParams:{\"playUrl\":\"http://h.example/live/a.flv?\u2026\","),
            std::string::npos);
  EXPECT_NE(decoded.out.find("HnLivePlayJSAdapter onEvent id:7, eventId:1003, msg:e"), std::string::npos);
  EXPECT_NE(decoded.out.find("uninitLivePlayer id:7"), std::string::npos);
  EXPECT_NE(decoded.out.find("HnLivePlayJSAdapter destruction: "), std::string::npos);
  // The secret of the URL's query never reaches the log.
  EXPECT_EQ(decoded.out.find("SECRET"), std::string::npos);
  EXPECT_TRUE(sawLibraryThread);

  // The same lines went to the debugger output, as UTF-8.
  std::ifstream debug(dir_.file("debug.txt"), std::ios::binary);
  const std::string debugText((std::istreambuf_iterator<char>(debug)), std::istreambuf_iterator<char>());
  EXPECT_NE(debugText.find("[###############################我是分隔符#################################]\n"),
            std::string::npos);
  EXPECT_EQ(debugText.find("SECRET"), std::string::npos);
}

TEST_F(PepperHostAdapterLogTest, AMarkerMadeAfterStartUpLeavesTheLogOff) {
  HostDriver host = start();
  exercise(host, true);
  EXPECT_FALSE(std::filesystem::exists(logFolder()));
  std::ifstream debug(dir_.file("debug.txt"), std::ios::binary);
  const std::string debugText((std::istreambuf_iterator<char>(debug)), std::istreambuf_iterator<char>());
  EXPECT_EQ(debugText.find("initLivePlayer id:"), std::string::npos);
}
