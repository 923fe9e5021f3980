// The Windows player facade on a recording core player: what it forwards,
// what it adds (render keys, the window, the prepare-requested flag), its
// render manager and its presenter, with and without internal rendering.

#include "media/core/player/RkWindowsPlayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/player/RkEnhancementVideoRenderManager.h"
#include "media/core/player/RkPlayerInitConfigKeys.h"
#include "media/core/player/RkWindowsPlayerInitConfig.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/RkMediaTrackInfo.h"
#include "platform/window/Window.h"
#include "support/testing/TempDir.h"

namespace {

// Records every call as "name(arguments)" and answers each with a fresh
// number, so a test can see that the facade hands back exactly that answer.
class RecordingCorePlayer final : public IRkCorePlayer {
 public:
  // Tests clear this list between steps and then compare it whole, so a surplus call to the core
  // fails as surely as a missing one.
  std::vector<std::string> calls;
  // Kept in 64 bits so that the wide answers can be compared in full.
  int64_t lastResult = 0;
  // Works only for methods that pass their own name to answer(), such as prepare, setOptionLong or
  // setVideoSurface. The others pass "x", so forcing "start", for instance, would change nothing.
  std::map<std::string, int32_t> forced;  // call name -> result
  RkPlayerInitConfig* lastConfig = nullptr;
  // The latest pointer argument from whichever method stored one last. Methods that don't store a
  // pointer leave the old value, so a test that reads it has to know which call came last.
  void* lastPointer = nullptr;
  // What snapshots answer; only its address counts.
  RkFrame* snapshot = reinterpret_cast<RkFrame*>(&lastResult);

// The do/while wrapper makes the macro a single statement that takes a semicolon. It is undefined
// again at the end of the class.
#define RK_RECORD(name, args)                  \
  do {                                         \
    calls.push_back(std::string(name) + args); \
  } while (0)
  // Has to run after RK_RECORD, since the number comes from the length of the list: the first call
  // after a clear answers 1000 + 1 = 1001, the second 1002. A forced result replaces the number,
  // and lastResult keeps whichever was given.
  int32_t answer(const char* name) {
    auto f = forced.find(name);
    lastResult = f != forced.end() ? f->second : 1000 + static_cast<int64_t>(calls.size());
    return static_cast<int32_t>(lastResult);
  }
  // A 64-bit answer that does not fit 32 bits.
  int64_t answer64() {
    // As the first call after a clear this gives 1001 * 4000000000 = 4004000000000. A facade that
    // passed the answer through a 32-bit integer would return something else.
    answer("x");
    lastResult *= 4'000'000'000LL;
    return lastResult;
  }
  // A std::string must not be built from a null pointer, so null is recorded as a word.
  static std::string str(const char* s) { return s ? s : "null"; }
  // Writes the entries in the map's own order, not the caller's: headers given as B, A are
  // expected as "A=1;B=2;".
  static std::string headers(const RkHttpHeaderMap& h) {
    std::string out;
    for (const auto& [k, v] : h) out += k + "=" + v + ";";
    return out;
  }

