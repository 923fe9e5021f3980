// The product's player instance through the host: the page's messages, the
// replies and events it posts, and what the fake library was asked to do;
// and hostile messages, after each of which the host lives and answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tools/pepper_host/tests/ProductHost.h"

using pepper_host_testing::compactJson;
using pepper_host_testing::consoleLines;
using pepper_host_testing::containsInOrder;
using pepper_host_testing::parseJson;
using pepper_host_testing::postedValues;
using pepper_host_testing::ProductHost;

namespace {

// The table test hands this to the plug-in through the host's environment, and its testPlay and
// testFlvPlay rows expect it in startPlay.
const char* const kTestPlayUrl = "http://test.example/live/t.flv";

// Both arguments go in as raw text. The id may thus be a number such as 7.9 or, with its own
// quotes, a text. The config is JSON inside a JSON string, so its quotes must come already
// escaped; a bare one would end the string early and spoil the whole message.
std::string initPlayer(const std::string& id, const std::string& config) {
  return R"({"command":"initPlayer","player_id":)" + id + R"(,"config":")" + config + "\"}";
}

// Both fields are needed: a row below leaves out mode and counts on initPlayer failing. It does
// not ask for autoplay, so rows that want playback send another message.
const char* const kConfig = R"({\"playUrl\":\"http://h/a.flv\",\"mode\":1})";

}  // namespace

TEST(PepperHostPlayerInstanceTest, ThePageDrivesThePlayerAndHearsItsEvents) {
  ProductHost plugin;
  auto& host = plugin.host();
  ASSERT_TRUE(plugin.create(1, "liveplayer"));
  const auto init = plugin.message(
      1, initPlayer("7.9", R"({\"playUrl\":\"http://h/a.flv\",\"mode\":1,\"autoplay\":true,\"minCache\":0.5,)"
                           R"(\"needEvent\":true})"));
  // The outcome of initPlayer is not posted to the page; the debug log has it, as the last check
  // shows.
  EXPECT_TRUE(postedValues(init).empty());
  EXPECT_EQ(postedValues(plugin.message(1, R"({"command":"getFps"})")),
            std::vector<Json::Value>{parseJson(R"({"command":"fps","fps":0})")});
  EXPECT_EQ(postedValues(plugin.message(1, R"({"command":"StartPlay"})")),
            std::vector<Json::Value>{Json::Value("Invalid command!")});

  // The end of the stream and a status text, from one of the library's threads.
  plugin.sdk(R"({"op":"raise","event":{"id":2006,"msg":"end"},"status":{"msg":"s"}})");
  // Waits for the library's threads, so that the stop they queue for the main thread is there
  // before "run".
  plugin.sdk(R"({"op":"join"})");
  const Json::Value event = host.waitFor([](const Json::Value& line) {
    // A posted value may be a plain text such as "Invalid command!", and JsonCpp allows a lookup
    // by key only on an object or null, so the type is tested first.
    return line["event"].asString() == "message" && line["value"].isObject() &&
           line["value"]["command"].asString() == "onEventMsg";
  });
  EXPECT_EQ(event["value"], parseJson(R"({"command":"onEventMsg","id":7,"evtID":2006,"msg":"end"})"));
  const Json::Value status = host.waitFor([](const Json::Value& line) {
    return line["event"].asString() == "message" && line["value"].isObject() &&
           line["value"]["command"].asString() == "onNetStatus";
  });
  EXPECT_EQ(status["value"], parseJson(R"({"command":"onNetStatus","id":7,"msg":"s"})"));
  // The stop it asks for waits for the main thread.
  EXPECT_EQ(plugin.fakeCallTexts("player1").back(), R"(setMute[false])");
  // The one task is the stop queued by event 2006; until now the player's last call was still
  // setMute[false].
  EXPECT_EQ(host.sendFor(R"({"cmd":"run"})", "run")["tasks"].asInt(), 1);

  // The complete list, so an additional call fails too. player_id 7.9 has become 7, and minCache
  // 0.5 appears in setConfig as kMinAutoAdjustCacheTime. stopPlay comes last, from the task just
  // run.
  const std::vector<std::string> expected = {
      "setPlayerId[7]",
      "setEventListener[true]",
      "setVideoFrameListener[true,1]",
      "setAudioVolumeEvaluationListener[true]",
      "setMute[false]",
      "setMuteVideo[false]",
      "setRenderMode[1]",
      R"(setConfig["{\"kAutoAdjustCacheTime\":true,\"kConnectRetryCount\":30,\"kMaxAutoAdjustCacheTime\":1.0,)"
      R"(\"kMinAutoAdjustCacheTime\":0.5}\n"])",
      R"(startPlay["http://h/a.flv",1])",
      "setMute[false]",
      "stopPlay[]",
  };
  EXPECT_EQ(plugin.fakeCallTexts("player1"), expected);
  const auto calls = plugin.fakeCalls("player1");
  // The last call is the stop. It must not have come from a library thread, although the event
  // that caused it did.
  EXPECT_FALSE(calls.back()["sdkThread"].asBool());
  EXPECT_EQ(host.quit(), 0);
  EXPECT_NE(plugin.debugText().find("command = initPlayer\ninitLivePlayer err=0.\n"), std::string::npos);
}

