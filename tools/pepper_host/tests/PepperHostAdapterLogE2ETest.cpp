// The adapter log as the plug-in writes it inside a host: its switch, its
// file's name and encoding, and the fixed-column layout of every line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/testing/LineForm.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "tools/pepper_host/tests/HostDriver.h"

using pepper_host_testing::HostDriver;
using vantel::testing::fieldsOf;

namespace {

// A folder that is missing or cannot be read sets `ec` instead of throwing, so the result is an
// empty list and the caller's count check reports it.
std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  return names;
}

// Cuts at the last slash: "/a/b/lib.so" gives "/a/b". A path without a slash comes back whole,
// since `rfind` then gives `npos`.
std::string programFolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Each test has its own temporary folder, handed to the host as XDG_DATA_HOME, so a marker or log
// from one test cannot switch on or fill the log of another.
class PepperHostAdapterLogTest : public ::testing::Test {
 protected:
  std::string logParent() const { return dir_.path() + "/Hollund/pelora/log"; }
  std::string logFolder() const { return logParent() + "/PeloraVantelAdapter"; }
  // Creates the parent folder and an empty marker file, but not `logFolder()`. That folder's
  // existence can therefore show that the log was on.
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
    // A failed ASSERT leaves only this helper: the calling test goes on, without the quit below.
    ASSERT_EQ(host.sendFor(R"({"cmd":"load","path":")" LIVEPLAYER_DOUBLE_PATH R"("})", "load")["result"].asInt(), 0);
    // No handle is named, so the host picks the first free one. The messages below count on its
    // being 1.
    ASSERT_TRUE(host.sendFor(R"({"cmd":"create","attrs":[["embed-type","liveplayer"]]})", "create")["result"].asBool());
    ASSERT_TRUE(
        host.sendFor(R"({"cmd":"message","instance":1,"value":{"command":"loadSdk"}})", "message")["value"]["isLoadDll"]
            .asBool());
    // Between loading the SDK and making the player: were the marker looked for again here, the
    // `initLivePlayer` line would show it.
    if (markerAfterStart) makeMarker();
    // The config is JSON text inside a JSON string, hence the escaped quotes.
    const Json::Value init =
        host.sendFor(R"({"cmd":"message","instance":1,"value":{"command":"initPlayer","player_id":7,"config":)"
                     R"("{\"playUrl\":\"http://h.example/live/a.flv?token=SECRET&t=1\",\"mode\":1,\"autoplay\":true,)"
                     R"(\"needEvent\":true}"}})",
                     "message");
    ASSERT_EQ(init["value"]["code"].asInt(), 0);
    host.sendFor(R"({"cmd":"sdk","control":{"op":"raise","threads":2,"repeat":3,"event":{"id":1003,"msg":"e"}}})",
                 "sdk");
    // Joined before the player is deleted, so that the events are raised while player 7 still
    // exists.
    host.sendFor(R"({"cmd":"sdk","control":{"op":"join"}})", "sdk");
    host.send(R"({"cmd":"message","instance":1,"value":{"command":"deletePlayer"}})");
    // `quit` reads the output to its end and waits for the process, so the log files can be read
    // once this returns.
    EXPECT_EQ(host.quit(), 0);
  }

  vantel::testing::TempDir dir_;
};

}  // namespace