  int32_t setInitConfig(RkPlayerInitConfig* c) override {
    // Only the address is kept, to show which configuration object the facade passed on; the
    // caller still owns it.
    lastConfig = c;
    RK_RECORD("setInitConfig", "()");
    return answer("setInitConfig");
  }
  int32_t setDataSource(const char* u) override {
    RK_RECORD("setDataSource", "(" + str(u) + ")");
    return answer("setDataSource");
  }
  int32_t setDataSourceWithHttpHeader(const char* u, RkHttpHeaderMap h) override {
    RK_RECORD("setDataSourceWithHttpHeader", "(" + str(u) + "," + headers(h) + ")");
    return answer("x");
  }
  int32_t prepare() override {
    RK_RECORD("prepare", "()");
    return answer("prepare");
  }
  int32_t prepareAsync() override {
    RK_RECORD("prepareAsync", "()");
    return answer("prepareAsync");
  }
  int32_t start() override {
    RK_RECORD("start", "()");
    return answer("x");
  }
  int32_t pause() override {
    RK_RECORD("pause", "()");
    return answer("x");
  }
  int32_t stop() override {
    RK_RECORD("stop", "()");
    return answer("x");
  }
  int32_t reset() override {
    RK_RECORD("reset", "()");
    return answer("x");
  }
  int32_t release() override {
    RK_RECORD("release", "()");
    return answer("x");
  }
  int32_t seekToAsync(int64_t p, int32_t m, int64_t o) override {
    RK_RECORD("seekToAsync", "(" + std::to_string(p) + "," + std::to_string(m) + "," + std::to_string(o) + ")");
    return answer("x");
  }
  int32_t switchDefinitionAsync(const char* d, RkHttpHeaderMap h, int32_t m, int64_t o) override {
    // Recorded under a name with a trailing H, because both overloads share one name and the list
    // could not tell them apart otherwise.
    RK_RECORD("switchDefinitionAsyncH",
              "(" + str(d) + "," + headers(h) + "," + std::to_string(m) + "," + std::to_string(o) + ")");
    return answer("x");
  }
  int32_t switchDefinitionAsync(const char* d, int32_t m, int64_t o) override {
    RK_RECORD("switchDefinitionAsync", "(" + str(d) + "," + std::to_string(m) + "," + std::to_string(o) + ")");
    return answer("x");
  }
  int32_t addSubtitleTrackSource(const char* u, const char* n) override {
    RK_RECORD("addSubtitleTrackSource", "(" + str(u) + "," + str(n) + ")");
    return answer("x");
  }
  int32_t addSubtitleTrackSourceWithHttpHeader(const char*, const char*, const RkHttpHeaderMap&) override {
    // Only the fact of the call is recorded; the arguments are dropped, so a test can't check them
    // through this method.
    RK_RECORD("addSubtitleTrackSourceWithHttpHeader", "()");
    return answer("x");
  }
  int32_t addAudioTrackSource(const char* u, const char* n) override {
    RK_RECORD("addAudioTrackSource", "(" + str(u) + "," + str(n) + ")");
    return answer("x");
  }
  int32_t addAudioTrackSourceWithHttpHeader(const char*, const char*, const RkHttpHeaderMap&) override {
    RK_RECORD("addAudioTrackSourceWithHttpHeader", "()");
    return answer("x");
  }
  int32_t selectTrackAsync(int32_t i, int64_t o) override {
    RK_RECORD("selectTrackAsync", "(" + std::to_string(i) + "," + std::to_string(o) + ")");
    return answer("x");
  }
  int32_t deselectTrackAsync(int32_t i, int64_t o) override {
    RK_RECORD("deselectTrackAsync", "(" + std::to_string(i) + "," + std::to_string(o) + ")");
    return answer("x");
  }
  int32_t getTrackCount() override {
    RK_RECORD("getTrackCount", "()");
    return answer("x");
  }
  int32_t getTrackInfo(int32_t i, RkMediaTrackInfo* out) override {
    // The structure is not filled in. Tests compare its address to see that the caller's own
    // object reached the core.
    lastPointer = out;
    RK_RECORD("getTrackInfo", "(" + std::to_string(i) + ")");
    return answer("x");
  }
  int32_t selectProgram(int32_t i, int64_t o) override {
    RK_RECORD("selectProgram", "(" + std::to_string(i) + "," + std::to_string(o) + ")");
    return answer("x");
  }
  int32_t getProgramCount() override {
    RK_RECORD("getProgramCount", "()");
    return answer("x");
  }
  int32_t getProgramInfo(int32_t i, RkProgramInfo* out) override {
    lastPointer = out;
    RK_RECORD("getProgramInfo", "(" + std::to_string(i) + ")");
    return answer("x");
  }
  int32_t setOptionLong(int32_t id, int64_t a, int64_t b) override {
    RK_RECORD("setOptionLong", "(" + std::to_string(id) + "," + std::to_string(a) + "," + std::to_string(b) + ")");
    return answer("setOptionLong");
  }
  int32_t setOptionObject(int32_t id, void* o) override {
    lastPointer = o;
    RK_RECORD("setOptionObject", "(" + std::to_string(id) + ")");
    return answer("x");
  }
  int32_t setAudioVolume(float v) override {
    RK_RECORD("setAudioVolume", "(" + std::to_string(v) + ")");
    return answer("x");
  }
  int32_t setAudioMute(bool m) override {
    RK_RECORD("setAudioMute", std::string("(") + (m ? "1" : "0") + ")");
    return answer("x");
  }
  int32_t setPlaybackRate(float r) override {
    RK_RECORD("setPlaybackRate", "(" + std::to_string(r) + ")");
    return answer("x");
  }
  int32_t setAudioNormalizeVolumeParams(const char* p) override {
    RK_RECORD("setAudioNormalizeVolumeParams", "(" + str(p) + ")");
    return answer("x");
  }
  int32_t setVideoSurface(void* s) override {
    lastPointer = s;
    // The surface goes to lastPointer and not into the text, which keeps the expected string free
    // of an address that changes from run to run.
    RK_RECORD("setVideoSurface", "()");
    return answer("setVideoSurface");
  }
  int32_t setVideoSurfaceWithType(void*, int32_t) override {
    RK_RECORD("setVideoSurfaceWithType", "()");
    return answer("x");
  }
  int32_t setVideoGravity(int32_t) override {
    RK_RECORD("setVideoGravity", "()");
    return answer("x");
  }
  int32_t setLoopback(bool l, int64_t a, int64_t b) override {
    RK_RECORD("setLoopback",
              std::string("(") + (l ? "1" : "0") + "," + std::to_string(a) + "," + std::to_string(b) + ")");
    return answer("x");
  }
  int32_t setMessageCallback(IRkPlayerMessageCallback* c) override {
    lastPointer = c;
    RK_RECORD("setMessageCallback", "()");
    return answer("x");
  }
  int32_t setAudioFrameCallback(IRkAudioFrameCallback* c) override {
    lastPointer = c;
    RK_RECORD("setAudioFrameCallback", "()");
    return answer("x");
  }
  int32_t setVideoFrameCallback(IRkVideoFrameCallback* c) override {
    lastPointer = c;
    RK_RECORD("setVideoFrameCallback", "()");
    // Can be forced, unlike the other callback setters, because the facade's Init needs a 0 from
    // this call.
    return answer("setVideoFrameCallback");
  }
  int32_t setSubtitleFrameCallback(IRkSubtitleFrameCallback* c) override {
    lastPointer = c;
    RK_RECORD("setSubtitleFrameCallback", "()");
    return answer("x");
  }
  int32_t setDemuxerCallback(IRkPlayerDemuxerCallback* c) override {
    lastPointer = c;
    RK_RECORD("setDemuxerCallback", "()");
    return answer("x");
  }
  // Returns nothing and so leaves lastResult untouched.
  void setEventRecordCallback(const std::weak_ptr<IRkPlayerEventRecordCallback>&) override {
    RK_RECORD("setEventRecordCallback", "()");
  }
  int32_t setPostProcessFrameCallback(IRkPostProcessFrameCallback* c) override {
    lastPointer = c;
    RK_RECORD("setPostProcessFrameCallback", "()");
    return answer("x");
  }
  int32_t setExternalAVSyncClockGetter(IRkExternalAVSyncClockGetter* g) override {
    lastPointer = g;
    RK_RECORD("setExternalAVSyncClockGetter", "()");
    return answer("x");
  }
  int64_t getPropertyLong(int32_t id) override {
    RK_RECORD("getPropertyLong", "(" + std::to_string(id) + ")");
    return answer64();  // needs 64 bits
  }
  void getPropertyString(int32_t id, std::string* out) override {
    // There is no result to compare, which is why this method is checked on its own after the
    // forwarding table.
    lastPointer = out;
    RK_RECORD("getPropertyString", "(" + std::to_string(id) + ")");
  }
  int32_t getVideoWidth() override {
    RK_RECORD("getVideoWidth", "()");
    return answer("x");
  }
  int32_t getVideoHeight() override {
    RK_RECORD("getVideoHeight", "()");
    return answer("x");
  }
  int64_t getDurationMs() override {
    RK_RECORD("getDurationMs", "()");
    return answer64();
  }
  int64_t getCurrentPositionMs() override {
    RK_RECORD("getCurrentPositionMs", "()");
    return answer64();
  }
  int64_t getAvailablePlayDurationMs() override {
    RK_RECORD("getAvailablePlayDurationMs", "()");
    return answer64();
  }
  int64_t getBufferedSizeBytes() override {
    RK_RECORD("getBufferedSizeBytes", "()");
    return answer64();
  }
  RkFrame* getSnapshot(int32_t f, int32_t w, int32_t h) override {
    RK_RECORD("getSnapshot", "(" + std::to_string(f) + "," + std::to_string(w) + "," + std::to_string(h) + ")");
    // Called only to renew lastResult. The pointer returned is fixed, so the table's row first
    // compares the pointer and then hands back lastResult as proof of a match.
    answer("x");
    return snapshot;
  }
  RkFrame* getSubtitleSnapshot(int32_t, int32_t, int32_t) override {
    RK_RECORD("getSubtitleSnapshot", "()");
    answer("x");
    return snapshot;
  }
  int64_t getAVSyncClock() override {
    RK_RECORD("getAVSyncClock", "()");
    return answer64();
  }
  int32_t getPlayerId() override {
    RK_RECORD("getPlayerId", "()");
    return answer("x");
  }
  // This method and the three after it give fixed or empty answers and leave no record, so a call
  // to one of them would not show in a test's list.
  int64_t getLastPacketPosition() override { return 0; }
  RkPlayerReportParams getReportParams() override { return {}; }
  RkPlayerReportCounters getReportCounters() override { return {}; }
  RkPlayerReportCounters takeReportCounters() override { return {}; }
#undef RK_RECORD
};

// Gives a test a facade in its starting mode, with a render manager, on top of a recorder whose
// list is already empty.
struct FacadeOnRecorder {
  FacadeOnRecorder() {
    // Init builds the core through this function, which wraps the recorder in the owning pointer
    // and leaves a plain one behind for the test. The answer is forced to 0 before Init can make
    // the call; the usual running number would be 1001 and not the 0 that stands for success.
    EXPECT_TRUE(facade.Init([this](int32_t) {
      recorder = new RecordingCorePlayer();
      recorder->forced["setVideoFrameCallback"] = 0;  // the core takes the render manager
      return RkWindowsPlayer::CorePlayerPtr(recorder);
    }));
    // Keeps what Init itself asked of the core before the list is cleared, so one test can check
    // it and the others start from nothing.
    initCalls = recorder->calls;
    recorder->calls.clear();
  }
  // Valid only as long as the facade lives.
  RecordingCorePlayer* recorder = nullptr;  // owned by the facade
  std::vector<std::string> initCalls;
  RkWindowsPlayer facade;
};

TEST(RkWindowsPlayer, ForwardingSlotsPassArgumentsAndResultsUnchanged) {
  FacadeOnRecorder f;
  RkWindowsPlayer& p = f.facade;
  RecordingCorePlayer& r = *f.recorder;
  // Switching the mode makes calls to the core as well; the loop clears the list before each row,
  // so they don't disturb the comparison.
  ASSERT_TRUE(p.SetMode(0));  // the frame callbacks go to the core only without a render manager
  int64_t object = 5;
  RkMediaTrackInfo track;
  RkProgramInfo program;
  std::string text;
  int token = 0;
  // An address with no callback object behind it. That works because the recorder only stores such
  // pointers and does not call through them; a facade that used one would break the test.
  auto* any = reinterpret_cast<IRkPlayerMessageCallback*>(&token);
  // What the rows' calls reach: the rows are plain function pointers.
  struct Slots {
    // A lambda converts to a plain function pointer only if it captures nothing, so everything a
    // row touches comes in through these references.
    RkWindowsPlayer& p;
    RecordingCorePlayer& r;
    RkMediaTrackInfo& track;
    RkProgramInfo& program;
    int64_t& object;
    int& token;
    IRkPlayerMessageCallback* any;
  } slots{p, r, track, program, object, token, any};
  const struct {
    // All results are widened to 64 bits so that one column serves both sizes. Arguments such as
    // 1LL << 40, recorded as 1099511627776, would expose a facade that narrows them.
    int64_t (*call)(Slots&);
    const char* recorded;
    // Null means that the row passes no pointer worth checking.
    void* pointer;
  } cases[] = {
      {[](Slots& s) -> int64_t { return s.p.setDataSource("a.mp4"); }, "setDataSource(a.mp4)", nullptr},
      {[](Slots& s) -> int64_t {
         // The headers are given as B, A on purpose; the recorded text shows them sorted.
         return s.p.setDataSourceWithHttpHeader("h.mp4", {{"B", "2"}, {"A", "1"}});
       },
       "setDataSourceWithHttpHeader(h.mp4,A=1;B=2;)", nullptr},
      {[](Slots& s) -> int64_t { return s.p.start(); }, "start()", nullptr},
      {[](Slots& s) -> int64_t { return s.p.pause(); }, "pause()", nullptr},
      {[](Slots& s) -> int64_t { return s.p.reset(); }, "reset()", nullptr},
      {[](Slots& s) -> int64_t { return s.p.release(); }, "release()", nullptr},
      {[](Slots& s) -> int64_t { return s.p.seekToAsync(-5, 3, 1LL << 40); }, "seekToAsync(-5,3,1099511627776)",
       nullptr},
      {[](Slots& s) -> int64_t {
         return s.p.switchDefinitionAsync("hd", {{"K", "V"}}, 2, 8);
       },
       "switchDefinitionAsyncH(hd,K=V;,2,8)", nullptr},
      {[](Slots& s) -> int64_t { return s.p.switchDefinitionAsync("sd", 1, 9); }, "switchDefinitionAsync(sd,1,9)",
       nullptr},
      {[](Slots& s) -> int64_t { return s.p.addSubtitleTrackSource("e.srt", "en"); },
       "addSubtitleTrackSource(e.srt,en)", nullptr},
      {[](Slots& s) -> int64_t { return s.p.addAudioTrackSource("f.m4a", "fr"); }, "addAudioTrackSource(f.m4a,fr)",
       nullptr},
      {[](Slots& s) -> int64_t { return s.p.selectTrackAsync(2, -3); }, "selectTrackAsync(2,-3)", nullptr},
      {[](Slots& s) -> int64_t { return s.p.deselectTrackAsync(4, 5); }, "deselectTrackAsync(4,5)", nullptr},
      {[](Slots& s) -> int64_t { return s.p.getTrackCount(); }, "getTrackCount()", nullptr},
      {[](Slots& s) -> int64_t { return s.p.getTrackInfo(1, &s.track); }, "getTrackInfo(1)", &track},
      {[](Slots& s) -> int64_t { return s.p.selectProgram(6, 7); }, "selectProgram(6,7)", nullptr},
      {[](Slots& s) -> int64_t { return s.p.getProgramCount(); }, "getProgramCount()", nullptr},
      {[](Slots& s) -> int64_t { return s.p.getProgramInfo(0, &s.program); }, "getProgramInfo(0)", &program},
      {[](Slots& s) -> int64_t { return s.p.setOptionLong(800, -1, 1LL << 33); }, "setOptionLong(800,-1,8589934592)",
       nullptr},
      {[](Slots& s) -> int64_t { return s.p.setOptionObject(1000, &s.object); }, "setOptionObject(1000)", &object},
      {[](Slots& s) -> int64_t { return s.p.setAudioVolume(0.25f); }, "setAudioVolume(0.250000)", nullptr},
      {[](Slots& s) -> int64_t { return s.p.setAudioMute(true); }, "setAudioMute(1)", nullptr},
      {[](Slots& s) -> int64_t { return s.p.setPlaybackRate(1.5f); }, "setPlaybackRate(1.500000)", nullptr},
      {[](Slots& s) -> int64_t { return s.p.setAudioNormalizeVolumeParams("I=-16"); },
       "setAudioNormalizeVolumeParams(I=-16)", nullptr},
      {[](Slots& s) -> int64_t { return s.p.setLoopback(true, 1, 2); }, "setLoopback(1,1,2)", nullptr},
      {[](Slots& s) -> int64_t { return s.p.setMessageCallback(s.any); }, "setMessageCallback()", &token},
      {[](Slots& s) -> int64_t {
         return s.p.setAudioFrameCallback(reinterpret_cast<IRkAudioFrameCallback*>(&s.token));
       },
       "setAudioFrameCallback()", &token},
      {[](Slots& s) -> int64_t {
         return s.p.setVideoFrameCallback(reinterpret_cast<IRkVideoFrameCallback*>(&s.token));
       },
       "setVideoFrameCallback()", &token},
      {[](Slots& s) -> int64_t {
         return s.p.setSubtitleFrameCallback(reinterpret_cast<IRkSubtitleFrameCallback*>(&s.token));
       },
       "setSubtitleFrameCallback()", &token},
      {[](Slots& s) -> int64_t {
         return s.p.setDemuxerCallback(reinterpret_cast<IRkPlayerDemuxerCallback*>(&s.token));
       },
       "setDemuxerCallback()", &token},
      {[](Slots& s) -> int64_t {
         return s.p.setPostProcessFrameCallback(reinterpret_cast<IRkPostProcessFrameCallback*>(&s.token));
       },
       "setPostProcessFrameCallback()", &token},
      {[](Slots& s) -> int64_t {
         return s.p.setExternalAVSyncClockGetter(reinterpret_cast<IRkExternalAVSyncClockGetter*>(&s.token));
       },
       "setExternalAVSyncClockGetter()", &token},
      {[](Slots& s) -> int64_t { return s.p.getPropertyLong(206); }, "getPropertyLong(206)", nullptr},
      {[](Slots& s) -> int64_t { return s.p.getVideoWidth(); }, "getVideoWidth()", nullptr},
      {[](Slots& s) -> int64_t { return s.p.getVideoHeight(); }, "getVideoHeight()", nullptr},
      {[](Slots& s) -> int64_t { return s.p.getDurationMs(); }, "getDurationMs()", nullptr},
      {[](Slots& s) -> int64_t { return s.p.getCurrentPositionMs(); }, "getCurrentPositionMs()", nullptr},
      {[](Slots& s) -> int64_t { return s.p.getAvailablePlayDurationMs(); }, "getAvailablePlayDurationMs()", nullptr},
      {[](Slots& s) -> int64_t { return s.p.getBufferedSizeBytes(); }, "getBufferedSizeBytes()", nullptr},
      {[](Slots& s) -> int64_t { return s.p.getSnapshot(3, 64, 32) == s.r.snapshot ? s.r.lastResult : -1; },
       "getSnapshot(3,64,32)", nullptr},
      {[](Slots& s) -> int64_t { return s.p.getAVSyncClock(); }, "getAVSyncClock()", nullptr},
      {[](Slots& s) -> int64_t { return s.p.getPlayerId(); }, "getPlayerId()", nullptr},
  };
  for (const auto& c : cases) {
    // With an empty list each row's call answers 1001, or 1001 * 4000000000 where the result has
    // 64 bits. The exception is setVideoFrameCallback, which FacadeOnRecorder has forced to 0.
    r.calls.clear();
    // Without this a pointer left by the row before could pass for this row's.
    r.lastPointer = nullptr;
    const int64_t result = c.call(slots);
    // Exactly one call is allowed, and a mismatch ends the test, since the result below would then
    // belong to some other call.
    ASSERT_EQ(r.calls, std::vector<std::string>{c.recorded});
    EXPECT_EQ(result, r.lastResult) << c.recorded;
    if (c.pointer) {
      EXPECT_EQ(r.lastPointer, c.pointer) << c.recorded;
    }
  }
  r.calls.clear();
  p.getPropertyString(0, &text);
  EXPECT_EQ(r.calls, std::vector<std::string>{"getPropertyString(0)"});
  EXPECT_EQ(r.lastPointer, &text);
  // The presenter is the player object itself seen through another base class. The cast may shift
  // the address, so the comparison is made between pointers of the presenter type.
  EXPECT_EQ(p.getPresenter(), static_cast<IRkWindowsPresenter*>(&p));
}

TEST(RkWindowsPlayer, SetInitConfigRewritesRenderKeysAndForwardsTheInnerConfiguration) {
  FacadeOnRecorder f;
  // With a render manager in place, Init registers for both kinds of frames, video first.
  EXPECT_EQ(f.initCalls, (std::vector<std::string>{"setVideoFrameCallback()", "setSubtitleFrameCallback()"}));
  // A null configuration is refused by the facade, and the next line shows that the core was not
  // asked.
  EXPECT_EQ(f.facade.setInitConfig(nullptr), 11000012);
  EXPECT_TRUE(f.recorder->calls.empty());
  RkEnhancementVideoRenderManager* manager = f.facade.renderManagerForTesting();
  ASSERT_NE(manager, nullptr);
  RkWindowsPlayerInitConfig config;
  config.setInt(rk_init_config::videoRendererType, 106);
  // A failure of the core has to come back unchanged, yet the key changes checked below are
  // expected all the same.
  f.recorder->forced["setInitConfig"] = 11000013;
  EXPECT_EQ(f.facade.setInitConfig(&config), 11000013);
  // The facade unwraps the caller's configuration and passes the inner object by address, not a
  // copy.
  EXPECT_EQ(f.recorder->lastConfig, &config.initConfig());
  EXPECT_EQ(manager->deviceTypes(), std::vector<int>{106});
  // The rewrite happens in the caller's own configuration: 106 went to the manager and -1 took its
  // place. That is why the test sets the key again before each further call.
  EXPECT_EQ(config.getInt(rk_init_config::videoRendererType), -1);
  // With the core's own renderer off, frames have to leave it through callbacks, so both keys
  // below are switched for the manager.
  EXPECT_TRUE(config.getBool(rk_init_config::bEnableVideoFrameCallback));
  EXPECT_EQ(config.getInt(rk_init_config::subtitleOutputType), 1);

  // Not a renderer type: the manager's list stays, the core still renders nothing.
  config.setInt(rk_init_config::videoRendererType, 0);
  f.facade.setInitConfig(&config);
  // The 106 is left over from the first call; the 0 was not taken over, though the key was still
  // turned into -1.
  EXPECT_EQ(manager->deviceTypes(), std::vector<int>{106});
  EXPECT_EQ(config.getInt(rk_init_config::videoRendererType), -1);

  // Without a render manager the type is the core's.
  ASSERT_TRUE(f.facade.SetMode(0));
  // The key has held -1 since the previous call, so it needs a real type again to show that it is
  // now left alone.
  config.setInt(rk_init_config::videoRendererType, 106);
  f.facade.setInitConfig(&config);
  EXPECT_EQ(config.getInt(rk_init_config::videoRendererType), 106);
}

// With the render manager, prepare makes its device on the window and hands
// it to the core (option 800) before the core prepares; without a window it
// fails and the mode is locked until stop.
TEST(RkWindowsPlayer, PrepareMakesTheManagersDeviceAndHandsItToTheCore) {
  // Declared before the facade and therefore destroyed after it.
  vantel::testing::TempDir dir;
  ::setenv("VANTEL_RUNTIME_DIR", (dir.path() + "/rt").c_str(), 1);
  FacadeOnRecorder f;
  RkWindowsPlayer& p = f.facade;
  // No window has been set yet, so prepare stops with this code before anything reaches the core.
  EXPECT_EQ(p.prepare(), 11000001);
  EXPECT_TRUE(f.recorder->calls.empty());
  // The failed prepare is enough to lock the mode, and asking for the mode already in force is
  // refused as well.
  EXPECT_FALSE(p.SetMode(0));
  EXPECT_FALSE(p.SetMode(1));
  p.stop();
  // Drops whatever stop recorded.
  f.recorder->calls.clear();
  EXPECT_TRUE(p.SetMode(1));

  RkWindowsPlayerInitConfig config;
  config.setInt(rk_init_config::videoRendererType, 106);
  // Has to come before prepare, because the manager makes its device from the renderer type it
  // receives here.
  p.setInitConfig(&config);
  // The window is a number, not an object: the handle passed to setHwnd is that number widened to
  // pointer size and must not be dereferenced.
  const uint32_t window = platform::window::createWindow(32, 24);
  p.setHwnd(reinterpret_cast<void*>(uintptr_t{window}));
  // setInitConfig and SetMode also leave entries; after this the list shows prepareAsync's work
  // alone.
  f.recorder->calls.clear();
  // Without the forced results the core would answer 1001 here and 1002 for prepareAsync, and the
  // 0 expected below could not come back.
  f.recorder->forced["setOptionLong"] = 0;
  f.recorder->forced["prepareAsync"] = 0;
  EXPECT_EQ(p.prepareAsync(), 0);
  // Fetched only now, since the device comes into being during prepareAsync.
  IRkVideoDevice* device = f.facade.renderManagerForTesting()->videoDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetDeviceType(), RK_VIDEO_DEVICE_GDI);
  // The device travels as an integer holding its address, in the first value of option 800. No
  // setVideoSurface appears, in contrast to the mode without a manager.
  EXPECT_EQ(f.recorder->calls,
            (std::vector<std::string>{"setOptionLong(800," + std::to_string(reinterpret_cast<intptr_t>(device)) + ",0)",
                                      "prepareAsync()"}));
  // A successful prepare locks the mode just as the failed one did.
  EXPECT_FALSE(p.SetMode(0));