TEST(PepperHostPlayerInstanceTest, MessageRulesAsATable) {
  // The messages sent to a fresh instance and what must follow. Posts and console errors are
  // compared in full, while other calls may lie between the expected ones, which is why unwanted
  // calls need a list of their own.
  struct Row {
    const char* name;
    std::vector<std::string> messages;
    std::vector<std::string> posted;  // compact JSON
    int consoleErrors;
    int players;                        // library players made
    std::vector<std::string> calls;     // expected among the new player's calls, in this order
    std::vector<std::string> notCalls;  // calls that must not be there
  };
  // Each row makes exactly one player instance, so the number equals the row's place in the table.
  // "player_id 0" is the third row and expects setPlayerId[3]; testPlay is the eighteenth and
  // expects setPlayerId[18].
  const std::string counterId = "COUNTER";  // stands for the instance's number among player instances
  // After a failed initPlayer, here one without mode, updatePlayer initialises again, seen as a
  // second setPlayerId on the same library player. After a successful one it asks the library
  // isPlaying instead. The page's own isPlaying is answered true without asking the library, even
  // though no message has asked for playback.
  const std::vector<Row> rows = {
      {"startPlay before initPlayer", {R"({"command":"startPlay"})"}, {}, 0, 0, {}, {}},
      {"player_id 7.9 is 7", {initPlayer("7.9", kConfig)}, {}, 0, 1, {"setPlayerId[7]"}, {}},
      {"player_id 0 keeps the count", {initPlayer("0", kConfig)}, {}, 0, 1, {"setPlayerId[COUNTER]"}, {}},
      {"player_id -3 keeps the count", {initPlayer("-3", kConfig)}, {}, 0, 1, {"setPlayerId[COUNTER]"}, {}},
      {"player_id as text keeps the count", {initPlayer("\"9\"", kConfig)}, {}, 0, 1, {"setPlayerId[COUNTER]"}, {}},
      {"a second initPlayer is ignored",
       {initPlayer("5", kConfig), initPlayer("6", R"({\"playUrl\":\"http://h/b.flv\",\"mode\":1})")},
       {},
       0,
       1,
       {"setPlayerId[5]"},
       {"setPlayerId[6]"}},
      {"updatePlayer after a failed initPlayer initialises",
       {initPlayer("5", R"({\"playUrl\":\"http://h/a.flv\"})"),
        R"({"command":"updatePlayer","config":"{\"playUrl\":\"http://h/b.flv\",\"mode\":1,\"autoplay\":true}"})"},
       {},
       0,
       1,
       {"setPlayerId[5]", "setPlayerId[5]", R"(startPlay["http://h/b.flv",1])"},
       {}},
      {"updatePlayer after initPlayer updates",
       {initPlayer("5", kConfig),
        R"({"command":"updatePlayer","config":"{\"playUrl\":\"http://h/b.flv\",\"mode\":1,\"autoplay\":true}"})"},
       {},
       0,
       1,
       {"setPlayerId[5]", "isPlaying[]", R"(startPlay["http://h/b.flv",1])"},
       {}},
      {"updatePlayer without an adapter", {R"({"command":"updatePlayer","config":"{}"})"}, {}, 0, 0, {}, {}},
      {"isPlaying after initPlayer is true",
       {initPlayer("5", kConfig), R"({"command":"isPlaying"})"},
       {R"({"command":"isPlaying","message":true})"},
       0,
       1,
       {},
       {"isPlaying[]"}},
      {"isPlaying before initPlayer", {R"({"command":"isPlaying"})"}, {}, 0, 0, {}, {}},
      {"getFps on a fresh instance", {R"({"command":"getFps"})"}, {R"({"command":"fps","fps":0})"}, 0, 0, {}, {}},
      {"accepted without effect",
       {R"({"command":"setRotation","rotation":90})", R"({"command":"setRenderMode"})",
        R"({"command":"setRenderYMirror"})", R"({"command":"setOutputVideoFormat"})",
        R"({"command":"setEnableMessage"})", R"({"command":"format","format":"I420"})",
        R"({"command":"size","width":4,"height":3})"},
       {},
       0,
       0,
       {},
       {}},
      {"operations go to the adapter",
       {initPlayer("5", kConfig), R"({"command":"startPlay"})", R"({"command":"pause"})", R"({"command":"resume"})",
        R"({"command":"setMute"})", R"({"command":"setMute"})", R"({"command":"stopPlay"})"},
       {},
       0,
       1,
       {R"(startPlay["http://h/a.flv",1])", "setMute[false]", "setMute[true]", "setMute[false]", "stopPlay[]"},
       {}},
      {"another letter case", {R"({"command":"StartPlay"})"}, {R"("Invalid command!")"}, 0, 0, {}, {}},
      {"a text instead of a dictionary", {R"("startPlay")"}, {}, 1, 0, {}, {}},
      {"a number for the command", {R"({"command":5})"}, {R"("Invalid command!")"}, 0, 0, {}, {}},
      {"testPlay plays the test stream",
       {R"({"command":"testPlay"})"},
       {},
       0,
       1,
       {"setPlayerId[COUNTER]", R"(startPlay["http://test.example/live/t.flv",1])",
        R"(startPlay["http://test.example/live/t.flv",1])"},
       {}},
      {"testFlvPlay after initPlayer reuses the adapter",
       {initPlayer("5", kConfig), R"({"command":"testFlvPlay"})"},
       {},
       0,
       1,
       {"setPlayerId[5]", "setPlayerId[5]", R"(startPlay["http://test.example/live/t.flv",1])"},
       {}},
  };

  ProductHost plugin({std::string("VANTEL_LIVE_TEST_PLAY_URL=") + kTestPlayUrl});
  int instance = 10;
  int playerInstances = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(plugin.create(instance, "liveplayer"));
    const std::string counter = std::to_string(++playerInstances);
    // The rows share one log; what lies before this index belongs to earlier rows.
    const size_t logStart = plugin.fakeCalls().size();
    std::vector<Json::Value> posted;
    int consoleErrors = 0;
    for (const std::string& message : row.messages) {
      const auto lines = plugin.message(instance, message);
      for (const Json::Value& value : postedValues(lines)) posted.push_back(value);
      // Each console line must be this one error, so the expected count cannot be reached by lines
      // of another kind.
      for (const Json::Value& line : consoleLines(lines)) {
        EXPECT_EQ(line["level"].asInt(), 3);
        EXPECT_EQ(line["value"].asString(), "Invalid message!");
        ++consoleErrors;
      }
    }
    std::vector<std::string> postedTexts;
    for (const Json::Value& value : posted) postedTexts.push_back(compactJson(value));
    EXPECT_EQ(postedTexts, row.posted);
    EXPECT_EQ(consoleErrors, row.consoleErrors);
    const auto made = plugin.objectsMadeSince(logStart, "createHnLivePlayer2");
    // Stops the test on a wrong count, so made[0] below is the row's only player. Rows that expect
    // none list no calls to check.
    ASSERT_EQ(made.size(), static_cast<size_t>(row.players));
    if (!made.empty()) {
      const auto calls = plugin.fakeCallTexts(made[0]);
      std::vector<std::string> wanted;
      // Taken as a copy because the placeholder is replaced in it: in the third row
      // setPlayerId[COUNTER] becomes setPlayerId[3].
      for (std::string call : row.calls) {
        if (const size_t at = call.find(counterId); at != std::string::npos)
          call.replace(at, counterId.size(), counter);
        wanted.push_back(call);
      }
      EXPECT_TRUE(containsInOrder(calls, wanted)) << made[0] << " made " << calls.size() << " calls";
      for (const std::string& call : row.notCalls) {
        EXPECT_EQ(std::count(calls.begin(), calls.end(), call), 0) << call;
      }
    }
    plugin.host().send(R"({"cmd":"destroy","instance":)" + std::to_string(instance) + "}");
    ++instance;
  }
  EXPECT_EQ(plugin.host().quit(), 0);
  // "### testPlay" comes from testPlay only.
  const std::string debug = plugin.debugText();
  // Equal first and last positions mean at most one occurrence. They would also be equal with none
  // at all, both being npos, which the next check rules out.
  EXPECT_EQ(debug.find("### testPlay\n"), debug.rfind("### testPlay\n"));
  EXPECT_NE(debug.find("### testPlay\n"), std::string::npos);
}

TEST(PepperHostPlayerInstanceTest, HostileMessagesLeaveTheHostAliveAndAnswering) {
  // 1,048,576 opening brackets and none closed: a deep, unfinished list that must be refused with
  // err=-1 and not bring the host down.
  const std::string nested = std::string(1 << 20, '[');
  // Long but well formed, so unlike the nesting it is accepted and gives err=0.
  const std::string longUrl =
      R"({\"playUrl\":\"http://h/)" + std::string((1 << 20) - 32, 'a') + R"(.flv\",\"mode\":1})";
  // Where the answer goes depends on how far a message gets. A value that is no dictionary gives a
  // console error, a dictionary without a known command gives a post, and initPlayer with a bad
  // configuration gives neither, just a debug line with err=-1.
  struct Row {
    const char* name;
    std::string message;
    const char* posted;     // compact JSON, or "" for nothing
    int consoleErrors;      // "Invalid message!"
    const char* debugLine;  // written for the row, or ""
  } rows[] = {
      {"a number", "5", "", 1, ""},
      {"a text", R"("initPlayer")", "", 1, ""},
      {"null", "null", "", 1, ""},
      {"a flag", "true", "", 1, ""},
      {"a number for the command", R"({"command":5})", R"("Invalid command!")", 0, ""},
      {"a dictionary for the command", R"({"command":{"a":1}})", R"("Invalid command!")", 0, ""},
      {"no command", "{}", R"("Invalid command!")", 0, ""},
      {"an unknown command", R"({"command":"launch"})", R"("Invalid command!")", 0, ""},
      {"a configuration that is not JSON", initPlayer("1", "{not json"), "", 0, "initLivePlayer err=-1.\n"},
      {"a configuration that is a dictionary", R"({"command":"initPlayer","config":{"playUrl":"x"}})", "", 0,
       "initLivePlayer err=-1.\n"},
      {"a list for the URL", initPlayer("1", R"({\"playUrl\":[1],\"mode\":1})"), "", 0, "initLivePlayer err=-1.\n"},
      {"a text for the mode", initPlayer("1", R"({\"playUrl\":\"http://h/a.flv\",\"mode\":\"one\"})"), "", 0,
       "initLivePlayer err=-1.\n"},
      {"an object for a flag", initPlayer("1", R"({\"playUrl\":\"http://h/a.flv\",\"mode\":1,\"muted\":{}})"), "", 0,
       "initLivePlayer err=-1.\n"},
      {"a number for the configuration", R"({"command":"initPlayer","player_id":"seven","config":5})", "", 0,
       "initLivePlayer err=-1.\n"},
      {"1 MiB of nesting", initPlayer("1", nested), "", 0, "initLivePlayer err=-1.\n"},
      {"a 1 MiB configuration", initPlayer("1", longUrl), "", 0, "initLivePlayer err=0.\n"},
  };

  ProductHost plugin;
  // Instance 1 is sent no hostile message. It lives through all rows and answers getFps after
  // each, which shows that a bad message to one instance stops neither the host nor its neighbour.
  ASSERT_TRUE(plugin.create(1, "liveplayer"));
  int instance = 10;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(plugin.create(instance, "liveplayer"));
    // Several rows write the same err=-1 line, so the search starts where the log ended before
    // this row.
    const size_t debugBefore = plugin.debugText().size();
    const auto lines = plugin.message(instance, row.message);
    const auto posted = postedValues(lines);
    if (*row.posted) {
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_EQ(compactJson(posted[0]), row.posted);
    } else {
      EXPECT_TRUE(posted.empty());
    }
    EXPECT_EQ(consoleLines(lines).size(), static_cast<size_t>(row.consoleErrors));
    if (*row.debugLine) {
      EXPECT_NE(plugin.debugText().find(row.debugLine, debugBefore), std::string::npos);
    }
    // Alive, and the next valid command works.
    EXPECT_EQ(postedValues(plugin.message(1, R"({"command":"getFps"})")),
              std::vector<Json::Value>{parseJson(R"({"command":"fps","fps":0})")});
    plugin.host().send(R"({"cmd":"destroy","instance":)" + std::to_string(instance++) + "}");
  }
  // The last instance must go before the count is taken; a var still live after that was leaked
  // along the way.
  plugin.host().send(R"({"cmd":"destroy","instance":1})");
  EXPECT_EQ(plugin.host().sendFor(R"({"cmd":"vars"})", "vars")["live"].asInt(), 0);
  EXPECT_EQ(plugin.host().quit(), 0);
}

TEST(PepperHostPlayerInstanceTest, TheFrameRateCountsSwapsOverOneSecondOfTheHostsTime) {
  ProductHost plugin;
  auto& host = plugin.host();
  ASSERT_TRUE(plugin.create(1, "liveplayer"));
  host.send(R"({"cmd":"view","instance":1,"width":64,"height":48})");
  plugin.message(1, initPlayer("1", kConfig));
  {
    // The inner block closes the file, so the whole picture is written out before the fake is told
    // to read it.
    std::ofstream frames(plugin.file("frames.yuv"), std::ios::binary);
    // One picture at 3/2 bytes per pixel: 64 * 48 = 3072 for brightness and 1536 for colour, 4608
    // in all.
    frames << std::string(64 * 48 * 3 / 2, '\x40');
  }
  const std::string raise =
      R"({"op":"raise","repeat":3,"frames":{"file":")" + plugin.file("frames.yuv") + R"(","width":64,"height":48}})";
  // At the host's time 0: the first, clearing swap and three pictures, of
  // which the last two are drawn together once the swap before them is done.
  plugin.sdk(raise);
  // The library's threads must have delivered the pictures before the main thread's tasks are run.
  plugin.sdk(R"({"op":"join"})");
  host.send(R"({"cmd":"run"})");
  // Three swaps for a clearing and three pictures. The host's clock has not moved, so no measuring
  // second has ended and getFps still gives 0.
  EXPECT_EQ(host.sendFor(R"({"cmd":"picture","instance":1})", "picture")["swaps"].asInt(), 3);
  EXPECT_EQ(postedValues(plugin.message(1, R"({"command":"getFps"})")),
            std::vector<Json::Value>{parseJson(R"({"command":"fps","fps":0})")});
  // One second later the next swap ends the measuring second.
  host.sendFor(R"({"cmd":"tick","ms":1000})", "tick");
  plugin.sdk(R"({"op":"raise","frames":{"file":")" + plugin.file("frames.yuv") + R"(","width":64,"height":48}})");
  plugin.sdk(R"({"op":"join"})");
  host.send(R"({"cmd":"run"})");
  // Three swaps before the tick and one after it make 4: the clearing swap counts, and so does the
  // one that ends the second.
  EXPECT_EQ(postedValues(plugin.message(1, R"({"command":"getFps"})")),
            std::vector<Json::Value>{parseJson(R"({"command":"fps","fps":4})")});
  EXPECT_EQ(host.quit(), 0);
}
