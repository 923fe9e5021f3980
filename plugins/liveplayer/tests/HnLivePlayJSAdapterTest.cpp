/*
 * Runs the player adapter against a fake SDK library that logs every call it receives, and checks
 * results, calls and forwarded events. The fixture loads the library through the process's own
 * loader, then steers it with JSON commands and reads its log back. Each test makes an adapter,
 * acts on it and compares the calls made since the last mark. Because the library outlives a
 * single test, its settings are put back before and after each one.
 */
#include "plugins/liveplayer/HnLivePlayJSAdapter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/liveplayer/HnLiveLoadSDKManage.h"
#include "plugins/liveplayer/testing/AdapterCallbackRecorder.h"
#include "plugins/liveplayer/testing/FakeLiveSdkClient.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace lp = liveplayer;
namespace lpt = liveplayer::testing;
using Calls = std::vector<std::string>;

namespace {

// readlink writes no terminating zero, so the length comes from its result. If it fails, the path
// and the folder are empty.
std::string testProgramFolder() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  const std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

// Work the adapter posts to the main thread, run when the test says so.
struct PostedWork {
  std::deque<std::function<void()>> tasks;
  // The function keeps a plain pointer to this object, so the object must outlive whoever may
  // still post.
  lp::MainThreadPoster poster() {
    return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
  }
  // Each task leaves the queue before it runs, so a task may post another, which is then run by
  // the same loop.
  void runAll() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
};

// The adapter against the fake library beside this program, which the
// process's SDK loader finds there.
class PlayerAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lp::HnLiveLoadSDKManage::getInstance()->loadPeloraPlugin());
    ASSERT_TRUE(lp::HnLiveLoadSDKManage::getInstance()->isLoadDll());
    // Addresses the same library file that the loader has just loaded, so commands sent here act
    // on the library the adapter calls.
    fake_ = std::make_unique<lpt::FakeLiveSdkClient>(testProgramFolder() + "/libpelora.so");
    log_ = dir_.file("calls.jsonl");
    control(R"({"op":"log","path":")" + log_ + R"("})");
    control(R"({"op":"playing","value":null})");
  }
  void TearDown() override { control(R"({"op":"playing","value":null})"); }

  // Uses EXPECT because gtest's fatal checks work only in functions returning void. A failure here
  // marks the test as failed, but the test goes on.
  Json::Value control(const std::string& text) {
    Json::Value command;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &command, nullptr)) << text;
    Json::Value reply = fake_->control(command);
    EXPECT_TRUE(reply["ok"].asBool()) << text << " -> " << reply.toStyledString();
    return reply;
  }

  // A new adapter with a recording callback; its fake player's calls so far are dropped.
  std::unique_ptr<lp::HnLivePlayJSAdapter> makeAdapter(lp::MainThreadPoster poster = {}) {
    // The newest object in the fake's list is taken to be this adapter's player, so calls()
    // follows only the latest adapter. The fixture's share of the callback is replaced too, and an
    // earlier adapter is then left without one. The journal is common to all of them.
    auto adapter = std::make_unique<lp::HnLivePlayJSAdapter>(std::move(poster));
    callback_ = std::make_shared<lpt::AdapterCallbackRecorder>(journal_);
    adapter->setPlayListener(callback_);
    const Json::Value objects = control(R"({"op":"objects"})")["objects"];
    object_ = objects[objects.size() - 1].asString();
    mark();
    return adapter;
  }

  // Calls on the current object since the last mark.
  Calls calls() {
    Calls all = lpt::fakeSdkCallTexts(log_, object_);
    // The limit keeps the start from passing the end when the log is shorter than the mark.
    return Calls(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
  }
  void mark() { seen_ = lpt::fakeSdkCallTexts(log_, object_).size(); }
  Calls take() {
    Calls c = calls();
    mark();
    return c;
  }

  vantel::testing::TempDir dir_;
  std::unique_ptr<lpt::FakeLiveSdkClient> fake_;
  std::string log_;
  std::string object_;
  size_t seen_ = 0;
  // Held apart from the recorder, so that a test can still read it after the recorder is
  // destroyed.
  std::shared_ptr<lpt::AdapterCallbackRecorder::Journal> journal_ =
      std::make_shared<lpt::AdapterCallbackRecorder::Journal>();
  std::shared_ptr<lpt::AdapterCallbackRecorder> callback_;
};