  // The presenter reaches the renderer's layers.
  IRkWindowsPresenter* presenter = p.getPresenter();
  const int32_t rect[4] = {0, 0, 10, 10};
  // Layer calls depend on AddLayer having come first: layer 2 is refused here and accepted below,
  // and adding it a second time is refused again.
  EXPECT_FALSE(presenter->ShowLayer(2));
  EXPECT_TRUE(presenter->AddLayer(2));
  EXPECT_FALSE(presenter->AddLayer(2));
  EXPECT_TRUE(presenter->ShowLayer(2));
  EXPECT_TRUE(presenter->HideLayer(2));
  EXPECT_TRUE(presenter->SetLayerBlend(2, 1));
  EXPECT_TRUE(presenter->SetLayerScaleMode(2, 2));
  EXPECT_TRUE(presenter->SetLayerDisplayRect(2, rect));
  EXPECT_TRUE(presenter->SetLayerRotation(2, 90));
  EXPECT_TRUE(presenter->AddLayerFilter(2, 0));
  // The layer exists, so the refusal comes from the null data.
  EXPECT_FALSE(presenter->UpdateLayerData(2, nullptr));
  EXPECT_TRUE(presenter->RePaint());
  presenter->Resize();
  // Returns nothing; its effect shows in the next line, where layer 2 is unknown again.
  presenter->RemoveLayer(2);
  EXPECT_FALSE(presenter->ShowLayer(2));
  // Unlocks the mode. While it is locked, SetMode(0) is refused and the manager would outlive the
  // window.
  p.stop();
  f.facade.SetMode(0);  // the manager and its device go before the window
  platform::window::destroyWindow(window);
}