TEST_F(PepperHostAdapterLogTest, WithTheMarkerEveryLineKeepsTheFixedColumnsInUtf16) {
  makeMarker();
  HostDriver host = start();
  // Taken while the host runs. The driver starts it through `env`, which replaces itself with the
  // host and so keeps the process id.
  const pid_t pid = host.pid();
  exercise(host, false);

  const auto names = folderEntries(logFolder());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(fieldsOf(names[0], "PeloraVantelAdapter_%d%d%d%d_%d%d_%d%d_%d%d_%d%d_%d%d_0.log")) << names[0];
  const auto decoded =
      vantel::testing::runProcess({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", logFolder() + "/" + names[0]});
  ASSERT_EQ(decoded.status, 0) << decoded.describe();

  // Each column padded to its width (or longer, never cut), one blank
  // between columns, the message in brackets. Fields: the module, padding,
  // process, thread, padding, the time, padding, padding, the function,
  // padding, the file, the line number, padding, the message.
  constexpr std::string_view kLayout =
      "[#%[^#]#]%*[ ] [%u, %u]%*[ ] [%[-0-9 :.]]%*[ ] [I]%*[ ] %s%*[ ] %s:%u%*[ ] [%*.]";
  // Least widths of the first six columns, in order; the message has none.
  const size_t widths[] = {20, 14, 24, 8, 48, 32};
  std::istringstream lines(decoded.out);
  std::string line;
  std::vector<std::string> messages;
  bool sawLibraryThread = false;
  while (std::getline(lines, line)) {
    const auto m = fieldsOf(line, kLayout);
    // The time field is looked at only once the whole line has matched, and a misfit ends the
    // test, because the code below indexes all fourteen fields.
    ASSERT_TRUE(m && fieldsOf((*m)[5], "%d%d-%d%d %d%d:%d%d:%d%d.%3u")) << line;
    const std::vector<std::string>& f = *m;
    // Each column is put back together with its padding but without the blank that separates it
    // from the next.
    const std::string columns[] = {"[#" + f[0] + "#]" + f[1],
                                   "[" + f[2] + ", " + f[3] + "]" + f[4],
                                   "[" + f[5] + "]" + f[6],
                                   "[I]" + f[7],
                                   f[8] + f[9],
                                   f[10] + ":" + f[11] + f[12]};
    for (size_t i = 0; i < 6; ++i) {
      // The length without padding. "[I]" has 3 characters and must be filled to 8; the module
      // column has 28, past its width of 20, and must get no padding.
      const size_t content = columns[i].find_last_not_of(' ') + 1;
      EXPECT_EQ(columns[i].size(), std::max(widths[i], content)) << line;
    }
    EXPECT_EQ(columns[0].substr(0, 28), "[#libcorvane_liveplayer.so#]");
    EXPECT_EQ(std::stol(f[2]), static_cast<long>(pid)) << line;
    // On Linux the main thread's id equals the process id, so a different one means the line came
    // from another thread.
    if (std::stol(f[3]) != static_cast<long>(pid)) sawLibraryThread = true;
    messages.push_back(f[13]);
  }
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], "###############################我是分隔符#################################");
  EXPECT_NE(decoded.out.find("HnLiveLoadSDKManage::HnLiveLoadSDKManage"), std::string::npos);
  EXPECT_NE(decoded.out.find("loadPeloraPlugin m_hPeloraSDK:0x"), std::string::npos);
  EXPECT_NE(decoded.out.find("path:" + programFolderOf(LIVEPLAYER_DOUBLE_PATH) + "/libpelora.so]"), std::string::npos);
  // The query is cut to an ellipsis after the question mark, while the parameters that follow the
  // URL stay.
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
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string debugText((std::istreambuf_iterator<char>(debug)), std::istreambuf_iterator<char>());
  EXPECT_NE(debugText.find("[###############################我是分隔符#################################]\n"),
            std::string::npos);
  EXPECT_EQ(debugText.find("SECRET"), std::string::npos);
}

TEST_F(PepperHostAdapterLogTest, AMarkerMadeAfterStartUpLeavesTheLogOff) {
  HostDriver host = start();
  exercise(host, true);
  // `makeMarker` has created the parent by now, so only the adapter's own folder tells whether a
  // log was begun.
  EXPECT_FALSE(std::filesystem::exists(logFolder()));
  std::ifstream debug(dir_.file("debug.txt"), std::ios::binary);
  const std::string debugText((std::istreambuf_iterator<char>(debug)), std::istreambuf_iterator<char>());
  // Also holds when the debug file was never made: the stream then fails to open and the text is
  // empty.
  EXPECT_EQ(debugText.find("initLivePlayer id:"), std::string::npos);
}
