// The product's pusher instance through the host: the mode-6 configuration
// text the library gets, the device-list replies, the message rules, and a
// runtime without a console.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "tools/pepper_host/tests/ProductHost.h"

using pepper_host_testing::compactJson;
using pepper_host_testing::consoleLines;
using pepper_host_testing::containsInOrder;
using pepper_host_testing::parseJson;
using pepper_host_testing::postedValues;
using pepper_host_testing::ProductHost;

namespace {

// The host of the table test gets this URL in an environment variable. The testPlay row expects it
// back unchanged, query included, in both setPushUrl and startPush.
const char* const kTestPushUrl = "rtmp://test.example/live/t?sign=1";
// Control text for the fake library. Each "id" here comes back as "pid" in the page's device list,
// so c0/id0 becomes {"name":"c0","pid":"id0"}.
const char* const kCameras = R"({"op":"cameras","list":[{"name":"c0","id":"id0"},{"name":"c1","id":"id1"}]})";
const char* const kEnumCameras = R"({"command":"operatePusherEnhanced","operate":"enumCameraDevices"})";

// Nothing is escaped here: `config` lands inside a JSON string, so its own quotes must already
// carry a backslash. `idKey` is either empty or a whole member with its trailing comma, such as
// "pusher_id":3, because "config" follows it directly.
std::string initPusher(const std::string& idKey, const std::string& config) {
  return R"({"command":"initPusher",)" + idKey + R"("config":")" + config + "\"}";
}

const char* const kPushConfig = R"({\"pushUrl\":\"rtmp://h/live/s\"})";

}  // namespace

TEST(PepperHostPusherInstanceTest, ModeSixSendsOneConfigurationAndTheCameraListComesBack) {
  ProductHost plugin;
  plugin.loadLibrary();
  plugin.sdk(kCameras);
  // Sent through the host directly because create() returns just the result and drops the console
  // lines that are checked next.
  const auto created = plugin.host().send(R"({"cmd":"create","instance":1,"attrs":[["embed-type","livepusher"]]})");
  const auto console = consoleLines(created);
  // An assertion that ends the test, since both elements are indexed below.
  ASSERT_EQ(console.size(), 2u);
  EXPECT_EQ(console[0]["level"].asInt(), 1);
  EXPECT_EQ(console[0]["value"].asString(), "args =1\n");
  EXPECT_EQ(console[1]["value"].asString(), "scroll get console success\n");

  // The maxBitrate of 20000 given here is expected as kMaxVideoBitrate 18000 in the configuration
  // text at the end of the test, while width and height pass through unchanged.
  plugin.message(1,
                 initPusher(R"("pusher_id":3,)", R"({\"pushUrl\":\"rtmp://h/live/s\",\"mode\":6,\"videoWidth\":1280,)"
                                                 R"(\"videoHeight\":720,\"maxBitrate\":20000})"));
  const auto cameras = postedValues(plugin.message(1, kEnumCameras));
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0]["command"].asString(), "enumCameraDevices_callback");
  EXPECT_EQ(cameras[0]["id"].asInt(), 3);
  // "data" is a string that holds JSON, not a nested object. It is compared as text, so member
  // order and the final newline count too. The cameras are listed under "mic_device_list".
  EXPECT_EQ(cameras[0]["data"].asString(),
            "{\"mic_device_list\":[{\"name\":\"c0\",\"pid\":\"id0\"},{\"name\":\"c1\",\"pid\":\"id1\"}]}\n");
  const auto microphones =
      postedValues(plugin.message(1, R"({"command":"operatePusherEnhanced","operate":"enumMicrophoneDevices"})"));
  ASSERT_EQ(microphones.size(), 1u);
  // The microphone reply carries the string "{}" although the fake was given two cameras. The
  // expected members are in alphabetical order, as JsonCpp keeps them.
  EXPECT_EQ(compactJson(microphones[0]), R"({"command":"enumMicrophoneDevices_callback","data":"{}","id":3})");
  // The host ends before its call log is read, so the count of setConfig calls below covers the
  // whole run.
  EXPECT_EQ(plugin.host().quit(), 0);

  // One setConfig text, read by Python's own JSON reader.
  std::vector<std::string> texts;
  for (const Json::Value& call : plugin.fakeCalls("pusher1")) {
    if (call["call"].asString() == "setConfig") texts.push_back(call["args"][0].asString());
  }
  // Exactly one call is allowed: a second setConfig would fail here even with the same text.
  ASSERT_EQ(texts.size(), 1u);
  // Checked separately because json.loads accepts trailing white space, so the Python result would
  // not show a missing newline.
  EXPECT_EQ(texts[0].back(), '\n');
  // Sorting the keys makes the comparison independent of the member order in the library's text.
  // The newline in the expected output comes from print, not from the configuration.
  const auto read = vantel::testing::runProcess(
      {"/usr/bin/python3", "-c", "import json, sys; print(json.dumps(json.loads(sys.stdin.read()), sort_keys=True))"},
      {.input = texts[0]});
  ASSERT_EQ(read.status, 0) << read.describe();
  EXPECT_EQ(read.out, "{\"kMaxVideoBitrate\": 18000, \"kVideoEncHeight\": 720, \"kVideoEncWidth\": 1280}\n");
}

