// A core player that records every call as one line of text ("start()",
// "seekToAsync(5000,1,0)") and answers from what the test set: results by
// operation name (0 by default), tracks, programs, getters. Its presenter is
// itself, recorded the same way. The callbacks the adapter installs are kept
// so that a test can report through them as the core would.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media/api/RkFrameOps.h"
#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/player/IRkWindowsPlayer.h"
#include "media/core/player/IRkWindowsPresenter.h"
#include "media/core/utils/RkMediaTrackInfo.h"

namespace rk_lorvex::testing {

// Stands in for both the player and its presenter, so calls made through either interface land in
// one list in the order they came. Methods that leave a trace go through record(), which appends
// the text and looks up the result in a single locked step. Getters answer from plain fields
// instead, some of them leaving a line through answer() and some leaving none. No playback state
// is kept: calls are accepted in any order, and none of them changes what a later getter returns.
// The lock covers the list of calls but not writes to the public fields, so a test sets those
// before other threads call in.
class RecordingWindowsPlayer final : public IRkWindowsPlayer, public IRkWindowsPresenter {
 public:
  explicit RecordingWindowsPlayer(int32_t playerId = 0) : playerId(playerId) {}

  // What the test sets.
  int32_t playerId;
  // The frame snapshots hand out (with a reference for the caller); the owner keeps it.
  RkFrame** snapshotSource = nullptr;
  // Keyed by the bare method name without parentheses or arguments, so both overloads of
  // switchDefinitionAsync share one entry. An entry affects only methods that return what record()
  // gives them; getters ignore it.
  std::map<std::string, int32_t> results;
  std::vector<RkMediaTrackInfo> tracks;
  std::vector<::RkProgramInfo> programs;
  // One value answers every property id; the id that was asked for shows only in the recorded
  // call.
  int64_t propertyLong = 0;
  std::string propertyString;
  int32_t videoWidth = 0, videoHeight = 0;
  int64_t durationMs = 0, positionMs = 0, availableMs = 0;

  // What the adapter installed.
  IRkPlayerMessageCallback* messageCallback = nullptr;
  // Like the other kept callbacks, a borrowed pointer: nothing here deletes it, and installing
  // null clears it.
  IRkAudioFrameCallback* audioCallback = nullptr;
  IRkVideoFrameCallback* videoCallback = nullptr;

  // Hands out a copy made under the lock, so the caller can walk it while other threads go on
  // recording.
  std::vector<std::string> calls() const {
    std::lock_guard lock(m_lock);
    return m_calls;
  }
  void clearCalls() {
    std::lock_guard lock(m_lock);
    m_calls.clear();
  }
  // Calls whose text starts with `prefix`.
  std::vector<std::string> callsTo(const std::string& prefix) const {
    std::vector<std::string> found;
    // Iterates over the copy from calls() and so takes no lock itself; the mutex is not recursive,
    // and holding it here would block inside calls().
    for (const std::string& call : calls()) {
      // A prefix without the parenthesis can match more than one method: "setDataSource" also
      // finds "setDataSourceWithHttpHeader(...)", while "setDataSource(" does not. A call shorter
      // than the prefix compares unequal.
      if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
    }
    return found;
  }