// What init sends first, with player id 7. These calls go out even when the URL then turns out to
// be missing.
const Calls kBindings = {"setPlayerId(7)", "setEventListener(true)", "setVideoFrameListener(true,1)",
                         "setAudioVolumeEvaluationListener(true)"};

Calls withBindings(const Calls& rest) {
  Calls all = kBindings;
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

}  // namespace

// The audio mute goes out twice: once among the settings and again after startPlay. With no
// "objectFit" given, a new adapter sends render mode 1.
TEST_F(PlayerAdapterTest, InitBindsAppliesEverySettingAndStartsWhenAutoplay) {
  auto adapter = makeAdapter();
  const auto r = adapter->initLivePlayer(7, R"({"playUrl":"http://h/live/a.flv","mode":1,"autoplay":true})");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.message, "Success");
  EXPECT_EQ(take(), withBindings({"setMute(false)", "setMuteVideo(false)", "setRenderMode(1)",
                                  R"(startPlay("http://h/live/a.flv",1))", "setMute(false)"}));
  // Without autoplay nothing starts, and "play" starts it later.
  auto quiet = makeAdapter();
  EXPECT_EQ(quiet->initLivePlayer(7, R"({"playUrl":"rtmp://h/live/s","mode":1})").code, 0);
  EXPECT_EQ(take(), withBindings({"setMute(false)", "setMuteVideo(false)", "setRenderMode(1)"}));
  EXPECT_EQ(quiet->operateLivePlayer("play", "").code, 0);
  EXPECT_EQ(take(), (Calls{R"(startPlay("rtmp://h/live/s",0))", "setMute(false)"}));
}

// In mode 1 the type is 1 for a lower-case http or https URL that has ".flv" anywhere in it, even
// in the query, and 0 otherwise. Mode 2 gives 2 whatever the URL, and mode 3 gives 0.
TEST_F(PlayerAdapterTest, PlayTypeFollowsModeAndUrl) {
  struct Case {
    const char* url;
    int mode;
    int type;
  } cases[] = {
      {"http://h/live/a.flv", 1, 1}, {"https://h/live/a?fmt=.flv", 1, 1}, {"http://h/live/a.m3u8", 1, 0},
      {"rtmp://h/live/a.flv", 1, 0}, {"rtmp://h/live/a", 2, 2},           {"http://h/live/a.flv", 2, 2},
      {"http://h/live/a.flv", 3, 0}, {"HTTP://h/live/a.flv", 1, 0},
  };
  for (const Case& c : cases) {
    auto adapter = makeAdapter();
    const std::string config =
        std::string(R"({"playUrl":")") + c.url + R"(","mode":)" + std::to_string(c.mode) + R"(,"autoplay":true})";
    ASSERT_EQ(adapter->initLivePlayer(7, config).code, 0) << config;
    const Calls made = take();
    // The last call is the setMute that follows every start, so startPlay is the one before it.
    EXPECT_EQ(made[made.size() - 2], "startPlay(\"" + std::string(c.url) + "\"," + std::to_string(c.type) + ")")
        << config;
  }
}

// When both keys are there, "muted" decides: false with "muteAudio" true turns the sound on. A key
// left out of an update keeps its value. "contain" is sent as 1 and "fillCrop" as 2, while "cover"
// sends no render mode at all.
TEST_F(PlayerAdapterTest, MuteAndRenderModeAreSentWhenTheyChangeAndMutedWins) {
  struct Case {
    const char* initKeys;
    const char* updateKeys;
    Calls atInit;    // after the bindings, before any start
    Calls atUpdate;  // the update's calls besides isPlaying
  } cases[] = {
      {R"("muted":true,"muteAudio":false)", "", {"setMute(true)", "setMuteVideo(false)", "setRenderMode(1)"}, {}},
      {R"("muteAudio":true)", R"("muteAudio":true)", {"setMute(true)", "setMuteVideo(false)", "setRenderMode(1)"}, {}},
      {R"("muteAudio":true)",
       R"("muted":false,"muteAudio":true)",
       {"setMute(true)", "setMuteVideo(false)", "setRenderMode(1)"},
       {"setMute(false)"}},
      {R"("muteVideo":true,"objectFit":"fillCrop")",
       R"("muteVideo":false,"objectFit":"contain")",
       {"setMute(false)", "setMuteVideo(true)", "setRenderMode(2)"},
       {"setMuteVideo(false)", "setRenderMode(1)"}},
      {R"("objectFit":"cover")", R"("objectFit":"cover")", {"setMute(false)", "setMuteVideo(false)"}, {}},
      {R"("objectFit":"cover")",
       R"("objectFit":"contain")",
       {"setMute(false)", "setMuteVideo(false)"},
       {"setRenderMode(1)"}},
      {R"("objectFit":"fillCrop")",
       R"("objectFit":"fillCrop")",
       {"setMute(false)", "setMuteVideo(false)", "setRenderMode(2)"},
       {}},
  };
  for (const Case& c : cases) {
    auto adapter = makeAdapter();
    // The comma is added only when keys follow, since a trailing one would spoil the JSON.
    const std::string sep = *c.initKeys ? "," : "";
    ASSERT_EQ(
        adapter->initLivePlayer(7, std::string(R"({"playUrl":"rtmp://h/s","mode":1)") + sep + c.initKeys + "}").code,
        0);
    EXPECT_EQ(take(), withBindings(c.atInit)) << c.initKeys;
    const std::string usep = *c.updateKeys ? "," : "";
    ASSERT_EQ(
        adapter->updateLivePlayer(std::string(R"({"playUrl":"rtmp://h/s","mode":1)") + usep + c.updateKeys + "}").code,
        0);
    // An update asks isPlaying() even when nothing changed; with the same URL and play type, no
    // start or stop follows.
    Calls expected = c.atUpdate;
    expected.push_back("isPlaying()");
    EXPECT_EQ(take(), expected) << c.updateKeys;
  }
}

// Only the lower bound is given, so the 1.0 for the upper one is the adapter's own starting value.
TEST_F(PlayerAdapterTest, CacheTextCarriesBothBoundsTheRetryCountAndAutomaticAdjustment) {
  auto adapter = makeAdapter();
  ASSERT_EQ(adapter->initLivePlayer(7, R"({"playUrl":"rtmp://h/s","mode":1,"minCache":0.5})").code, 0);
  const Calls made = take();
  ASSERT_EQ(made.size(), kBindings.size() + 4);
  // Four bindings and three settings come first, so the cache text is the eighth call, at index 7.
  const Json::Value call = lpt::readFakeSdkCalls(log_, object_)[kBindings.size() + 3];
  ASSERT_EQ(call["call"].asString(), "setConfig");
  const std::string text = call["args"][0].asString();
  // Python's own JSON reader is the reference for what the library receives.
  const auto check = vantel::testing::runProcess(
      {"/usr/bin/python3", "-c",
       "import json,sys\n"
       "t=sys.stdin.read()\n"
       "v=json.loads(t)\n"
       "assert t.endswith('\\n') and t.count('\\n')==1, 'one line'\n"
       "assert t.rstrip('\\n')==json.dumps(v,separators=(',',':'),sort_keys=True), 'compact and sorted'\n"
       "assert v=={'kAutoAdjustCacheTime':True,'kConnectRetryCount':30,"
       "'kMaxAutoAdjustCacheTime':1.0,'kMinAutoAdjustCacheTime':0.5}, v\n"
       "assert type(v['kConnectRetryCount']) is int\n"
       "print('ok')\n"},
      {.input = text});
  // A failed assertion ends the script before it prints "ok". The script checks the type of the
  // retry count separately because 30 == 30.0 in Python.
  EXPECT_EQ(check.out, "ok\n") << check.describe() << "\ntext: " << text;

  // The text goes out whenever a cache key is present, changed or not; the
  // stored bounds stay.
  ASSERT_EQ(adapter->updateLivePlayer(R"({"playUrl":"rtmp://h/s","mode":1,"maxCache":3})").code, 0);
  EXPECT_EQ(take(), (Calls{"setConfig(\"{\\\"kAutoAdjustCacheTime\\\":true,\\\"kConnectRetryCount\\\":30,"
                           "\\\"kMaxAutoAdjustCacheTime\\\":3.0,\\\"kMinAutoAdjustCacheTime\\\":0.5}\\n\")",
                           "isPlaying()"}));
}

// A new URL sends the three settings again; a new play type alone does not. A stop is sent only if
// the library says it is playing, but the start follows either way while autoplay is on. The
// updates without the key show that autoplay stays on from init. The empty URL is still handed to
// startPlay, with type 0.
TEST_F(PlayerAdapterTest, UpdateRestartsOnlyForANewUrlOrPlayType) {
  struct Case {
    const char* name;
    bool playing;
    const char* update;
    Calls expected;
  } cases[] = {
      {"same url and type while playing", true, R"({"playUrl":"http://h/a.flv","mode":1})", {"isPlaying()"}},
      {"new url while playing",
       true,
       R"({"playUrl":"http://h/b.flv","mode":1})",
       {"setMute(false)", "setMuteVideo(false)", "setRenderMode(1)", "isPlaying()", "stopPlay()",
        R"(startPlay("http://h/b.flv",1))", "setMute(false)"}},
      {"new type while playing",
       true,
       R"({"playUrl":"http://h/a.flv","mode":2})",
       {"isPlaying()", "stopPlay()", R"(startPlay("http://h/a.flv",2))", "setMute(false)"}},
      {"new url while stopped",
       false,
       R"({"playUrl":"http://h/b.flv","mode":1})",
       {"setMute(false)", "setMuteVideo(false)", "setRenderMode(1)", "isPlaying()", R"(startPlay("http://h/b.flv",1))",
        "setMute(false)"}},
      {"empty url while playing: the type change stops it",
       true,
       R"({"playUrl":"","mode":1})",
       {"setMute(false)", "setMuteVideo(false)", "setRenderMode(1)", "isPlaying()", "stopPlay()", R"(startPlay("",0))",
        "setMute(false)"}},
      {"autoplay off",
       true,
       R"({"playUrl":"http://h/b.flv","mode":1,"autoplay":false})",
       {"setMute(false)", "setMuteVideo(false)", "setRenderMode(1)", "isPlaying()", "stopPlay()"}},
  };
  for (const Case& c : cases) {
    auto adapter = makeAdapter();
    ASSERT_EQ(adapter->initLivePlayer(7, R"({"playUrl":"http://h/a.flv","mode":1,"autoplay":true})").code, 0);
    mark();
    // Fixes what isPlaying() answers, whatever start or stop came before.
    control(std::string(R"({"op":"playing","value":)") + (c.playing ? "true" : "false") + "}");
    EXPECT_EQ(adapter->updateLivePlayer(c.update).code, 0) << c.name;
    EXPECT_EQ(take(), c.expected) << c.name;
  }
}

// The rows share one adapter, so their order matters: "mute" toggles, and the second one turns the
// sound back on. Before init the codes differ, -1 for an operation and -2 for an update, though
// the text is the same. Operation names match by exact case, so "Play" is an invalid command.
TEST_F(PlayerAdapterTest, OperationsAndTheirResults) {
  auto adapter = makeAdapter();
  // Before init every operation is refused without a call.
  EXPECT_EQ(adapter->operateLivePlayer("play", "").code, -1);
  EXPECT_EQ(adapter->operateLivePlayer("play", "").message, "uninited livePlayer");
  EXPECT_EQ(adapter->updateLivePlayer(R"({"playUrl":"x","mode":1})").code, -2);
  EXPECT_EQ(adapter->updateLivePlayer(R"({"playUrl":"x","mode":1})").message, "uninited livePlayer");
  EXPECT_EQ(take(), Calls{});
  ASSERT_EQ(adapter->initLivePlayer(7, R"({"playUrl":"http://h/a.flv","mode":1})").code, 0);
  mark();
  struct Case {
    const char* name;
    int code;
    const char* message;
    Calls calls;
  } cases[] = {
      {"play", 0, "Success", {R"(startPlay("http://h/a.flv",1))", "setMute(false)"}},
      {"stop", 0, "Success", {"stopPlay()"}},
      {"pause", -1, "window not support pause", {}},
      {"resume", -1, "window not support resume", {}},
      {"mute", 0, "Success", {"setMute(true)"}},
      {"mute", 0, "Success", {"setMute(false)"}},
      {"snapshot", -1, "window not support snapshot", {}},
      {"Play", -4, "invalid operate command", {}},
      {"", -1, "operateName == ", {}},
  };
  for (const Case& c : cases) {
    const auto r = adapter->operateLivePlayer(c.name, R"({"ignored":1})");
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
    EXPECT_EQ(take(), c.calls) << c.name;
  }
}

// The URL is looked for before the mode: without the first the code is -2, without the second -3.
// Keys match by exact case, so "PlayUrl" counts as missing.
TEST_F(PlayerAdapterTest, MissingUrlOrModeFailsAfterTheUrlWasTaken) {
  auto adapter = makeAdapter();
  auto r = adapter->initLivePlayer(7, R"({"mode":1,"autoplay":true})");
  EXPECT_EQ(r.code, -2);
  EXPECT_EQ(r.message, "url can't not find");
  EXPECT_EQ(take(), kBindings);
  r = adapter->initLivePlayer(7, R"({"PlayUrl":"http://h/a.flv","mode":1})");
  EXPECT_EQ(r.code, -2);
  take();

  ASSERT_EQ(adapter->initLivePlayer(7, R"({"playUrl":"http://h/a.flv","mode":1})").code, 0);
  r = adapter->initLivePlayer(7, R"({"playUrl":"http://h/b.flv","muted":true})");
  EXPECT_EQ(r.code, -3);
  EXPECT_EQ(r.message, "mode can't not find");
  // Nothing after the mode was applied; the URL stayed taken with play type
  // 0, and the adapter is still inited from the first init.
  take();
  EXPECT_EQ(adapter->operateLivePlayer("play", "").code, 0);
  // Type 0 despite the ".flv", because the type depends on the mode that was missing.
  // setMute(false) shows that "muted" in the failed configuration was not taken.
  EXPECT_EQ(take(), (Calls{R"(startPlay("http://h/b.flv",0))", "setMute(false)"}));
}

// The first init sets every option away from its default, so that the second one shows which of
// them uninit resets.
TEST_F(PlayerAdapterTest, UninitUnbindsStopsAndResetsSomeSettings) {
  auto adapter = makeAdapter();
  ASSERT_EQ(adapter
                ->initLivePlayer(7, R"({"playUrl":"http://h/a.flv","mode":1,"autoplay":true,"muted":true,
      "muteVideo":true,"objectFit":"contain","minCache":3,"maxCache":4,"needEvent":true,"needAudioVolumeNotify":true})")
                .code,
            0);
  mark();
  adapter->uninitLivePlayer();
  // The listeners are removed before the stop, so the library has none left to call when playing
  // ends.
  EXPECT_EQ(take(), (Calls{"setEventListener(null)", "setVideoFrameListener(null,1)",
                           "setAudioVolumeEvaluationListener(null)", "stopPlay()"}));
  EXPECT_EQ(adapter->updateLivePlayer(R"({"playUrl":"x","mode":1})").code, -2);
  EXPECT_EQ(adapter->operateLivePlayer("stop", "").code, -1);

  // Event forwarding is off again and the id is -1 until the next init.
  adapter->onNetStatus("after uninit", 0);
  EXPECT_EQ(journal_->statuses, 0);

  // Muted, autoplay, objectFit ("fillCrop" now) and the cache bounds were
  // reset; muteVideo and the volume switch kept theirs.
  ASSERT_EQ(adapter->initLivePlayer(7, R"({"playUrl":"http://h/a.flv","mode":1,"maxCache":2})").code, 0);
  // No startPlay, because autoplay was reset. Render mode 2 differs from the 1 a new adapter
  // sends. The lower bound is 0.2 kept as a float and widened to double, hence the long digits.
  EXPECT_EQ(take(), withBindings({"setMute(false)", "setMuteVideo(true)", "setRenderMode(2)",
                                  "setConfig(\"{\\\"kAutoAdjustCacheTime\\\":true,\\\"kConnectRetryCount\\\":30,"
                                  "\\\"kMaxAutoAdjustCacheTime\\\":2.0,"
                                  "\\\"kMinAutoAdjustCacheTime\\\":0.20000000298023224}\\n\")"}));
}

// Text that does not parse, or has something after the document, is a parse error. Valid JSON that
// is no object, or has a value of the wrong type, is a value error; so is a mode of 1e12, which
// does not fit an int.
TEST_F(PlayerAdapterTest, BadJsonAndWrongValueTypesFailWithMinusOne) {
  struct Case {
    const char* config;
    const char* message;
  } cases[] = {
      {"not json", "jsonParams parse error"},
      {"{\"playUrl\":\"u\",", "jsonParams parse error"},
      {R"({"playUrl":"u","mode":1} trailing)", "jsonParams parse error"},
      {"[1,2]", "jsonParams value error"},
      {"5", "jsonParams value error"},
      {R"({"playUrl":{"a":1},"mode":1})", "jsonParams value error"},
      {R"({"playUrl":"u","mode":"one"})", "jsonParams value error"},
      {R"({"playUrl":"u","mode":1e12})", "jsonParams value error"},
      {R"({"playUrl":"u","mode":1,"autoplay":"yes"})", "jsonParams value error"},
      {R"({"playUrl":"u","mode":1,"muted":[true]})", "jsonParams value error"},
      {R"({"playUrl":"u","mode":1,"objectFit":{}})", "jsonParams value error"},
      {R"({"playUrl":"u","mode":1,"minCache":"0.5"})", "jsonParams value error"},
      {R"({"playUrl":"u","mode":1,"needEvent":"on"})", "jsonParams value error"},
  };
  for (const Case& c : cases) {
    auto adapter = makeAdapter();
    lp::AdapterResult r;
    EXPECT_NO_THROW(r = adapter->initLivePlayer(7, c.config)) << c.config;
    EXPECT_EQ(r.code, -1) << c.config;
    EXPECT_EQ(r.message, c.message) << c.config;
    // The same through update, after a good init; the URL stays.
    ASSERT_EQ(adapter->initLivePlayer(7, R"({"playUrl":"rtmp://h/s","mode":1})").code, 0);
    EXPECT_NO_THROW(r = adapter->updateLivePlayer(c.config)) << c.config;
    EXPECT_EQ(r.code, -1) << c.config;
    take();
    EXPECT_EQ(adapter->operateLivePlayer("play", "").code, 0);
    // In most rows "playUrl" is well formed and a later key is wrong, yet the old URL still plays.
    // A wrong type thus leaves the URL alone, unlike a missing mode, which comes after the URL was
    // taken.
    EXPECT_EQ(take().front(), R"(startPlay("rtmp://h/s",0))") << c.config;
  }
}

// The refusal comes late in init: the settings have already gone to the library, but the adapter
// does not count as inited.
TEST_F(PlayerAdapterTest, RoomUrlsAreRefusedAfterTheOtherSettingsWereApplied) {
  const std::string room = std::string("room://") + lp::kLiveServiceHost + "?roomid=12&sign=x";
  auto adapter = makeAdapter();
  auto r = adapter->initLivePlayer(7, R"({"playUrl":")" + room + R"(","mode":1,"autoplay":true,"muted":true})");
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.message, "url format error");
  EXPECT_EQ(take(), withBindings({"setMute(true)", "setMuteVideo(false)", "setRenderMode(1)"}));
  EXPECT_EQ(adapter->operateLivePlayer("play", "").code, -1);  // not inited

  // A room URL of another host, or one without the "?", is no room URL here.
  ASSERT_EQ(adapter->initLivePlayer(7, R"({"playUrl":"room://other.example?x=1","mode":1})").code, 0);
  take();
  // Update to a room URL while playing: success, the old stream stops and
  // nothing starts; "play" refuses it.
  EXPECT_EQ(adapter->updateLivePlayer(R"({"playUrl":")" + room + R"(","mode":1,"autoplay":true})").code, 0);
  // setMute(true) comes from the refused first init. Its "muted" was stored, and neither later
  // configuration names the key.
  EXPECT_EQ(take(), (Calls{"setMute(true)", "setMuteVideo(false)", "setRenderMode(1)", "isPlaying()", "stopPlay()"}));
  r = adapter->operateLivePlayer("play", "");
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.message, "url format error");
  EXPECT_EQ(take(), Calls{});
}

TEST_F(PlayerAdapterTest, StopEventsPostTheStopAndEventsGoOutOnlyWhenAsked) {
  // Declared before the adapter, so that it is destroyed after it; the adapter's poster points
  // here.
  PostedWork work;
  auto adapter = makeAdapter(work.poster());
  ASSERT_EQ(adapter->initLivePlayer(9, R"({"playUrl":"http://h/a.flv","mode":1,"autoplay":true})").code, 0);
  mark();
  // 2006 and -2301 each queue a stop, 2003 does not, which makes the two tasks counted below. The
  // null text must be accepted.
  adapter->onEvent(2006, "ended", 0);
  adapter->onEvent(-2301, nullptr, 0);
  adapter->onEvent(2003, "first frame", 0);
  adapter->onNetStatus("net", 0);
  // The stops wait for the main thread; nothing was forwarded (needEvent off).
  EXPECT_EQ(take(), Calls{});
  EXPECT_EQ(work.tasks.size(), 2u);
  work.runAll();
  EXPECT_EQ(take(), (Calls{"stopPlay()", "stopPlay()"}));
  EXPECT_TRUE(journal_->lines.empty());

  ASSERT_EQ(adapter->updateLivePlayer(R"({"playUrl":"http://h/a.flv","mode":1,"needEvent":true})").code, 0);
  adapter->onEvent(2006, nullptr, 0);
  adapter->onEvent(1003, "connected", 0);
  adapter->onNetStatus(nullptr, 0);
  adapter->onNetStatus("bitrate 800", 0);
  // A null text is forwarded as an empty string, so these lines end in a space. The 9 is the
  // player id given to init.
  EXPECT_EQ(journal_->lines,
            (std::vector<std::string>{"event 9 2006 ", "event 9 1003 connected", "status 9 ", "status 9 bitrate 800"}));
  // A stop still queued when the adapter is gone does nothing.
  adapter.reset();
  // Drops the calls made by the destruction itself, so that the last check sees only what the
  // queued stop would do.
  take();
  work.runAll();
  EXPECT_EQ(take(), Calls{});
}

// Pictures are forwarded although "needEvent" was not asked for; that switch holds back only
// events and status.
TEST_F(PlayerAdapterTest, FramesReachTheCallbackAsTheLibraryGaveThem) {
  auto adapter = makeAdapter();
  ASSERT_EQ(adapter->initLivePlayer(5, R"({"playUrl":"rtmp://h/s","mode":1})").code, 0);
  // 640 x 360 pixels at one and a half bytes each make 345600.
  std::vector<uint8_t> picture(345600, 0x40);
  HnLiveSdkVideoFrame frame{};
  frame.format = 1;
  frame.data = picture.data();
  frame.length = 345600;
  frame.width = 640;
  frame.height = 360;
  adapter->onVideoFrame(&frame, 0);
  adapter->onVideoFrame(nullptr, 0);
  EXPECT_EQ(journal_->frames, 1);
  // The pointer is the library's own, so the picture is passed on without a copy.
  EXPECT_EQ(journal_->lastFrame.data, picture.data());
  EXPECT_EQ(journal_->lastFrame.length, 345600);
  EXPECT_EQ(journal_->lastFrame.width, 640);
  EXPECT_EQ(journal_->lastFrame.height, 360);
  // Once the callback's last share is gone, pictures go nowhere.
  callback_.reset();
  adapter->onVideoFrame(&frame, 0);
  EXPECT_EQ(journal_->frames, 1);
  EXPECT_TRUE(journal_->destroyed);
}

TEST_F(PlayerAdapterTest, DestructionGivesThePlayerBackToTheLibrary) {
  auto adapter = makeAdapter();
  const std::string name = object_;
  adapter.reset();
  // Reads the log for all objects, so the destroy call must be the very last one the library
  // received, and for this player.
  const auto all = lpt::readFakeSdkCalls(log_);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back()["call"].asString(), "destroyHnLivePlayer2");
  EXPECT_EQ(all.back()["obj"].asString(), name);
}
