// The pusher adapter against the fake library: what each configuration,
// operation and device call makes the library do, what it answers, and
// which work the library's events move to the main thread.
#include "plugins/liveplayer/HnLivePushJSAdapter.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "plugins/liveplayer/testing/AdapterCallbackRecorder.h"
#include "plugins/liveplayer/testing/FakeSdkSession.h"
#include "plugins/liveplayer/testing/PostedWork.h"
#include "support/testing/TempDir.h"

namespace lp = liveplayer;
namespace lpt = liveplayer::testing;
using Calls = std::vector<std::string>;

namespace {

// config() and bindings() both use this text, but the startPush calls expected in the first test
// spell the URL out again, so a change here has to be made there too.
const char* const kPushUrl = "rtmp://h/live/s";

// The keys are pasted in as raw text and not checked, so they must be complete JSON members
// without outer braces or a leading comma. Empty keys drop the comma as well, leaving an object
// with pushUrl alone; "mode":1 yields that object with a second member after the comma.
std::string config(const std::string& keys) {
  return std::string(R"({"pushUrl":")") + kPushUrl + "\"" + (keys.empty() ? "" : ",") + keys + "}";
}

// What every init with a new URL binds, after setPusherId.
Calls bindings(int mode) {
  // The order counts, because tests compare whole call lists: URL first, then the two listeners,
  // then the mode. The second argument of setPushMode is 0 in each expected call.
  return {std::string("setPushUrl(\"") + kPushUrl + "\")", "setEventListener(true)", "setVideoFrameListener(true)",
          "setPushMode(" + std::to_string(mode) + ",0)"};
}

// The first list comes in by value and serves as the result, so the caller's lists, such as a
// row's expected calls, stay as they were and calls can be nested.
Calls concat(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Members are built in the order they are declared: the directory has to exist before the fake
// session is given a file in it, and on the way out the session goes before the directory does.
class PusherAdapterTest : public ::testing::Test {
 protected:
  std::unique_ptr<lp::HnLivePushJSAdapter> makeAdapter(lp::MainThreadPoster poster = {}) {
    auto adapter = std::make_unique<lp::HnLivePushJSAdapter>(std::move(poster));
    // Each adapter gets a recorder of its own, but they all write to the one journal of the test.
    // Lines from an earlier adapter therefore stay visible after a second one is made, which the
    // test of failed switches relies on.
    callback_ = std::make_shared<lpt::AdapterCallbackRecorder>(journal_);
    adapter->setPushListener(callback_);
    fake_.followNewest("pusher");
    return adapter;
  }
  // Init with the keys; the calls it made are taken.
  std::unique_ptr<lp::HnLivePushJSAdapter> initialised(const std::string& keys, lp::MainThreadPoster poster = {}) {
    auto adapter = makeAdapter(std::move(poster));
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot be used in
    // a function that returns one. After a failed init the test goes on with the adapter, and the
    // message shows the keys that were used.
    EXPECT_EQ(adapter->initLivePusher(3, config(keys)).code, 0) << keys;
    // Without the mark, the next take() in the test would begin with setPusherId, the bindings and
    // whatever else init called.
    fake_.mark();
    return adapter;
  }
  // The list is raw JSON too: an array of name and id objects, an empty array, or null. Tests tell
  // the last two apart, because the adapter answers them differently.
  void cameras(const std::string& list) { fake_.control(R"({"op":"cameras","list":)" + list + "}"); }
  std::vector<std::string> journalLines() {
    // Events are journalled from the library's thread as well, so the lines are copied while the
    // lock is held and the caller compares a copy that can no longer change.
    std::lock_guard lock(journal_->mutex);
    return journal_->lines;
  }

  vantel::testing::TempDir dir_;
  lpt::FakeSdkSession fake_{dir_.file("calls.jsonl")};
  std::shared_ptr<lpt::AdapterCallbackRecorder::Journal> journal_ =
      std::make_shared<lpt::AdapterCallbackRecorder::Journal>();
  std::shared_ptr<lpt::AdapterCallbackRecorder> callback_;
};

}  // namespace

// Covers both ways into the same start sequence. With autopush, init goes on by itself from
// isPushing to cameras, preview, microphone and push; without it, init stops after isPushing and
// the later "start" makes the same five calls. The setConfig text is compared literally, with its
// keys in alphabetical order and its closing newline.
TEST_F(PusherAdapterTest, InitAppliesTheConfigurationAndStartsCameraMicrophoneAndPushWhenAutopush) {
  cameras(R"([{"name":"c0","id":"id0"},{"name":"c1","id":"id1"}])");
  auto adapter = makeAdapter();
  const auto result = adapter->initLivePusher(
      3, config(R"("mode":6,"videoWidth":1280,"videoHeight":720,"maxBitrate":20000,"autopush":true)"));
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.message, "Success");
  // 20000 is held to 18000; the unset minimum is left out.
  EXPECT_EQ(fake_.take(),
            concat(concat({"setPusherId(3)"}, bindings(6)),
                   {R"(setConfig("{\"kMaxVideoBitrate\":18000,\"kVideoEncHeight\":720,\"kVideoEncWidth\":1280}\n"))",
                    "isPushing()", "cameraDevices()", "startCameraPreview()", "startAudioCapture()",
                    R"(startPush("rtmp://h/live/s"))"}));
  // Without autopush nothing starts until "start".
  auto quiet = makeAdapter();
  ASSERT_EQ(quiet->initLivePusher(4, config("")).code, 0);
  EXPECT_EQ(fake_.take(), concat(concat({"setPusherId(4)"}, bindings(0)), {"isPushing()"}));
  // The second argument must not end up in startPush, which gets the URL stored at init.
  ASSERT_EQ(quiet->operateLivePusher("start", "ignored").code, 0);
  EXPECT_EQ(fake_.take(), (Calls{"isPushing()", "cameraDevices()", "startCameraPreview()", "startAudioCapture()",
                                 R"(startPush("rtmp://h/live/s"))"}));
}

// Each row does one init and one update with the same URL, so the update is expected to bind
// nothing again. Values stored by the init decide what the update sends: a value that matches the
// stored one stays silent.
TEST_F(PusherAdapterTest, EncoderSizeAspectAndBitratesApplyOnlyInModeSix) {
  struct Case {
    const char* name;
    const char* initKeys;
    // In mode 6 a missing size goes out as 640 x 360. Bitrates are limited and put in order before
    // they are sent: 20000 and 100 become 18000 and 200, and a minimum of 900 with a maximum of
    // 500 goes out as maximum 900, minimum 500.
    Calls atInit;  // between the bindings and isPushing
    const char* updateKeys;
    // A missing size is not filled in here. A changed aspect calls setVideoQuality with the stored
    // maximum bitrate, so 800 from init comes back as its third argument, while a stored 0 becomes
    // 600. Aspect 3 counts as unchanged after an init without one, aspect 9 is ignored, and a size
    // change in the same update goes out in place of the aspect.
    Calls atUpdate;  // before isPushing
  } cases[] = {
      {"no mode reads as 0", "", {}, R"("mode":1)", {"setPushMode(1,0)"}},
      {"size on init, not on update beyond 1920",
       R"("mode":6,"videoWidth":1280,"videoHeight":720)",
       {R"(setConfig("{\"kVideoEncHeight\":720,\"kVideoEncWidth\":1280}\n"))"},
       R"("mode":6,"videoWidth":2000,"videoHeight":720)",
       {}},
      {"bitrates held to 18000 and 200",
       R"("mode":6,"maxBitrate":20000,"minBitrate":100)",
       {R"(setConfig("{\"kMaxVideoBitrate\":18000,\"kMinVideoBitrate\":200,\"kVideoEncHeight\":360,\"kVideoEncWidth\":640}\n"))"},
       R"("mode":6,"maxBitrate":20000,"minBitrate":100)",
       {}},
      {"bitrates swapped",
       R"("mode":6,"minBitrate":900,"maxBitrate":500)",
       {R"(setConfig("{\"kMaxVideoBitrate\":900,\"kMinVideoBitrate\":500,\"kVideoEncHeight\":360,\"kVideoEncWidth\":640}\n"))"},
       R"("mode":6,"minBitrate":600,"maxBitrate":900)",
       {R"(setConfig("{\"kMaxVideoBitrate\":900,\"kMinVideoBitrate\":600}\n"))"}},
      {"mode 1 stores no bitrate",
       R"("mode":1,"maxBitrate":900)",
       {},
       R"("mode":6,"minBitrate":300)",
       {"setPushMode(6,0)"}},
      {"aspect 1",
       R"("mode":6,"maxBitrate":800)",
       {R"(setConfig("{\"kMaxVideoBitrate\":800,\"kVideoEncHeight\":360,\"kVideoEncWidth\":640}\n"))"},
       R"("mode":6,"aspect":1)",
       {"setVideoQuality(62,0,800,15)"}},
      {"aspect 2, bitrate 0 reads as 600",
       R"("mode":6,"maxBitrate":0)",
       {R"(setConfig("{\"kMaxVideoBitrate\":0,\"kVideoEncHeight\":360,\"kVideoEncWidth\":640}\n"))"},
       R"("mode":6,"aspect":2)",
       {"setVideoQuality(108,0,600,15)"}},
      {"aspect 4",
       R"("mode":6,"maxBitrate":800)",
       {R"(setConfig("{\"kMaxVideoBitrate\":800,\"kVideoEncHeight\":360,\"kVideoEncWidth\":640}\n"))"},
       R"("mode":6,"aspect":4)",
       {"setVideoQuality(108,1,800,15)"}},
      {"aspect unchanged",
       R"("mode":6,"maxBitrate":800)",
       {R"(setConfig("{\"kMaxVideoBitrate\":800,\"kVideoEncHeight\":360,\"kVideoEncWidth\":640}\n"))"},
       R"("mode":6,"aspect":3)",
       {}},
      {"unknown aspect",
       R"("mode":6,"maxBitrate":800)",
       {R"(setConfig("{\"kMaxVideoBitrate\":800,\"kVideoEncHeight\":360,\"kVideoEncWidth\":640}\n"))"},
       R"("mode":6,"aspect":9)",
       {}},
      {"aspect with a size change sends the size",
       R"("mode":6)",
       {R"(setConfig("{\"kVideoEncHeight\":360,\"kVideoEncWidth\":640}\n"))"},
       R"("mode":6,"aspect":1,"videoWidth":960,"videoHeight":540)",
       {R"(setConfig("{\"kVideoEncHeight\":540,\"kVideoEncWidth\":960}\n"))"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new adapter for each row, since values stored by one row would alter what counts as a
    // change in the next.
    auto adapter = makeAdapter();
    ASSERT_EQ(adapter->initLivePusher(3, config(c.initKeys)).code, 0);
    const std::string initKeys = c.initKeys;
    // The expected mode is found by searching the row's text, so a row must write "mode":6 or
    // "mode":1 without a space; anything else is expected to bind mode 0.
    const int mode = initKeys.find("\"mode\":6") != std::string::npos   ? 6
                     : initKeys.find("\"mode\":1") != std::string::npos ? 1
                                                                        : 0;
    EXPECT_EQ(fake_.take(), concat(concat(concat({"setPusherId(3)"}, bindings(mode)), c.atInit), {"isPushing()"}));
    ASSERT_EQ(adapter->updateLivePusher(config(c.updateKeys)).code, 0);
    EXPECT_EQ(fake_.take(), concat(c.atUpdate, {"isPushing()"}));
  }
  // A size beyond 1920 was stored all the same: going back to 1280 x 720 is a change.
  auto adapter = initialised(R"("mode":6,"videoWidth":1280,"videoHeight":720)");
  // Neither update names a height, so the 720 in the expected setConfig is the one stored at init.
  // The first update contributes only its isPushing().
  ASSERT_EQ(adapter->updateLivePusher(config(R"("mode":6,"videoWidth":2000)")).code, 0);
  ASSERT_EQ(adapter->updateLivePusher(config(R"("mode":6,"videoWidth":1280)")).code, 0);
  EXPECT_EQ(fake_.take(), (Calls{"isPushing()", R"(setConfig("{\"kVideoEncHeight\":720,\"kVideoEncWidth\":1280}\n"))",
                                 "isPushing()"}));
}

// Most rows show that a value equal to the stored one is not sent. The local mirror differs:
// "enable" goes out again when repeated, and a text other than "enable" or "disable" sends
// nothing. Names are matched with their case, so "PUSHURL" and "Mode" have no effect.
TEST_F(PusherAdapterTest, MirrorsFaceFiltersAndAudioSwitchesGoOutWhenTheyChange) {
  struct Case {
    const char* name;
    const char* initKeys;
    const char* updateKeys;
    // Beauty is what triggers setBeautyStyle: with whiteness 4 stored at init, an update to beauty
    // 8 sends (0,8,4,2), while a new whiteness beside an unchanged beauty sends nothing. Switching
    // the microphone off also mutes, even when the same update says muted is false.
    Calls atUpdate;  // before isPushing
  } cases[] = {
      {"local mirror on twice", R"("localMirror":"enable")", R"("localMirror":"enable")", {"setLocalMirror(true)"}},
      {"local mirror off", "", R"("localMirror":"disable")", {"setLocalMirror(false)"}},
      {"local mirror, another text", "", R"("localMirror":"auto")", {}},
      {"remote mirror", "", R"("remoteMirror":true)", {"setMirror(true)"}},
      {"mirror wins over remoteMirror", "", R"("remoteMirror":true,"mirror":false)", {}},
      {"mirror unchanged", R"("mirror":true)", R"("mirror":true)", {}},
      {"beauty sends both levels", R"("whiteness":4)", R"("beauty":8)", {"setBeautyStyle(0,8,4,2)"}},
      {"whiteness alone is kept, not sent", "", R"("whiteness":1)", {}},
      {"beauty unchanged", R"("beauty":7)", R"("beauty":7,"whiteness":9)", {}},
      {"AGC on", "", R"("enableAGC":true)", {R"(setConfig("{\"kEnableAgc\":true}\n"))"}},
      {"AGC unchanged", R"("enableAGC":true)", R"("enableAGC":true)", {}},
      {"ANS on", "", R"("enableANS":true)", {R"(setConfig("{\"kEnableAns\":true}\n"))"}},
      {"microphone off wins over muted",
       "",
       R"("enableMic":false,"muted":false)",
       {"stopAudioCapture()", "setMute(true)"}},
      {"muted alone", "", R"("muted":true)", {"setMute(true)"}},
      {"keys that are not read",
       "",
       R"("orientation":1,"audioQuality":2,"backgroundImage":"b","backgroundMD5":"m","backgroundMute":true,)"
       R"("needBGMEvent":true,"watermarkLeft":1,"watermarkTop":2,"watermarkWidth":3,"PUSHURL":"x","Mode":6)",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto adapter = initialised(c.initKeys);
    ASSERT_EQ(adapter->updateLivePusher(config(c.updateKeys)).code, 0);
    EXPECT_EQ(fake_.take(), concat(c.atUpdate, {"isPushing()"}));
  }
  // At init everything present is sent, the unchanged values too.
  auto adapter = makeAdapter();
  ASSERT_EQ(
      adapter->initLivePusher(3, config(R"("enableAGC":false,"muted":false,"beauty":5,"localMirror":"enable")")).code,
      0);
  // The calls follow the adapter's own order, not that of the keys: the local mirror comes last in
  // the JSON and goes out first. Beauty 5 has no call in the list; init keeps the level for later
  // comparison, as the "beauty unchanged" row shows.
  EXPECT_EQ(fake_.take(), concat(concat({"setPusherId(3)"}, bindings(0)),
                                 {"setLocalMirror(true)", R"(setConfig("{\"kEnableAgc\":false}\n"))", "setMute(false)",
                                  "isPushing()"}));
}

TEST_F(PusherAdapterTest, CameraSwitchingCyclesAndSelectsById) {
  cameras(R"([{"name":"c0","id":"id0"},{"name":"c1","id":"id1"},{"name":"c2","id":"id2"}])");
  auto adapter = initialised("");
  // The first switch selects id0 and not id1, so the cycle starts before the first camera. After
  // id2 it wraps round to id0.
  for (const char* id : {"id0", "id1", "id2", "id0"}) {
    EXPECT_EQ(adapter->operateLivePusher("switchCamera", "").code, 0);
    EXPECT_EQ(fake_.take(), (Calls{"cameraDevices()", "setCurrentCamera(\"" + std::string(id) + "\")"}));
  }
  // By id: the second; then the cycle goes on from it.
  EXPECT_EQ(adapter->switchCamera("id1").message, "switchCamera suc!");
  EXPECT_EQ(adapter->operateLivePusher("switchCamera", "").code, 0);
  EXPECT_EQ(fake_.take(),
            (Calls{"cameraDevices()", R"(setCurrentCamera("id1"))", "cameraDevices()", R"(setCurrentCamera("id2"))"}));

  struct Case {
    const char* name;
    const char* list;
    std::function<lp::AdapterResult()> call;
    int code;
    const char* message;
  } cases[] = {
      {"unknown id", "null", [&] { return adapter->switchCamera("nope"); }, -1, "switchCamera err, pid is not exit"},
      {"empty id", "null", [&] { return adapter->switchCamera(""); }, -1, "switchCamera err, select device pid == "},
      {"unknown microphone", "null", [&] { return adapter->switchMicrophone("m9"); }, -1,
       "switchMicrophone err, pid is not exit"},
      {"empty camera list", "[]", [&] { return adapter->operateLivePusher("switchCamera", ""); }, -1,
       "not find camera device"},
      {"no camera list", "null", [&] { return adapter->operateLivePusher("switchCamera", ""); }, 0, "Success"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is set just before the call because the adapter asks for cameraDevices() on every
    // switch. When cycling, an empty array is an error, but null still answers Success.
    cameras(c.list);
    const auto result = c.call();
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.message, c.message);
  }
  // The microphone chosen next has a null name, so the switch has to succeed on the id alone.
  fake_.control(R"({"op":"microphones","list":[{"name":"m0","id":"m0"},{"name":null,"id":"m1"}]})");
  EXPECT_EQ(adapter->switchMicrophone("m1").message, "switchMicrophone suc!");
  // Before init, the switches refuse.
  auto fresh = makeAdapter();
  EXPECT_EQ(fresh->switchCamera("id0").message, "switchCamera err, m_bInited == false");
  EXPECT_EQ(fresh->switchMicrophone("m0").message, "switchMicrophone err, m_bInited == false");
}

TEST_F(PusherAdapterTest, FailedSwitchesRaiseDeviceEventsWhenEventsAreWanted) {
  auto adapter = initialised(R"("needEvent":true)");
  adapter->switchCamera("nope");
  adapter->switchMicrophone("nope");
  // Each line holds the pusher id given to init, the event code and the same text the switch
  // returned: -1301 for the camera, -1302 for the microphone.
  EXPECT_EQ(journalLines(), (std::vector<std::string>{"event 3 -1301 switchCamera err, pid is not exit",
                                                      "event 3 -1302 switchMicrophone err, pid is not exit"}));
  auto quiet = initialised("");
  quiet->switchCamera("nope");
  // The journal still holds the two lines of the first adapter; a count that stays at 2 shows that
  // the one without needEvent added none.
  EXPECT_EQ(journalLines().size(), 2u);
}

TEST_F(PusherAdapterTest, DeviceListsAreTheirTextByteForByte) {
  struct Case {
    const char* list;
    // The id is written as "pid" and a null name as an empty string. An empty array gives a null
    // member and a closing newline, whereas a null list gives a bare {} without one.
    const char* text;
  } cases[] = {
      {R"([{"name":"c0","id":"id0"},{"name":"c1","id":"id1"}])",
       "{\"mic_device_list\":[{\"name\":\"c0\",\"pid\":\"id0\"},{\"name\":\"c1\",\"pid\":\"id1\"}]}\n"},
      {R"([{"name":null,"id":"x\"y"}])", "{\"mic_device_list\":[{\"name\":\"\",\"pid\":\"x\\\"y\"}]}\n"},
      {"[]", "{\"mic_device_list\":null}\n"},
      {"null", "{}"},
  };
  auto adapter = initialised("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    cameras(c.list);
    // Both device kinds get the same list because both must produce the same text, cameras too
    // being listed under "mic_device_list".
    fake_.control(std::string(R"({"op":"microphones","list":)") + c.list + "}");
    EXPECT_EQ(adapter->enumCameraDevices(), c.text);
    EXPECT_EQ(adapter->enumMicrophoneDevices(), c.text);
  }
}

TEST_F(PusherAdapterTest, OperationsAnswerByNameAndState) {
  auto fresh = makeAdapter();
  EXPECT_EQ(fresh->operateLivePusher("start", "").code, -3);
  EXPECT_EQ(fresh->operateLivePusher("start", "").message, "uninited livePusher");
  // An update before init answers -2, while an operation answers -3.
  EXPECT_EQ(fresh->updateLivePusher(config("")).code, -2);

  // With autopush, init fails when the camera list is empty, so one camera has to be there first.
  cameras(R"([{"name":"c0","id":"id0"}])");
  auto adapter = initialised(R"("autopush":true)");
  struct Case {
    const char* name;
    bool pushing;
    int code;
    std::string message;
    // Names that are unknown or not supported are refused before the library is asked anything,
    // hence their empty lists. The preview operations ask isPushing() first and stop there while
    // pushing. "startPreview" stops a running preview before starting it, and "start" while
    // pushing succeeds without starting anything.
    Calls calls;
  } cases[] = {
      {"", false, -2, "operateName == null", {}},
      {"pause", false, -1, "window not support pause", {}},
      {"toggleTorch", false, -1, "window not support toggleTorch", {}},
      {"setBGMVolume", false, -1, "window not support setBGMVolume", {}},
      {"Start", false, -4, "invalid operate command", {}},
      {"startPreview", true, -1, "do not support startPreview when pushing", {"isPushing()"}},
      {"stopPreview", true, -1, "do not support stopPreview when pushing", {"isPushing()"}},
      {"stopPreview", false, 0, "Success", {"isPushing()", "stopCameraPreview()"}},
      {"startPreview", false, 0, "Success", {"isPushing()", "stopCameraPreview()", "startCameraPreview()"}},
      {"stop", false, 0, "Success", {"stopCameraPreview()", "stopAudioCapture()", "stopPush()"}},
      {"start", true, 0, "Success", {"isPushing()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each row, since all rows share one adapter and would otherwise depend on what
    // the row before left behind.
    fake_.control(std::string(R"({"op":"pushing","value":)") + (c.pushing ? "true" : "false") + "}");
    const auto result = adapter->operateLivePusher(c.name, "");
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(fake_.take(), c.calls);
  }
  adapter->uninitLivePusher();
  // Capture stops first, then both listeners are cleared, and only then does the push stop.
  // Afterwards the adapter answers like one that was never initialised.
  EXPECT_EQ(fake_.take(), (Calls{"stopCameraPreview()", "stopAudioCapture()", "setEventListener(null)",
                                 "setVideoFrameListener(null)", "stopPush()"}));
  EXPECT_EQ(adapter->operateLivePusher("start", "").code, -3);
}

TEST_F(PusherAdapterTest, ConfigurationsTheAdapterCannotReadFailAndNothingThrows) {
  struct Case {
    // The whole text, not a fragment for config(), because several rows break the outer object
    // itself. Valid JSON that is not an object, such as [1,2], counts as a parse error, as does
    // text after a complete object; a member of the wrong type is a value error.
    const char* json;
    int code;
    const char* message;
  } cases[] = {
      {"not json", -1, "jsonParams parse error"},
      {R"({"pushUrl":"rtmp://h/a"} tail)", -1, "jsonParams parse error"},
      {"[1,2]", -1, "jsonParams parse error"},
      {R"({"mode":6})", -2, "url can't not find"},
      {R"({"pushUrl":{}})", -1, "jsonParams value error"},
      {R"({"pushUrl":"rtmp://h/a","mode":"six"})", -1, "jsonParams value error"},
      {R"({"pushUrl":"rtmp://h/a","autopush":{}})", -1, "jsonParams value error"},
      {R"({"pushUrl":"rtmp://h/a","mode":6,"videoWidth":[1]})", -1, "jsonParams value error"},
      {R"({"pushUrl":"rtmp://h/a","localMirror":{}})", -1, "jsonParams value error"},
      {R"({"pushUrl":"room://live.pelora.hollund.com?id=1"})", -1, "url format error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto adapter = makeAdapter();
    const auto init = adapter->initLivePusher(3, c.json);
    EXPECT_EQ(init.code, c.code);
    EXPECT_EQ(init.message, c.message);
    // The update needs an adapter that was initialised properly. On a fresh one it would answer -2
    // whatever the text, which is also the code for a missing URL.
    auto updated = initialised("");
    const auto update = updated->updateLivePusher(c.json);
    EXPECT_EQ(update.code, c.code);
    EXPECT_EQ(update.message, c.message);
  }
}

TEST_F(PusherAdapterTest, WithoutACameraCaptureFailsInitAndSaysSo) {
  cameras("[]");
  auto adapter = makeAdapter();
  const auto result = adapter->initLivePusher(3, config(R"("autopush":true,"needEvent":true)"));
  EXPECT_EQ(result.code, -1);
  EXPECT_EQ(result.message, "can not find camera device");
  EXPECT_EQ(journalLines(), std::vector<std::string>{"event 3 -1301 can not find camera device"});
  // The failed init leaves the adapter uninitialised, so an update is refused even with a good
  // configuration.
  EXPECT_EQ(adapter->updateLivePusher(config("")).code, -2);
}

TEST_F(PusherAdapterTest, TheLibrarysEventsHaveTheirWorkDoneOnTheMainThread) {
  cameras(R"([{"name":"c0","id":"id0"}])");
  // Declared before the adapter so that it is destroyed after it, as the adapter's poster comes
  // from here.
  lpt::PostedWork work;
  auto adapter = initialised(R"("autopush":true,"needEvent":true)", work.poster());
  struct Case {
    const char* event;
    // Counts queued tasks, not useful ones: an event with an unreadable message or an unknown
    // camera still queues a task, which then finds nothing to do. Event 1001 queues none.
    size_t posted;
    // For event 1024, EVT_PARAM1 carries a camera's name, which is looked up in the device list:
    // "c0" leads to setCurrentCamera with "id0" and a preview restart, while "c9" matches nothing.
    Calls calls;
  } cases[] = {
      {R"({"id":1024,"msg":"{\"EVT_PARAM1\":\"c0\"}"})",
       1,
       {R"(setCurrentCamera("id0"))", "stopCameraPreview()", "startCameraPreview()"}},
      {R"({"id":1024,"msg":"{\"EVT_PARAM1\":\"c9\"}"})", 1, {}},
      {R"({"id":1024,"msg":"not json"})", 1, {}},
      {R"({"id":1024,"msg":"{\"EVT_PARAM1\":7}"})", 1, {}},
      {R"({"id":1024,"msg":null})", 1, {}},
      {R"({"id":1023,"msg":"{\"EVT_PARAM1\":\"c0\"}"})", 1, {}},
      {R"({"id":-1307,"msg":"stopped"})", 1, {"stopCameraPreview()", "stopAudioCapture()", "stopPush()"}},
      {R"({"id":1001,"msg":"pushing"})", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    fake_.control(std::string(R"({"op":"raise","target":"pusher","event":)") + c.event + "}");
    // The event is handled on another thread, so the join has to come before the checks; otherwise
    // they could look at the calls and the queue too early.
    fake_.control(R"({"op":"join"})");
    // Nothing ran on the library's thread.
    EXPECT_EQ(fake_.take(), Calls{});
    EXPECT_EQ(work.tasks.size(), c.posted);
    // Running the tasks also empties the queue, which is why each row can compare its size with a
    // count of its own.
    work.runAll();
    const auto records = fake_.callRecords();
    for (const auto& record : records) EXPECT_FALSE(record["sdkThread"].asBool()) << record["call"].asString();
    EXPECT_EQ(fake_.take(), c.calls);
    // A camera restart leaves the preview running for the next row.
    if (std::string(c.event).find("-1307") != std::string::npos) adapter->operateLivePusher("startPreview", "");
    // Drops the calls of the extra startPreview, so the next row's check for no calls starts from
    // nothing.
    fake_.mark();
  }
  // Every event reached the page too, from the library's thread.
  EXPECT_EQ(journalLines().size(), std::size(cases));
  EXPECT_EQ(journalLines().back(), "event 3 1001 pushing");
  // Work still queued when the adapter goes does nothing.
  fake_.control(R"({"op":"raise","target":"pusher","event":{"id":-1313,"msg":null}})");
  fake_.control(R"({"op":"join"})");
  adapter->uninitLivePusher();
  // The task is still queued while its adapter is destroyed, so when it runs it must notice this
  // and not touch the object. The mark that follows hides the calls made by uninit, leaving only
  // what the task itself would do.
  adapter.reset();
  fake_.mark();
  work.runAll();
  EXPECT_EQ(fake_.take(), Calls{});
}