  int32_t setInitConfig(IRkWindowsPlayerInitConfig* config) override {
    return record("setInitConfig", config ? "config" : "null");
  }
  int32_t setHwnd(void* window) override { return record("setHwnd", pointer(window)); }
  int32_t setDataSource(const char* url) override { return record("setDataSource", url); }
  // The headers are left out of the recorded text, unlike those of switchDefinitionAsync.
  int32_t setDataSourceWithHttpHeader(const char* url, const HeaderMap&) override {
    return record("setDataSourceWithHttpHeader", url);
  }
  int32_t prepare() override { return record("prepare"); }
  int32_t prepareAsync() override { return record("prepareAsync"); }
  int32_t start() override { return record("start"); }
  int32_t pause() override { return record("pause"); }
  int32_t stop() override { return record("stop"); }
  int32_t reset() override { return record("reset"); }
  // Only leaves a line: the object, its installed callbacks and its recorded calls all remain, so
  // a test can still inspect them afterwards.
  int32_t release() override { return record("release"); }
  // The parameter hides the field of the same name, so a seek does not move what
  // getCurrentPositionMs() answers.
  int32_t seekToAsync(int64_t positionMs, int32_t seekMode, int64_t opaque) override {
    return record("seekToAsync", join({num(positionMs), num(seekMode), num(opaque)}));
  }
  int32_t switchDefinitionAsync(const char* id, const HeaderMap& headers, int32_t mode, int64_t opaque) override {
    std::string pairs;
    // Pairs follow the map's own iteration order. With no headers the argument stays as an empty
    // slot, so id "hd", mode 0 and opaque 7 give "hd,,0,7", where the overload without headers
    // gives "hd,0,7".
    for (const auto& [name, value] : headers) pairs += "[" + name + "=" + value + "]";
    return record("switchDefinitionAsync", join({id, pairs, num(mode), num(opaque)}));
  }
  int32_t switchDefinitionAsync(const char* id, int32_t mode, int64_t opaque) override {
    return record("switchDefinitionAsync", join({id, num(mode), num(opaque)}));
  }
  int32_t addSubtitleTrackSource(const char* url, const char* name) override {
    return record("addSubtitleTrackSource", join({url, name}));
  }
  int32_t addAudioTrackSource(const char* url, const char* name) override {
    return record("addAudioTrackSource", join({url, name}));
  }
  int32_t selectTrackAsync(int32_t index, int64_t opaque) override {
    return record("selectTrackAsync", join({num(index), num(opaque)}));
  }
  int32_t deselectTrackAsync(int32_t index, int64_t opaque) override {
    return record("deselectTrackAsync", join({num(index), num(opaque)}));
  }
  int32_t getTrackCount() override { return static_cast<int32_t>(tracks.size()); }
  int32_t getTrackInfo(int32_t index, RkMediaTrackInfo* out) override {
    // Refuses before touching the vector or the output, and records nothing. With two tracks,
    // indexes 0 and 1 pass and 2 is refused; an empty list refuses every index.
    if (index < 0 || index >= getTrackCount() || !out) return 11000012;
    *out = tracks[index];
    return 0;
  }
  int32_t selectProgram(int32_t index, int64_t opaque) override {
    return record("selectProgram", join({num(index), num(opaque)}));
  }
  int32_t getProgramCount() override { return static_cast<int32_t>(programs.size()); }
  int32_t getProgramInfo(int32_t index, ::RkProgramInfo* out) override {
    if (index < 0 || index >= getProgramCount() || !out) return 11000012;
    *out = programs[index];
    return 0;
  }
  int32_t setOptionLong(int32_t id, int64_t value1, int64_t value2) override {
    return record("setOptionLong", join({num(id), num(value1), num(value2)}));
  }
  // Only the id is recorded; the object is neither kept nor shown in the text.
  int32_t setOptionObject(int32_t id, void*) override { return record("setOptionObject", num(id)); }
  int32_t setAudioVolume(float volume) override { return record("setAudioVolume", real(volume)); }
  int32_t setAudioMute(bool mute) override { return record("setAudioMute", mute ? "true" : "false"); }
  int32_t setPlaybackRate(float rate) override { return record("setPlaybackRate", real(rate)); }
  int32_t setAudioNormalizeVolumeParams(const char* params) override {
    return record("setAudioNormalizeVolumeParams", params);
  }
  int32_t setLoopback(bool loop, int64_t startMs, int64_t endMs) override {
    return record("setLoopback", join({loop ? "true" : "false", num(startMs), num(endMs)}));
  }
  int32_t setMessageCallback(IRkPlayerMessageCallback* callback) override {
    // Stored before the result is looked up, so the callback is replaced even when the test has
    // set a failing result for this call.
    messageCallback = callback;
    return record("setMessageCallback", callback ? "set" : "null");
  }
  int32_t setAudioFrameCallback(IRkAudioFrameCallback* callback) override {
    audioCallback = callback;
    return record("setAudioFrameCallback", callback ? "set" : "null");
  }
  int32_t setVideoFrameCallback(IRkVideoFrameCallback* callback) override {
    videoCallback = callback;
    return record("setVideoFrameCallback", callback ? "set" : "null");
  }
  // This callback and the three after it are not kept, and the text is the same for null and
  // non-null.
  int32_t setSubtitleFrameCallback(IRkSubtitleFrameCallback*) override { return record("setSubtitleFrameCallback"); }
  int32_t setDemuxerCallback(IRkPlayerDemuxerCallback*) override { return record("setDemuxerCallback"); }
  int32_t setPostProcessFrameCallback(IRkPostProcessFrameCallback*) override {
    return record("setPostProcessFrameCallback");
  }
  int32_t setExternalAVSyncClockGetter(IRkExternalAVSyncClockGetter*) override {
    return record("setExternalAVSyncClockGetter");
  }
  int64_t getPropertyLong(int32_t id) override {
    record("getPropertyLong", num(id));
    return propertyLong;
  }
  void getPropertyString(int32_t id, std::string* out) override {
    record("getPropertyString", num(id));
    if (out) *out = propertyString;
  }
  int32_t getVideoWidth() override { return answer("getVideoWidth", videoWidth); }
  int32_t getVideoHeight() override { return answer("getVideoHeight", videoHeight); }
  int64_t getDurationMs() override { return answer("getDurationMs", durationMs); }
  int64_t getCurrentPositionMs() override { return answer("getCurrentPositionMs", positionMs); }
  int64_t getAvailablePlayDurationMs() override { return answer("getAvailablePlayDurationMs", availableMs); }
  int64_t getBufferedSizeBytes() override { return 0; }
  RkFrame* getSnapshot(int32_t format, int32_t width, int32_t height) override {
    record("getSnapshot", join({num(format), num(width), num(height)}));
    // The frame is looked up at each call through the owner's pointer, so the owner can swap or
    // clear it between snapshots. Null is returned if either the pointer or the frame behind it is
    // null.
    return snapshotSource && *snapshotSource ? rk_lorvex::rkFrameRef(*snapshotSource) : nullptr;
  }
  int64_t getAVSyncClock() override { return 0; }
  int32_t getPlayerId() override { return playerId; }
  IRkWindowsPresenter* getPresenter() override { return this; }