TEST(RkWindowsPlayer, PrepareNeedsAWindowHandsItOverFirstAndLocksTheMode) {
  FacadeOnRecorder f;
  RkWindowsPlayer& p = f.facade;
  EXPECT_TRUE(p.SetMode(0));
  // SetMode(0) passes the callbacks to the core, which leaves entries behind.
  f.recorder->calls.clear();
  EXPECT_EQ(p.prepare(), 11000001);
  EXPECT_EQ(p.prepareAsync(), 11000001);
  EXPECT_TRUE(f.recorder->calls.empty());  // the core was not asked
  // The lock holds without a render manager too, even though neither attempt got as far as the
  // core.
  EXPECT_FALSE(p.SetMode(0));

  // Stands in for a window by its address alone; with the recorder as core nothing looks behind
  // it.
  int window = 0;
  EXPECT_EQ(p.setHwnd(&window), 0);
  f.recorder->forced["setVideoSurface"] = 11000021;
  // The surface's error code comes back as prepare's own result, and the list below has no
  // prepare() entry.
  EXPECT_EQ(p.prepare(), 11000021);  // stops at the surface
  EXPECT_EQ(f.recorder->calls, std::vector<std::string>{"setVideoSurface()"});
  EXPECT_EQ(f.recorder->lastPointer, &window);

  f.recorder->calls.clear();
  f.recorder->forced["setVideoSurface"] = 0;
  // 7 is neither success nor the running number, which would be 1002 here, so it can only be the
  // core's answer to prepareAsync.
  f.recorder->forced["prepareAsync"] = 7;
  EXPECT_EQ(p.prepareAsync(), 7);
  // The surface is handed over again on each attempt, always ahead of the core's prepare.
  EXPECT_EQ(f.recorder->calls, (std::vector<std::string>{"setVideoSurface()", "prepareAsync()"}));
  EXPECT_FALSE(p.SetMode(0));
  p.stop();
  // stop lifted the lock, so the mode may be set again.
  EXPECT_TRUE(p.SetMode(0));
}

