// A core library for player stubs that records, in one log of text lines,
// every player and init configuration it makes and every call they get
// ("player1.seekToAsync(5000,1,-7)", "config2.setInt(9,-5)"), so that a test
// still reads the calls after the stub destroyed its objects. Players answer
// from what the test set: results by operation name (0 by default), tracks,
// programs, getter values, the snapshot; their presenter is a recording one.
// The callbacks the stub installs are kept so that a test can raise events
// and frames as the core would.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/player/IRkWindowsPlayer.h"
#include "media/core/player/IRkWindowsPlayerInitConfig.h"
#include "media/core/utils/RkMediaTrackInfo.h"
#include "media/multiprocess/IRkStubCore.h"
#include "media/multiprocess/testing/RecordingWindowsPresenter.h"

namespace rkmultiprocess::testing {

// The shared log of one recording core.
class StubCoreLog {
 public:
  // The lock keeps the lines whole and in one order when players, configurations and the core add
  // from different threads.
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> Lines() {
    // The caller gets a copy, so it can walk the lines while calls still add to the log.
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // The lines added since the log had `from` lines, joined by " | ".
  std::string Since(size_t from) {
    // `from` is usually a Size() taken before the step under test. Lines are only appended, so
    // that index keeps its meaning. With lines a, b, c, Since(1) gives "b | c", and a `from` at or
    // past the end gives an empty string.
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (size_t i = from; i < lines_.size(); ++i) out += (out.empty() ? "" : " | ") + lines_[i];
    return out;
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Builds the text that the log shows and that results are looked up by: ("seekToAsync", 5000, 1,
// -7) becomes "seekToAsync(5000,1,-7)". Values print as a stream prints them, so a bool is 1 or 0
// and the float 1.0 is "1". Strings are neither quoted nor escaped, and a char pointer must not be
// null.
template <class... Values>
std::string stubCallText(const std::string& name, const Values&... values) {
  std::ostringstream text;
  text << name << "(";
  // Empty before the first value and a comma afterwards. The fold over the comma operator runs
  // left to right, so the arguments keep their order, and with no values the text is just
  // "name()".
  const char* separator = "";
  ((text << separator << values, separator = ","), ...);
  text << ")";
  return text.str();
}

// Setters only add a line and report success. No value is stored, so the getters answer zero,
// false or empty even for a key that was just set; a test checks the log instead. The log is held
// by reference and must outlive the configuration.
class RecordingInitConfig final : public IRkWindowsPlayerInitConfig {
 public:
  RecordingInitConfig(StubCoreLog& log, std::string name) : log_(log), name_(std::move(name)) {}
  const std::string& Name() const { return name_; }

  // Passes a bare name, so the line reads "config1.clear" without parentheses.
  void clear() override { Record("clear"); }
  void dump() override {}
  bool addQueueInt(int32_t key, int32_t value) override { return Record(stubCallText("addQueueInt", key, value)); }
  bool getQueueInt(int32_t, std::vector<int32_t>&) override { return false; }
  std::vector<int32_t> getAllQueueInt() override { return {}; }
  bool addQueueString(int32_t key, const std::string& value) override {
    return Record(stubCallText("addQueueString", key, value));
  }
  bool getQueueString(int32_t, std::vector<std::string>&) override { return false; }
  std::vector<int32_t> getAllQueueString() override { return {}; }
  bool setInt(int32_t key, int32_t value) override { return Record(stubCallText("setInt", key, value)); }
  int32_t getInt(int32_t) override { return 0; }
  std::vector<int32_t> getAllInt() override { return {}; }
  bool setLong(int32_t key, int64_t value) override { return Record(stubCallText("setLong", key, value)); }
  int64_t getLong(int32_t) override { return 0; }
  std::vector<int32_t> getAllLong() override { return {}; }
  // The value shows as 1 or 0, as in "config1.setBool(11,1)".
  bool setBool(int32_t key, bool value) override { return Record(stubCallText("setBool", key, value)); }
  bool getBool(int32_t) override { return false; }
  std::vector<int32_t> getAllBool() override { return {}; }
  bool setFloat(int32_t key, float value) override { return Record(stubCallText("setFloat", key, value)); }
  float getFloat(int32_t) override { return 0; }
  std::vector<int32_t> getAllFloat() override { return {}; }
  bool setString(int32_t key, const std::string& value) override {
    return Record(stubCallText("setString", key, value));
  }
  std::string getString(int32_t) override { return {}; }
  std::vector<int32_t> getAllString() override { return {}; }

 private:
  // Returns true so that a setter can log and report success in one expression.
  bool Record(const std::string& call) {
    log_.Add(name_ + "." + call);
    return true;
  }
  StubCoreLog& log_;
  std::string name_;
};

// What every player of a recording core answers; the test fills it before
// the players are made or while no call runs.
struct StubCoreAnswers {
  // The key is the logged text before the "(", without the player's name: {"seekToAsync", -3}
  // makes seeks on all players of the core return -3. Getters that answer from the fields below
  // don't take their value from here.
  std::map<std::string, int32_t> results;  // by operation name
  std::vector<RkMediaTrackInfo> tracks;
  std::vector<::RkProgramInfo> programs;
  int64_t propertyLong = 0;
  std::string propertyString;
  int32_t videoWidth = 0, videoHeight = 0;
  int64_t durationMs = 0, positionMs = 0, availableMs = 0, bufferedBytes = 0, syncClock = 0;
  // Makes the snapshot for (format, width, height); null when unset.
  std::function<RkFrame*(int32_t, int32_t, int32_t)> snapshot;
};

// Operations that return a status go through Record, which looks up the result; plain getters go
// through Value or read the answers directly. The log and the answers are references to the core's
// members, so the core must outlive the player. Answers are read at call time, so a change between
// calls shows in the next one.
class RecordingCorePlayer final : public IRkWindowsPlayer {
 public:
  RecordingCorePlayer(StubCoreLog& log, const StubCoreAnswers& answers, int32_t id)
      : log_(log), answers_(answers), id_(id), name_("player" + std::to_string(id)) {}

  // Keeps its calls in its own list, not in the core's log, and goes away with the player. A test
  // has to read them before DestroyPlayer.
  RecordingWindowsPresenter presenter;
  // What the stub installed.
  IRkPlayerMessageCallback* messageCallback = nullptr;
  // This and the video callback are plain pointers that the player doesn't own. They are null
  // until installed and again after the stub installs null, so check before raising a frame.
  IRkAudioFrameCallback* audioCallback = nullptr;
  IRkVideoFrameCallback* videoCallback = nullptr;

  int32_t setInitConfig(IRkWindowsPlayerInitConfig* config) override {
    // A null configuration, or one of another type, makes the cast give null and is logged as "?"
    // instead of failing.
    auto* recording = dynamic_cast<RecordingInitConfig*>(config);
    return Record(stubCallText("setInitConfig", recording ? recording->Name() : "?"));
  }
  int32_t setHwnd(void* window) override {
    // Uses a stream of its own because std::hex stays in force for the stream it is put on, and
    // the other calls log decimal numbers. A window value of 0x1234 gives "setHwnd(0x1234)".
    std::ostringstream text;
    text << "setHwnd(0x" << std::hex << reinterpret_cast<uintptr_t>(window) << ")";
    return Record(text.str());
  }
  int32_t setDataSource(const char* url) override { return Record(stubCallText("setDataSource", url)); }
  int32_t setDataSourceWithHttpHeader(const char* url, const HeaderMap& headers) override {
    // With no headers the second argument is empty, and the text ends in "url,)" after the
    // address.
    return Record(stubCallText("setDataSourceWithHttpHeader", url, Pairs(headers)));
  }
  int32_t prepare() override { return Record("prepare()"); }
  int32_t prepareAsync() override { return Record("prepareAsync()"); }
  int32_t start() override { return Record("start()"); }
  int32_t pause() override { return Record("pause()"); }
  int32_t stop() override { return Record("stop()"); }
  int32_t reset() override { return Record("reset()"); }
  int32_t release() override { return Record("release()"); }
  int32_t seekToAsync(int64_t position, int32_t mode, int64_t opaque) override {
    return Record(stubCallText("seekToAsync", position, mode, opaque));
  }
  // Logged under a name other than the overload below, so the log tells the two apart. To set a
  // result for this one, use the key "switchDefinitionAsyncWithHttpHeader".
  int32_t switchDefinitionAsync(const char* id, const HeaderMap& headers, int32_t mode, int64_t opaque) override {
    return Record(stubCallText("switchDefinitionAsyncWithHttpHeader", id, Pairs(headers), mode, opaque));
  }
  int32_t switchDefinitionAsync(const char* id, int32_t mode, int64_t opaque) override {
    return Record(stubCallText("switchDefinitionAsync", id, mode, opaque));
  }
  int32_t addSubtitleTrackSource(const char* url, const char* name) override {
    return Record(stubCallText("addSubtitleTrackSource", url, name));
  }
  int32_t addAudioTrackSource(const char* url, const char* name) override {
    return Record(stubCallText("addAudioTrackSource", url, name));
  }
  int32_t selectTrackAsync(int32_t track, int64_t opaque) override {
    return Record(stubCallText("selectTrackAsync", track, opaque));
  }
  int32_t deselectTrackAsync(int32_t track, int64_t opaque) override {
    return Record(stubCallText("deselectTrackAsync", track, opaque));
  }
  // The answer is the size of the track list; the result that Record looks up is dropped, so an
  // entry for "getTrackCount" has no effect.
  int32_t getTrackCount() override {
    Record("getTrackCount()");
    return static_cast<int32_t>(answers_.tracks.size());
  }
  int32_t getTrackInfo(int32_t track, RkMediaTrackInfo* out) override {
    // The status comes from the results alone, not from the index. With two tracks, index 2 leaves
    // `out` as it was and still returns 0 unless the test set another result.
    const int32_t result = Record(stubCallText("getTrackInfo", track));
    if (track >= 0 && static_cast<size_t>(track) < answers_.tracks.size()) *out = answers_.tracks[track];
    return result;
  }
  int32_t selectProgram(int32_t program, int64_t opaque) override {
    return Record(stubCallText("selectProgram", program, opaque));
  }
  int32_t getProgramCount() override {
    Record("getProgramCount()");
    return static_cast<int32_t>(answers_.programs.size());
  }
  int32_t getProgramInfo(int32_t program, ::RkProgramInfo* out) override {
    // Works as getTrackInfo does: an index outside the list leaves `out` untouched, and the status
    // is whatever the test set.
    const int32_t result = Record(stubCallText("getProgramInfo", program));
    if (program >= 0 && static_cast<size_t>(program) < answers_.programs.size()) *out = answers_.programs[program];
    return result;
  }
  int32_t setOptionLong(int32_t option, int64_t first, int64_t second) override {
    return Record(stubCallText("setOptionLong", option, first, second));
  }
  // The pointer is left out of the text, so a test can only see which option was set.
  int32_t setOptionObject(int32_t option, void*) override { return Record(stubCallText("setOptionObject", option)); }
  int32_t setAudioVolume(float volume) override { return Record(stubCallText("setAudioVolume", volume)); }
  int32_t setAudioMute(bool mute) override { return Record(stubCallText("setAudioMute", mute)); }
  int32_t setPlaybackRate(float rate) override { return Record(stubCallText("setPlaybackRate", rate)); }
  int32_t setAudioNormalizeVolumeParams(const char* params) override {
    return Record(stubCallText("setAudioNormalizeVolumeParams", params));
  }
  int32_t setLoopback(bool loop, int64_t start, int64_t end) override {
    return Record(stubCallText("setLoopback", loop, start, end));
  }
  // The log says "set" or "null" because an address would differ from run to run. The pointer
  // itself is kept for the test, and null clears it.
  int32_t setMessageCallback(IRkPlayerMessageCallback* callback) override {
    messageCallback = callback;
    return Record(stubCallText("setMessageCallback", callback ? "set" : "null"));
  }
  int32_t setAudioFrameCallback(IRkAudioFrameCallback* callback) override {
    audioCallback = callback;
    return Record(stubCallText("setAudioFrameCallback", callback ? "set" : "null"));
  }
  int32_t setVideoFrameCallback(IRkVideoFrameCallback* callback) override {
    videoCallback = callback;
    return Record(stubCallText("setVideoFrameCallback", callback ? "set" : "null"));
  }
  // Only logged: the pointer isn't kept, so a test can't raise subtitle frames through this
  // player.
  int32_t setSubtitleFrameCallback(IRkSubtitleFrameCallback* callback) override {
    return Record(stubCallText("setSubtitleFrameCallback", callback ? "set" : "null"));
  }
  // The argument is ignored here and in the next two methods, so installing and clearing leave the
  // same line.
  int32_t setDemuxerCallback(IRkPlayerDemuxerCallback*) override { return Record("setDemuxerCallback()"); }
  int32_t setPostProcessFrameCallback(IRkPostProcessFrameCallback*) override {
    return Record("setPostProcessFrameCallback()");
  }
  int32_t setExternalAVSyncClockGetter(IRkExternalAVSyncClockGetter*) override {
    return Record("setExternalAVSyncClockGetter()");
  }
  // The id only goes into the log; all ids get the same value. The same holds for
  // getPropertyString.
  int64_t getPropertyLong(int32_t id) override {
    Record(stubCallText("getPropertyLong", id));
    return answers_.propertyLong;
  }
  void getPropertyString(int32_t id, std::string* out) override {
    Record(stubCallText("getPropertyString", id));
    *out = answers_.propertyString;
  }
  int32_t getVideoWidth() override { return Value("getVideoWidth()", answers_.videoWidth); }
  int32_t getVideoHeight() override { return Value("getVideoHeight()", answers_.videoHeight); }
  int64_t getDurationMs() override { return Value("getDurationMs()", answers_.durationMs); }
  int64_t getCurrentPositionMs() override { return Value("getCurrentPositionMs()", answers_.positionMs); }
  int64_t getAvailablePlayDurationMs() override { return Value("getAvailablePlayDurationMs()", answers_.availableMs); }
  int64_t getBufferedSizeBytes() override { return Value("getBufferedSizeBytes()", answers_.bufferedBytes); }
  RkFrame* getSnapshot(int32_t format, int32_t width, int32_t height) override {
    Record(stubCallText("getSnapshot", format, width, height));
    // An empty std::function counts as false, which gives null. Otherwise the test's function
    // makes the frame from the arguments as the stub passed them.
    return answers_.snapshot ? answers_.snapshot(format, width, height) : nullptr;
  }
  int64_t getAVSyncClock() override { return Value("getAVSyncClock()", answers_.syncClock); }
  // Not logged: DestroyPlayer asks for the id itself, and a line for that would mix with the
  // stub's own calls.
  int32_t getPlayerId() override { return id_; }
  // Points into this player, so it is valid only until the player is destroyed and must not be
  // deleted.
  IRkWindowsPresenter* getPresenter() override { return &presenter; }

 private:
  // Writes {a: 1, b: 2} as "[a=1][b=2]", in the map's iteration order. The brackets keep pairs
  // apart from the commas between arguments.
  static std::string Pairs(const HeaderMap& headers) {
    std::string pairs;
    for (const auto& [name, value] : headers) pairs += "[" + name + "=" + value + "]";
    return pairs;
  }
  // Logs first, so a call that is set to fail still leaves its line. The operation is the text up
  // to the first "(": "seekToAsync(5000,1,-7)" is looked up as "seekToAsync", and a missing entry
  // means 0.
  int32_t Record(const std::string& call) {
    log_.Add(name_ + "." + call);
    const std::string operation = call.substr(0, call.find('('));
    auto it = answers_.results.find(operation);
    return it == answers_.results.end() ? 0 : it->second;
  }
  // For getters whose return is data, not a status: it logs the call and hands the value back
  // without looking at the results.
  template <class T>
  T Value(const std::string& call, T value) {
    log_.Add(name_ + "." + call);
    return value;
  }

  StubCoreLog& log_;
  const StubCoreAnswers& answers_;
  const int32_t id_;
  const std::string name_;
};

// Hands out players and configurations that write to its one log. Both refer to members of the
// core, so the stub has to give them back before the core goes. The map of players serves only for
// lookup; deletion happens in DestroyPlayer.
class RecordingStubCore final : public IRkStubCore {
 public:
  StubCoreLog log;
  StubCoreAnswers answers;
  // CreatePlayer answers null while this is set.
  bool failPlayers = false;
  // Runs in DestroyPlayer before the player goes, as the core joins the
  // threads that deliver its events and frames.
  std::function<void()> beforeDestroy;

  // The live player of that id, or null.
  RecordingCorePlayer* Player(int32_t id) {
    // The lock covers only the lookup. The returned pointer stays valid until DestroyPlayer, so
    // the test must not use it across that call.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = players_.find(id);
    return it == players_.end() ? nullptr : it->second;
  }

  IRkWindowsPlayer* CreatePlayer() override {
    // Comes before the counter, so a refused player uses up no number: after one failure the next
    // player is still player1.
    if (failPlayers) {
      log.Add("CreatePlayer() null");
      return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids start at 1 and aren't reused after a destroy, so a name in the log stands for one
    // player.
    const int32_t id = ++playerCount_;
    auto* player = new RecordingCorePlayer(log, answers, id);
    players_[id] = player;
    log.Add("CreatePlayer() player" + std::to_string(id));
    return player;
  }
  void DestroyPlayer(IRkWindowsPlayer** player) override {
    // Null, or a pointer to null, is ignored and leaves no line.
    if (!player || !*player) return;
    const int32_t id = (*player)->getPlayerId();
    {
      // Removed first, so Player(id) gives null from here on. The block releases the lock before
      // the hook runs; std::mutex isn't recursive, so a hook that called Player() under it would
      // hang.
      std::lock_guard<std::mutex> lock(mutex_);
      players_.erase(id);
    }
    log.Add("DestroyPlayer(player" + std::to_string(id) + ")");
    // The player is still alive here with its callbacks in place, so the hook can deliver a last
    // event through a pointer the test fetched earlier. What that causes is logged after the
    // DestroyPlayer line.
    if (beforeDestroy) beforeDestroy();
    delete *player;
    *player = nullptr;
  }
  IRkWindowsPlayerInitConfig* CreateInitConfig() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Configurations have their own counter, so config1 and player1 can exist side by side.
    const std::string name = "config" + std::to_string(++configCount_);
    log.Add("CreateInitConfig() " + name);
    return new RecordingInitConfig(log, name);
  }
  void DestroyInitConfig(IRkWindowsPlayerInitConfig** config) override {
    if (!config || !*config) return;
    // The cast is unchecked: the configuration must be one that CreateInitConfig made. The name is
    // read before the delete.
    log.Add("DestroyInitConfig(" + static_cast<RecordingInitConfig*>(*config)->Name() + ")");
    delete *config;
    *config = nullptr;
  }

 private:
  std::mutex mutex_;
  // Live players only, by id; guarded by mutex_ together with both counters.
  std::map<int32_t, RecordingCorePlayer*> players_;
  int32_t playerCount_ = 0;
  int32_t configCount_ = 0;
};

}  // namespace rkmultiprocess::testing