  // The presenter.
  bool SetMode(int32_t mode) override { return record("SetMode", num(mode)) == 0; }
  // Presenter methods that do not call record() stay out of the list, so they never appear in a
  // test's expected sequence.
  void SetAdapter(int32_t) override {}
  void SetFPS(uint32_t) override {}
  bool StartRenderThread() override { return true; }
  bool AddLayer(int32_t) override { return true; }
  void RemoveLayer(int32_t) override {}
  bool ShowLayer(int32_t) override { return true; }
  bool HideLayer(int32_t) override { return true; }
  bool AddLayerFilter(int32_t, int32_t) override { return true; }
  void RemoveLayerFilter(int32_t, int32_t) override {}
  void Resize() override { record("Resize"); }
  bool RePaint() override { return record("RePaint") == 0; }
  bool SetLayerBlend(int32_t, int32_t) override { return true; }
  bool SetLayerScaleMode(int32_t id, int32_t mode) override {
    return record("SetLayerScaleMode", join({num(id), num(mode)})) == 0;
  }
  bool SetLayerDisplayRect(int32_t, const int32_t*) override { return true; }
  bool SetLayerRotation(int32_t, int32_t) override { return true; }
  bool SetLayerFilterParam(int32_t, int32_t, int32_t, int32_t) override { return true; }
  bool UpdateLayerData(int32_t, RkFrame*) override { return true; }

 private:
  static std::string num(int64_t value) { return std::to_string(value); }
  static std::string real(float value) {
    char text[32];
    // Prints up to six significant digits without trailing zeros, so 1.0f reads "1" and 0.1f reads
    // "0.1" despite its rounding error as a double.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
  }
  // The address itself would differ from run to run, so the text says only whether there was one.
  static std::string pointer(void* value) { return value ? "window" : "null"; }
  static std::string join(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ",") + part;
    return text;
  }
  int32_t record(const std::string& name, const std::string& args = "") {
    std::lock_guard lock(m_lock);
    m_calls.push_back(name + "(" + args + ")");
    // Uses find rather than the index operator, which would insert an entry for every name asked
    // about.
    const auto found = results.find(name);
    return found == results.end() ? 0 : found->second;
  }
  // The value is passed in already read from its field, and the result of record() is dropped, so
  // an entry in results cannot change a getter's answer.
  template <class T>
  T answer(const std::string& name, T value) {
    record(name);
    return value;
  }

  // Mutable so that the const calls() can lock it.
  mutable std::mutex m_lock;
  std::vector<std::string> m_calls;
};

}  // namespace rk_lorvex::testing