// The host's frame callbacks stay with the manager while it exists and go
// back to the core with SetMode(0); SetMode(1) makes a fresh manager.
TEST(RkWindowsPlayer, SetModeZeroHandsTheHostCallbacksToTheCore) {
  FacadeOnRecorder f;
  RkWindowsPlayer& p = f.facade;
  // Three separate variables give three distinct addresses, so a mixed-up callback would be
  // noticed.
  int video = 0, subtitles = 0, messages = 0;
  auto* hostVideo = reinterpret_cast<IRkVideoFrameCallback*>(&video);
  auto* hostSubtitles = reinterpret_cast<IRkSubtitleFrameCallback*>(&subtitles);
  // While the manager exists it answers these two itself with 0, and the empty list below shows
  // that the core hears nothing of them.
  EXPECT_EQ(p.setVideoFrameCallback(hostVideo), 0);
  EXPECT_EQ(p.setSubtitleFrameCallback(hostSubtitles), 0);
  EXPECT_TRUE(f.recorder->calls.empty());
  // Messages are not the manager's business: this callback goes to the core even while a manager
  // exists.
  p.setMessageCallback(reinterpret_cast<IRkPlayerMessageCallback*>(&messages));
  EXPECT_EQ(f.recorder->calls, std::vector<std::string>{"setMessageCallback()"});
  f.recorder->calls.clear();
  ASSERT_TRUE(p.SetMode(0));
  EXPECT_EQ(f.recorder->calls, (std::vector<std::string>{"setVideoFrameCallback()", "setSubtitleFrameCallback()"}));
  // Only the last pointer is kept. Subtitles are registered second, so the video callback's
  // address is already overwritten by now.
  EXPECT_EQ(f.recorder->lastPointer, &subtitles);
  EXPECT_EQ(f.facade.renderManagerForTesting(), nullptr);
  f.recorder->calls.clear();
  // With the manager gone the same setter goes straight through to the core.
  p.setVideoFrameCallback(hostVideo);
  EXPECT_EQ(f.recorder->calls, std::vector<std::string>{"setVideoFrameCallback()"});
  EXPECT_EQ(f.recorder->lastPointer, &video);
  f.recorder->calls.clear();
  ASSERT_TRUE(p.SetMode(1));
  ASSERT_NE(f.facade.renderManagerForTesting(), nullptr);
  // The new manager does not inherit the host's callback, so a host has to register it again after
  // SetMode(1).
  EXPECT_EQ(f.facade.renderManagerForTesting()->videoFrameCallback(), nullptr);
  // The new manager takes over the core's frame callbacks in the same order as during Init.
  EXPECT_EQ(f.recorder->calls, (std::vector<std::string>{"setVideoFrameCallback()", "setSubtitleFrameCallback()"}));
}