TEST(PepperHostPusherInstanceTest, MessageRulesAsATable) {
  // One row is one fresh element in a shared host: its messages are sent in order, then all their
  // effects are compared together.
  struct Row {
    const char* name;
    std::vector<std::string> messages;
    // The complete list in order, so an empty one means that nothing may be posted.
    std::vector<std::string> posted;  // compact JSON
    // Counts console lines that answer the messages. Those written during creation are not
    // included, as create() does not return them.
    int consoleErrors;
    int pushers;                        // library pushers made
    // Other calls may lie between these. Both call lists are looked at only when a pusher was
    // made, so they mean something only in rows with `pushers` above 0.
    std::vector<std::string> calls;     // among the new pusher's calls, in this order
    std::vector<std::string> notCalls;  // calls that must not be there
  };
  const std::vector<Row> rows = {
      {"device list before initPusher", {kEnumCameras}, {}, 0, 0, {}, {}},
      {"initPusher with pusher_id",
       {initPusher(R"("pusher_id":3,)", kPushConfig), kEnumCameras},
       {R"({"command":"enumCameraDevices_callback","data":"{\"mic_device_list\":[{\"name\":\"c0\",\"pid\":\"id0\"},{\"name\":\"c1\",\"pid\":\"id1\"}]}\n","id":3})"},
       0,
       1,
       {"setPusherId[3]", R"(setPushUrl["rtmp://h/live/s"])", "setPushMode[0,0]"},
       {}},
      {"initPusher without pusher_id",
       {initPusher("", kPushConfig), kEnumCameras},
       {R"({"command":"enumCameraDevices_callback","data":"{\"mic_device_list\":[{\"name\":\"c0\",\"pid\":\"id0\"},{\"name\":\"c1\",\"pid\":\"id1\"}]}\n","id":0})"},
       0,
       1,
       {"setPusherId[0]"},
       {}},
      {"testPlay first, then initPusher is ignored",
       {R"({"command":"testPlay"})", initPusher(R"("pusher_id":3,)", kPushConfig),
        R"({"command":"operatePusherEnhanced","operate":"enumMicrophoneDevices"})"},
       {R"({"command":"enumMicrophoneDevices_callback","data":"{}","id":0})"},
       0,
       1,
       {"setPusherId[1]", R"(setPushUrl["rtmp://test.example/live/t?sign=1"])", "setPushMode[1,0]", "isPushing[]",
        "startCameraPreview[]", "startAudioCapture[]", R"(startPush["rtmp://test.example/live/t?sign=1"])"},
       {"setPusherId[3]"}},
      {"switchCamera ignores the data",
       {initPusher(R"("pusher_id":3,)", kPushConfig),
        R"({"command":"operatePusherEnhanced","operate":"switchCamera","data":"id1"})",
        R"({"command":"operatePusherEnhanced","operate":"switchMicrophone","data":"m1"})",
        R"({"command":"operatePusherEnhanced","operate":"toggleTorch"})"},
       {},
       0,
       1,
       {"setPusherId[3]"},
       {R"(setCurrentCamera["id1"])", R"(setCurrentMicrophone["m1"])", "cameraDevices[]"}},
      {"operatePusher and updatePusher go to the adapter",
       {initPusher(R"("pusher_id":3,)", kPushConfig), R"({"command":"operatePusher","operate":"start","data":"x"})",
        R"({"command":"updatePusher","config":"{\"pushUrl\":\"rtmp://h/live/s\",\"mode\":1}"})",
        R"({"command":"operatePusher","operate":"stop"})"},
       {},
       0,
       1,
       {"startCameraPreview[]", "startAudioCapture[]", R"(startPush["rtmp://h/live/s"])", "setPushMode[1,0]",
        "stopCameraPreview[]", "stopAudioCapture[]", "stopPush[]"},
       {}},
      {"commands need the adapter",
       {R"({"command":"updatePusher","config":"{}"})", R"({"command":"operatePusher","operate":"start"})",
        R"({"command":"operatePusherEnhanced","operate":"switchCamera"})"},
       {},
       0,
       0,
       {},
       {}},
      {"setMute is the player's", {R"({"command":"setMute"})"}, {R"("Invalid command!")"}, 0, 0, {}, {}},
      {"crash is recognised and harmless", {R"({"command":"crash"})"}, {}, 0, 0, {}, {}},
      {"a number for the command", {R"({"command":5})"}, {R"("Invalid command!")"}, 0, 0, {}, {}},
      {"not a dictionary", {R"("initPusher")", "7"}, {}, 2, 0, {}, {}},
      {"a configuration that is not JSON, then a good update",
       {initPusher(R"("pusher_id":3,)", "{not json"), R"({"command":"updatePusher","config":"{}"})"},
       {},
       0,
       1,
       {"setPusherId[3]"},
       {"setPushUrl[\"rtmp://h/live/s\"]"}},
      {"1 MiB of nesting", {initPusher("", std::string(1 << 20, '['))}, {}, 0, 1, {"setPusherId[0]"}, {}},
  };

  ProductHost plugin({std::string("VANTEL_LIVE_TEST_PUSH_URL=") + kTestPushUrl});
  plugin.loadLibrary();
  // The fake keeps this camera list for all rows, so it is set once, after the library has been
  // loaded.
  plugin.sdk(kCameras);
  int instance = 10;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(plugin.create(instance, "livepusher"));
    // The call log grows through all rows. Remembering its length here limits the search for new
    // pushers to those made by this row's messages.
    const size_t logStart = plugin.fakeCalls().size();
    std::vector<std::string> posted;
    int consoleErrors = 0;
    for (const std::string& message : row.messages) {
      const auto lines = plugin.message(instance, message);
      for (const Json::Value& value : postedValues(lines)) posted.push_back(compactJson(value));
      // Any console line at all must be the level 3 "Invalid message!"; a different text fails
      // here even if the count is right.
      for (const Json::Value& line : consoleLines(lines)) {
        EXPECT_EQ(line["level"].asInt(), 3);
        EXPECT_EQ(line["value"].asString(), "Invalid message!");
        ++consoleErrors;
      }
    }
    EXPECT_EQ(posted, row.posted);
    EXPECT_EQ(consoleErrors, row.consoleErrors);
    const auto made = plugin.objectsMadeSince(logStart, "createHnLivePusher2");
    // Stops the test on a wrong count, so that made[0] below is this row's single pusher.
    ASSERT_EQ(made.size(), static_cast<size_t>(row.pushers));
    if (!made.empty()) {
      const auto calls = plugin.fakeCallTexts(made[0]);
      EXPECT_TRUE(containsInOrder(calls, row.calls)) << made[0] << " made " << calls.size() << " calls";
      // Whole texts are compared, so "setPusherId[3]" is not found in "setPusherId[1]".
      for (const std::string& call : row.notCalls) EXPECT_EQ(std::count(calls.begin(), calls.end(), call), 0) << call;
    }
    plugin.host().send(R"({"cmd":"destroy","instance":)" + std::to_string(instance++) + "}");
  }
  // With each row's element destroyed, no live var may be left over from any of the messages, the
  // rejected ones included.
  EXPECT_EQ(plugin.host().sendFor(R"({"cmd":"vars"})", "vars")["live"].asInt(), 0);
  EXPECT_EQ(plugin.host().quit(), 0);
  const std::string debug = plugin.debugText();
  // These searches show that each text was written at least once, not which row caused it.
  EXPECT_NE(debug.find("0 param= embed-type=livepusher\n"), std::string::npos);
  EXPECT_NE(debug.find("initLivePusher err=-1. \n"), std::string::npos);
  EXPECT_NE(debug.find("updateLivePusher err=-2\n"), std::string::npos);
}

TEST(PepperHostPusherInstanceTest, WithoutTheConsoleAPusherIsNotCreated) {
  // The second argument is a JSON array of interface names to withhold; the module itself must
  // still load with result 0.
  ProductHost plugin({}, R"(["PPB_Console;1.0"])");
  // The refusal must leave the module usable, since the same host goes on to create a player.
  EXPECT_FALSE(plugin.create(1, "livepusher"));
  // A player needs no console.
  EXPECT_TRUE(plugin.create(2, "liveplayer"));
  EXPECT_EQ(plugin.host().quit(), 0);
}