TEST(RkWindowsPlayer, PresenterAnswersFalseWithoutARenderManager) {
  RkCoreLogCapture capture;
  FacadeOnRecorder f;
  ASSERT_TRUE(f.facade.SetMode(0));
  // Removes the entries of SetMode(0), so the final check sees only what the presenter calls
  // cause.
  f.recorder->calls.clear();
  IRkWindowsPresenter* presenter = f.facade.getPresenter();
  const int32_t rect[4] = {0, 0, 10, 10};
  EXPECT_FALSE(presenter->StartRenderThread());
  EXPECT_FALSE(presenter->AddLayer(0));
  EXPECT_FALSE(presenter->ShowLayer(0));
  EXPECT_FALSE(presenter->HideLayer(0));
  EXPECT_FALSE(presenter->AddLayerFilter(0, 1));
  EXPECT_FALSE(presenter->RePaint());
  EXPECT_FALSE(presenter->SetLayerBlend(0, 1));
  EXPECT_FALSE(presenter->SetLayerScaleMode(0, 1));
  EXPECT_FALSE(presenter->SetLayerDisplayRect(0, rect));
  EXPECT_FALSE(presenter->SetLayerRotation(0, 90));
  EXPECT_FALSE(presenter->SetLayerFilterParam(0, 1, 2, 3));
  EXPECT_FALSE(presenter->UpdateLayerData(0, nullptr));
  // This call and the four after it return nothing; what counts is that they come back without a
  // manager and reach neither the error log nor the core.
  presenter->RemoveLayer(0);
  presenter->RemoveLayerFilter(0, 1);
  presenter->Resize();
  presenter->SetAdapter(1);
  presenter->SetFPS(30);
  int errors = 0;
  for (const RkCoreLogLine& line : capture.take()) {
    // Lines of other levels may appear in any number and are passed over.
    if (line.level == RK_LOG_LEVEL_ERROR) {
      ++errors;
      EXPECT_NE(line.text.find("AddLayer failed because the enhancement_video_render_manager_ptr_ is nullptr"),
                std::string::npos);
    }
  }
  // Of all the presenter calls above only AddLayer logs an error; the others that fail answer
  // false without one.
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(f.recorder->calls.empty());
}

// Destroying the presenter destroys the player (and its core player).
TEST(RkWindowsPlayer, ThePresentersDestructorDestroysThePlayer) {
  // Created with new because it is deleted through the presenter pointer at the end.
  auto* facade = new RkWindowsPlayer();
  ASSERT_TRUE(facade->Init([](int32_t) {
    auto* recorder = new RecordingCorePlayer();
    // Needed for the same reason as in FacadeOnRecorder: Init has to see 0 from this call.
    recorder->forced["setVideoFrameCallback"] = 0;
    return RkWindowsPlayer::CorePlayerPtr(recorder);
  }));
  IRkWindowsPresenter* presenter = facade->getPresenter();
  // Player and presenter are one object, so this is the only delete; a second one through the
  // facade pointer would free it twice.
  delete presenter;  // the leak checker reports the player or its core if either stayed
}

}  // namespace
